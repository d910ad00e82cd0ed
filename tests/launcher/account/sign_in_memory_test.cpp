// What the sign-in and the service connection leave in memory: how much of
// a reply they hold, and whether a password, a ticket or a bearer token
// survives in a block handed back to the heap, by our code, libcurl or
// OpenSSL. This program replaces the global operator new and delete
// (support/heap_watch) to watch the blocks of the test's thread; the servers
// run on threads of their own and are not watched. Like the launcher, it
// gives OpenSSL the wiping heap functions before anything else runs.
#include "base/secret_bytes.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/records/record_json.hpp"
#include "launcher/support/wiping_allocation.hpp"
#include "support/heap_watch.hpp"
#include "support/service_fixture.hpp"

#include <cstring>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>

namespace moonvale::test {
namespace {

using Watch = testing::HeapWatch;

const std::string PASSWORD = "correct horse battery staple";
const std::string ESCAPED_PASSWORD = R"(q"w"e"r"t"y"u"i"o\p\a\s\d\f\g\h\j\k\l"z"x"c)";
const std::string TICKET = "f00dfacef00dfacef00dfacef00dfacef00dfacef00dfacef00dfacef00dface";

std::string ticket_reply(std::size_t padding) {
    return http_reply(200, R"({"username":"vale_player","ticket":")" + TICKET + R"("})" +
                               std::string(padding, ' '));
}

// A reply that is a good ticket followed by a megabyte of white space: the
// reader takes LINE_LIMIT bytes, so the connection may hold no more than
// those and the one transfer chunk that brought the last of them.
TEST(SignInMemory, ReplyIsHeldOnlyAsFarAsTheReaderTakesIt) {
    const auto server = serve_reply(ticket_reply(1 << 20));
    auto connection = connect_to(test_config(server->url()));
    const Login login{"vale_player", PASSWORD};
    Watch watch;
    const auto ticket = request_ticket(connection, login, AccountRequest::SignIn);
    watch.stop();
    ASSERT_TRUE(ticket.has_value());
    EXPECT_EQ(ticket->ticket, TICKET);
    // The rest of the call (URL, headers, request body) is well under 8 KiB.
    EXPECT_LT(watch.peak(), LINE_LIMIT + CURL_MAX_WRITE_SIZE + 8192);
}

// The watched thread runs the whole life of a connection: building it, the
// request, reading the reply, dropping both. No block it hands back to the
// heap may still hold the secret. (The test's own copies of the secrets live
// outside the watch.)
TEST(SignInMemory, SecretsAreOverwrittenBeforeTheirMemoryIsReleased) {
    const Login login{"vale_player", PASSWORD};
    const HttpHeader bearer[] = {{"Authorization", "Bearer " + TICKET}};
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string_view> secrets;
        std::function<void(ServiceConnection&)> exchange;
    };
    const Login escaped_login{"vale_player", ESCAPED_PASSWORD};
    std::string escaped_in_body = R"("password":)";
    append_json_string(escaped_in_body, ESCAPED_PASSWORD);
    // The first bytes of each: what a buffer that grew leaves behind.
    const std::string password_head = ESCAPED_PASSWORD.substr(0, 12);
    const std::string body_head = escaped_in_body.substr(0, 24);
    const std::string ticket_head = TICKET.substr(0, 12);
    const Case cases[] = {
        {"password in a sign-in",
         http_reply(401, ""),
         {PASSWORD},
         [&](ServiceConnection& connection) {
             EXPECT_FALSE(request_ticket(connection, login, AccountRequest::SignIn).has_value());
         }},
        // The request body, the reply in the TLS layer's and libcurl's
        // buffers, the reply's reader: none may keep a piece of either.
        {"password full of escapes in a sign-in that gets its ticket",
         ticket_reply(0),
         {password_head, body_head, ticket_head},
         [&](ServiceConnection& connection) {
             auto ticket = request_ticket(connection, escaped_login, AccountRequest::SignIn);
             ASSERT_TRUE(ticket.has_value());
             EXPECT_EQ(ticket->ticket, TICKET);
             wipe_secret(ticket->ticket);
         }},
        {"ticket as bearer token",
         http_reply(200, "manifest"),
         {TICKET},
         [&](ServiceConnection& connection) {
             auto response =
                 connection.request(HttpMethod::Get, "releases/windows-x64.json", bearer, std::nullopt);
             EXPECT_TRUE(response.has_value());
         }},
        {"ticket in a response body, read in small pieces",
         http_reply(200, "ticket " + TICKET + " end"),
         {TICKET},
         [](ServiceConnection& connection) {
             auto response = connection.request(HttpMethod::Get, "probe", {}, std::nullopt);
             ASSERT_TRUE(response.has_value());
             std::uint8_t buffer[7];
             for (int i = 0; i < 100; ++i) {
                 const auto count = response->body->read(buffer);
                 ASSERT_TRUE(count.has_value());
                 if (*count == 0) {
                     break;
                 }
             }
         }},
    };
    for (const auto& c : cases) {
        const auto server = serve_reply(c.reply);
        const auto config = test_config(server->url());
        Watch watch(c.secrets);
        {
            auto connection = connect_to(config);
            c.exchange(connection);
        }
        watch.stop();
        EXPECT_EQ(watch.secrets_released(), 0U) << c.name;
        EXPECT_EQ(server->requests().size(), 1U) << c.name;
    }
}

} // namespace
} // namespace moonvale::test

int main(int argc, char** argv) {
    if (!moonvale::install_wiping_allocation_for_openssl()) {
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
