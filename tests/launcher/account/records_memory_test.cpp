// What reading and writing the two records leaves in memory: no block handed
// back to the heap may hold a piece of the password or the ticket, however
// the text is escaped or padded. Runs in the program that watches the heap
// (support/heap_watch).
#include "launcher/account/records.hpp"
#include "launcher/records/record_json.hpp"
#include "support/heap_watch.hpp"

#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

const std::string TICKET = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
const std::string PASSWORD = R"(q"w"e"r"t"y"u"i"o\p\a\s\d\f\g\h\j\k\l"z"x"c"v\b\n\m)";

// The first bytes of a secret: what a buffer that grew leaves behind.
std::string head(const std::string& secret) {
    return secret.substr(0, 12);
}

std::string json_string(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(RecordsMemory, ReadersLeaveNoPieceOfTheSecretInReleasedBlocks) {
    enum class Reader { TicketLine, LoginLine, Login };
    struct Case {
        const char* name;
        std::string input;
        std::string secret;
        Reader reader;
        bool accepted;
    };
    const Case cases[] = {
        {"ticket line", R"({"username":"Ann","ticket":")" + TICKET + "\"}\n", TICKET, Reader::TicketLine,
         true},
        {"ticket as a member among others, padded",
         R"({"x":[1,{"y":"z"}],"ticket":")" + TICKET + R"(","username":"Ann"})" + std::string(600, ' ') +
             "\n",
         TICKET, Reader::TicketLine, true},
        {"login line full of escapes", R"({"username":"Ann","password":)" + json_string(PASSWORD) + "}\n",
         PASSWORD, Reader::LoginLine, true},
        {"login in the array form", R"(["Ann",)" + json_string(PASSWORD) + "]", PASSWORD, Reader::Login,
         true},
        {"login given up half way", R"({"username":"Ann","password":)" + json_string(PASSWORD) + R"(,"x":)",
         PASSWORD, Reader::Login, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string secret_head = head(c.secret);
        // The records read are live: they stay outside the watch.
        std::optional<Login> login;
        std::optional<GameTicket> ticket;
        testing::HeapWatch watch({secret_head});
        switch (c.reader) {
        case Reader::TicketLine:
            ticket = parse_game_ticket_line(c.input);
            break;
        case Reader::LoginLine:
            login = parse_login_line(c.input);
            break;
        case Reader::Login:
            login = parse_login(c.input);
            break;
        }
        watch.stop();
        EXPECT_EQ(login.has_value() || ticket.has_value(), c.accepted);
        if (ticket) {
            EXPECT_EQ(ticket->ticket, TICKET);
        }
        if (login) {
            EXPECT_EQ(login->password, PASSWORD);
        }
        EXPECT_EQ(watch.secrets_released(), 0u);
    }
}

// Escaping a password of quotation marks and backslashes doubles its length:
// the writer's buffer must be of the final size from the start, or the
// block it outgrew goes back to the heap holding the beginning.
TEST(RecordsMemory, WriterNeverOutgrowsItsBuffer) {
    const Login login{"Ann", R"(""""""""""""""""\\\\\\\\""""""""\\\\)"};
    const std::string written_head = R"("password":"\"\"\"\")";
    const GameTicket ticket{"Ann", TICKET};
    testing::HeapWatch watch({written_head, TICKET});
    std::string body = write_login_json(login);
    std::string line = game_ticket_line(ticket);
    watch.stop();
    EXPECT_NE(body.find(written_head), std::string::npos) << body;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(watch.secrets_released(), 0u);
}

} // namespace
} // namespace moonvale
