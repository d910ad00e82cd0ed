/*
 * Connects HTTP requests to the account, ticket and release stores held in one shared state.
 * Registering or signing in ends with a ticket, and a release request must carry such a ticket
 * before its name is looked up. Manifests are sent whole from memory, while other files are
 * streamed in pieces and may be cut, shifted or refused on purpose through the fault settings.
 * Wrong methods are turned away before routing, and replies are logged at the end.
 */
#include "service_routes.hpp"

#include "bounded_read.hpp"
#include "byte_range.hpp"
#include "launcher/account/records.hpp"
#include "request_log.hpp"
#include "served_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <variant>

namespace moonvale::tools {

namespace {

constexpr std::size_t BODY_LIMIT = 4096;
// The most bytes that one call of the content provider reads and sends; the buffer is on the
// stack.
constexpr std::size_t SEND_CHUNK = 65536;
// A manifest given on the command line may be oversized on purpose; this is
// only a bound on what the service holds in memory for one.
constexpr std::size_t MANIFEST_FILE_LIMIT = 16 * 1024 * 1024;
constexpr std::size_t REGISTRATION_PASSWORD_MINIMUM = 8;
constexpr std::string_view RELEASES_PREFIX = "/releases/";

void answer(httplib::Response& response, int status, std::string_view text) {
    response.status = status;
    response.set_content(std::string(text) + "\n", "text/plain");
}

// The last step of both registering and signing in. After a registration the account is already
// saved, so a 500 from here still leaves a name that can sign in through /session.
void answer_ticket(httplib::Response& response, TicketStore& tickets, const std::string& username) {
    auto ticket = tickets.issue(username);
    if (!ticket) {
        answer(response, 500, "internal error");
        return;
    }
    response.status = 200;
    response.set_content(write_game_ticket_json(GameTicket{.username = username, .ticket = *ticket}),
                         "application/json");
}

// The launcher's registration form: at least 8 characters, not only spaces.
bool meets_registration_rules(std::string_view password) {
    // Eight spaces are refused, but seven spaces and a letter pass.
    return password.size() >= REGISTRATION_PASSWORD_MINIMUM &&
           !std::all_of(password.begin(), password.end(), [](char c) { return c == ' '; });
}

// A body that cannot be parsed, a bad name and a bad password all give the same nullopt, so the
// caller answers 400 without saying which it was.
std::optional<Login> read_login(const httplib::Request& request) {
    auto login = parse_login(request.body);
    if (!login || !is_valid_username(login->username) || !is_valid_password(login->password)) {
        return std::nullopt;
    }
    return login;
}

void handle_register(GameServiceState& state, const httplib::Request& request, httplib::Response& response) {
    auto login = read_login(request);
    // The registration rules apply here and not in handle_session, so an account whose password
    // does not meet them can still sign in.
    if (!login || !meets_registration_rules(login->password)) {
        answer(response, 400, "bad request");
        return;
    }
    auto hash = hash_password(login->password);
    if (!hash) {
        answer(response, 500, "internal error");
        return;
    }
    // The name is not looked up beforehand: add itself reports a taken name, after the hash has
    // been computed.
    switch (state.accounts.add(login->username, *hash)) {
    case AccountStore::Added::NameTaken:
        answer(response, 409, "name taken");
        return;
    case AccountStore::Added::NotSaved:
        answer(response, 500, "internal error");
        return;
    case AccountStore::Added::Created:
        answer_ticket(response, state.tickets, login->username);
        return;
    }
}

void handle_session(GameServiceState& state, const httplib::Request& request, httplib::Response& response) {
    auto login = read_login(request);
    if (!login) {
        answer(response, 400, "bad request");
        return;
    }
    // Asked before the password is checked, so a blocked name gets 429 even with the right
    // password and costs no check.
    if (state.attempts.is_blocked(login->username)) {
        answer(response, 429, "too many attempts");
        return;
    }
    if (!state.accounts.check(login->username, login->password)) {
        // Counted for the name as sent, and the reply does not tell an unknown name from a wrong
        // password.
        state.attempts.record_failure(login->username);
        answer(response, 401, "wrong name or password");
        return;
    }
    state.attempts.record_success(login->username);
    answer_ticket(response, state.tickets, login->username);
}

// The ticket of an "Authorization: Bearer <ticket>" header. The scheme name
// is case-insensitive in HTTP; the ticket is compared exactly.
std::optional<std::string_view> bearer_token(std::string_view value) {
    // The trailing space is part of the scheme, so "Bearer abc" gives "abc". A value no longer
    // than these 7 characters has no ticket and is refused. The result points into `value`, which
    // must outlive it.
    constexpr std::string_view SCHEME = "bearer ";
    if (value.size() <= SCHEME.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < SCHEME.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) != SCHEME[i]) {
            return std::nullopt;
        }
    }
    return value.substr(SCHEME.size());
}

// The holder of the request's ticket, when it carries exactly one
// Authorization header with a ticket that is valid now.
std::optional<std::string> bearer_holder(TicketStore& tickets, const httplib::Request& request) {
    // With two such headers it would be unclear which ticket counts, so the request is treated as
    // having none.
    if (request.get_header_value_count("Authorization") != 1) {
        return std::nullopt;
    }
    // Kept in a named variable because the token is a view into it.
    const std::string value = request.get_header_value("Authorization");
    const auto token = bearer_token(value);
    return token ? tickets.holder(*token) : std::nullopt;
}

void serve_manifest(const std::filesystem::path& file, httplib::Response& response) {
    auto bytes = read_bounded(file, MANIFEST_FILE_LIMIT);
    if (!bytes || bytes->size() > MANIFEST_FILE_LIMIT) {
        answer(response, 500, "internal error");
        return;
    }
    response.status = 200;
    response.set_content(std::move(*bytes), "application/json");
}

// The part of the file a reply sends, after the faults had their say.
std::optional<std::variant<ByteRange, Unsatisfiable>> reply_range(std::string_view header, std::uint64_t size,
                                                                  RangeReplies faults) {
    // Three results are possible: nullopt sends the whole file, Unsatisfiable gives a 416, and a
    // ByteRange sends that part.
    if (header.empty() || faults == RangeReplies::Ignored) {
        return std::nullopt;
    }
    if (faults == RangeReplies::Refused) {
        return Unsatisfiable{};
    }
    auto range = requested_range(header, size);
    if (faults == RangeReplies::Shifted && range && std::holds_alternative<ByteRange>(*range)) {
        auto& shifted = std::get<ByteRange>(*range);
        // A request for bytes 100-199 becomes 99-199, which is 101 bytes, and the Content-Range
        // header built later says so too. A range that starts at 0 stays there, since the unsigned
        // value would wrap.
        shifted.first = shifted.first > 0 ? shifted.first - 1 : 0;
    }
    if (faults == RangeReplies::Capped && range && std::holds_alternative<ByteRange>(*range)) {
        auto& capped = std::get<ByteRange>(*range);
        // `last` is inclusive, hence the -1: with a cap of 1000, a range starting at 500 ends at
        // 1499 at the latest.
        capped.last = std::min(capped.last, capped.first + RANGE_CAP - 1);
    }
    return range;
}

// The file, or the part of it the Range header (empty: none) asks for.
void serve_file(std::string_view range_header, const std::filesystem::path& path, httplib::Response& response,
                DownloadFaults& faults) {
    auto file = ServedFile::open(path);
    if (!file) {
        answer(response, 500, "internal error");
        return;
    }
    // Once this returns true, reply_ended must follow on every path. The 416 branch calls it
    // directly, and a streamed reply calls it from the callback given to httplib. A refused start
    // gets a 503 and no reply_ended.
    if (!faults.reply_started()) {
        answer(response, 503, "busy");
        return;
    }
    const std::uint64_t size = file->size();
    const auto range = reply_range(range_header, size, faults.ranges());
    if (range && std::holds_alternative<Unsatisfiable>(*range)) {
        faults.reply_ended();
        // The body is left empty here, and the error handler in install_routes fills it in.
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    response.status = 200;
    if (range) {
        const auto& part = std::get<ByteRange>(*range);
        first = part.first;
        // Both ends are inclusive: bytes 100-199 of a 1000-byte file give a length of 100 and the
        // header "bytes 100-199/1000".
        length = part.last - part.first + 1;
        response.status = 206;
        const char* unit = faults.ranges() == RangeReplies::Capitalised ? "Bytes " : "bytes ";
        response.set_header("Content-Range", unit + std::to_string(part.first) + "-" +
                                                 std::to_string(part.last) + "/" + std::to_string(size));
    }
    // Without a planned cut this is the full length. With a length of 1000 and a cut of 600, the
    // reply still announces 1000 bytes but stops after 600.
    const std::uint64_t cut = faults.next_cut().value_or(length);
    // httplib calls the provider repeatedly after serve_file has returned. Capturing the shared
    // pointer keeps the file open until then, and `faults` is held by reference, so it must
    // outlive the reply.
    response.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [file, first, cut](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            // The offset counts from the start of the reply, not of the file, which is why `first`
            // is added when reading. Returning false ends the reply early.
            if (offset >= cut) {
                return false;
            }
            std::array<char, SEND_CHUNK> buffer{};
            const std::size_t want =
                std::min({wanted, buffer.size(), static_cast<std::size_t>(cut - offset)});
            const auto got = file->read_at(first + offset, std::span(buffer).first(want));
            // Zero bytes mean the file has become shorter since it was opened; stopping avoids
            // asking for the same offset again. A short read is fine, as the next call goes on
            // from what was sent.
            if (got <= 0) {
                return false;
            }
            return sink.write(buffer.data(), static_cast<std::size_t>(got));
        },
        [&faults](bool) { faults.reply_ended(); });
}

void handle_release(GameServiceState& state, const httplib::Request& request, httplib::Response& response) {
    // Ranges are answered by serve_file alone (manifests and refusals are
    // always sent whole); httplib would otherwise cut any reply to the range
    // once more, or turn it into a 416.
    const std::string range = request.get_header_value("Range");
    // Clears only the parsed list. The header text stays in the request, so the log line still
    // shows the range.
    const_cast<httplib::Request&>(request).ranges.clear();
    // The ticket is checked before the name, so without one each name gets the same 401, published
    // or not.
    if (!bearer_holder(state.tickets, request)) {
        response.set_header("WWW-Authenticate", "Bearer");
        answer(response, 401, "sign in first");
        return;
    }
    // The route pattern ensures that the path starts with the prefix, so substr stays in range:
    // "/releases/linux.json" gives "linux.json".
    const auto content = state.releases.find(std::string_view(request.path).substr(RELEASES_PREFIX.size()));
    switch (content.lookup) {
    case ReleaseData::Lookup::NotAName:
        answer(response, 400, "bad request");
        return;
    case ReleaseData::Lookup::NotPublished:
        answer(response, 404, "not found");
        return;
    case ReleaseData::Lookup::IndexUnreadable:
        answer(response, 500, "internal error");
        return;
    case ReleaseData::Lookup::Found:
        if (content.is_manifest) {
            serve_manifest(content.file, response);
        } else {
            serve_file(range, content.file, response, state.faults);
        }
        return;
    }
}

// Runs before routing, so a GET of /session gets a 405 with an Allow header instead of the 404 of
// an unmatched route. Unhandled lets httplib go on to the routes. HEAD is let through because
// httplib serves it with the GET handler.
httplib::Server::HandlerResponse check_method(const httplib::Request& request, httplib::Response& response) {
    const bool account_path = request.path == "/session" || request.path == "/register";
    const bool release_path = request.path.starts_with(RELEASES_PREFIX);
    if (account_path && request.method != "POST") {
        response.set_header("Allow", "POST");
        answer(response, 405, "method not allowed");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (release_path && request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", "GET, HEAD");
        answer(response, 405, "method not allowed");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

} // namespace

// The handlers keep a reference to `state`, so it must live as long as the server can run them.
void install_routes(httplib::Server& server, GameServiceState& state) {
    // httplib refuses larger request bodies itself, before a handler sees them.
    server.set_payload_max_length(BODY_LIMIT);
    server.set_pre_routing_handler(check_method);
    server.Post("/register", [&state](const httplib::Request& request, httplib::Response& response) {
        handle_register(state, request, response);
    });
    server.Post("/session", [&state](const httplib::Request& request, httplib::Response& response) {
        handle_session(state, request, response);
    });
    // [\s\S] also matches line breaks, which a plain dot would not, so a name with an encoded
    // newline still reaches handle_release.
    server.Get(R"(/releases/[\s\S]*)",
               [&state](const httplib::Request& request, httplib::Response& response) {
                   handle_release(state, request, response);
               });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // Keeps the text set by answer and fills in replies without one, such as "404" for an
        // unknown path.
        if (response.body.empty()) {
            response.set_content(std::to_string(response.status) + "\n", "text/plain");
        }
    });
    // The connection line is written first, so it stands above the first request of that
    // connection.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        log_connection_once(request.remote_addr, request.remote_port);
        log_request(request.method, request.path, response.status, request.get_header_value("Range"));
    });
}

} // namespace moonvale::tools
