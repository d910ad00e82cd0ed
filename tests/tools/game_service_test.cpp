/*
 * Drives the game service and the release tool as real child processes and checks them from
 * outside: exit codes, output, files in the data folder and HTTPS answers. The fixture gives each
 * test a temporary folder and a fresh key pair, publishing fills the data folder whether or not a
 * service is running, and start() launches a service on that folder and learns its address. Tests
 * then register an account for a ticket and present that ticket on release requests. Most requests
 * go through a plain test client, while later tests use the launcher's own connection code to
 * check what a player would see or how ranged and broken replies arrive. State lives in the data
 * folder, so it carries over from one start() to the next within a test.
 */
#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/account/records.hpp"
#include "launcher/account/service_connection.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_download.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/release.hpp"
#include "launcher/updates/release_fetch.hpp"
#include "signing_key.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/https_client.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_bytes.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace moonvale {
namespace {

using test::HttpsAnswer;
using testing::ChildProcess;
using testing::read_whole_file;
using testing::run_process;
using testing::TemporaryFolder;

// SERVICE and RELEASE_TOOL are programs to run. The other three are file paths: CA_CERT goes as a
// path to the plain test client but is read into PEM text for the launcher's client.
const std::string SERVICE = MOONVALE_GAME_SERVICE;
const std::string RELEASE_TOOL = MOONVALE_RELEASE_TOOL;
const std::string CA_CERT = MOONVALE_TEST_CA_CERT;
const std::string SERVER_CERT = MOONVALE_TEST_SERVER_CERT;
const std::string SERVER_KEY = MOONVALE_TEST_SERVER_KEY;

// Gives lower-case hex, the spelling used both in the manifest's sha256 fields and in the served
// names "<hash>.bin", so the result can be compared or put into a path directly.
std::string hash_of(std::string_view bytes) {
    return to_lower_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// Uses the launcher's own writer, so quoting and field order are what the launcher would send.
// Bodies that this writer cannot produce are spelled out as raw JSON in the tests.
std::string login_json(const std::string& username, const std::string& password) {
    return write_login_json(Login{.username = username, .password = password});
}

// A development service on a free loopback port with a data folder of its
// own, and a release key pair made by the release tool.
class GameServiceTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so tests may rely on secret_key and
    // public_key being set. The first 64 characters of the public key file are the hex form of the
    // 32-byte Ed25519 key; cutting there leaves out whatever follows, such as a line end.
    void SetUp() override {
        const auto made = run_process(
            RELEASE_TOOL, {"keygen", "--secret-key", secret_key, "--public-key", folder / "release.pub"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        public_key = *tools::parse_public_key_hex(read_whole_file(folder / "release.pub").substr(0, 64));
    }

    // Starts a service, or replaces the running one, on the same data folder, so accounts and
    // releases are kept while the port changes. Options in extra come after the standard ones.
    // Waiting for the listening line means that requests can be sent as soon as this returns.
    void start(std::vector<std::string> extra = {}) {
        // The old child has to go first: assigning the new pointer alone would construct the new
        // process before destroying the old one, and two services would briefly share the data
        // folder and log.
        service.reset();
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The chosen number is known only from the line that the service prints.
        std::vector<std::string> arguments{"--data", data,       "--cert", SERVER_CERT,
                                           "--key",  SERVER_KEY, "--port", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        service =
            std::make_unique<ChildProcess>(SERVICE, arguments, testing::ChildOptions{.error_file = log_file});
        // No line within 30 seconds becomes empty text, which fails the prefix check below and
        // shows the service's log instead of leaving the test waiting.
        const std::string line = service->read_line(std::chrono::seconds(30)).value_or("");
        const std::string prefix = "listening on 127.0.0.1:";
        ASSERT_TRUE(line.starts_with(prefix)) << line << read_whole_file(log_file);
        origin = "https://localhost:" + line.substr(prefix.size());
    }

    // Sends no ticket, as registering and signing in are how one is obtained. The path needs its
    // leading slash because it is appended directly to origin.
    HttpsAnswer post(const std::string& path, const std::string& body) {
        return test::https_request(CA_CERT, "POST", origin + path, {"Content-Type: application/json"}, body);
    }
    // The ticket goes in as given, even when empty or expired, so the same helper serves for
    // accepted and refused requests.
    HttpsAnswer get(const std::string& path, const std::string& ticket) {
        return test::https_request(CA_CERT, "GET", origin + path, {"Authorization: Bearer " + ticket});
    }

    // A new account's ticket.
    std::string registered(const std::string& username, const std::string& password = "correct horse") {
        // EXPECT is used since a fatal assertion cannot stand in a function that returns a value.
        // When the answer holds no ticket, the test has already failed and goes on with an empty
        // one.
        const auto answer = post("/register", login_json(username, password));
        EXPECT_EQ(answer.status, 200) << answer.body;
        auto ticket = parse_game_ticket(answer.body);
        return ticket ? ticket->ticket : std::string();
    }

    // Hands back the process result unchecked, so that tests can expect a refusal as well as a
    // success. The launcher's bytes depend on launcher_build alone: publishing twice with the same
    // build number publishes an identical launcher. Both input files are overwritten on each call
    // and stay in the folder for tests that run the publish command themselves.
    testing::ProcessOutput publish(const std::string& game_bytes, const std::string& launcher_build = "6",
                                   const std::string& version = "1.0") {
        folder.write("game.exe", game_bytes);
        folder.write("launcher.exe", "launcher of build " + launcher_build);
        return run_process(SERVICE, {"publish", "--data", data, "--secret-key", secret_key, "--version",
                                     version, "--launcher-build", launcher_build, "--game",
                                     folder / "game.exe", "--launcher", folder / "launcher.exe"});
    }

    // Must be declared before the paths below, whose initialisers use it, and before service:
    // members are destroyed in reverse order, so the child process goes before the folder it works
    // in.
    TemporaryFolder folder;
    // Only the path is set here; SetUp does not create the folder. A test that places files in it
    // before any publish or start has to create it first.
    std::string data = folder / "data";
    std::string secret_key = folder / "release.pem";
    std::string log_file = folder / "service.log";
    Ed25519PublicKey public_key{};
    // Null until start() is called. Tests that only publish, or that expect the service to exit at
    // once, leave it so.
    std::unique_ptr<ChildProcess> service;
    // Empty until start() has read the port, and different after each restart, so URLs built from
    // it must not be kept across a second start().
    std::string origin;
};

// Registering and signing in give the same kind of answer: the name as registered and a ticket of
// 64 lower-case hex digits, a new one each time.
TEST_F(GameServiceTest, RegisterAndSignInIssueFreshTickets) {
    start();
    const auto registered_answer = post("/register", login_json("Alice_1", "correct horse"));
    ASSERT_EQ(registered_answer.status, 200);
    const auto first = parse_game_ticket(registered_answer.body);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->username, "Alice_1");
    EXPECT_EQ(first->ticket.size(), 64u);
    EXPECT_EQ(first->ticket.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Writing the parsed ticket again must give the same bytes, so an extra field, other spacing
    // or another field order in the service's answer would fail here.
    EXPECT_EQ(registered_answer.body, write_game_ticket_json(*first));

    const auto signed_in = post("/session", login_json("Alice_1", "correct horse"));
    ASSERT_EQ(signed_in.status, 200);
    const auto second = parse_game_ticket(signed_in.body);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->username, "Alice_1");
    EXPECT_NE(second->ticket, first->ticket);
    EXPECT_TRUE(is_well_formed_ticket(second->ticket));

    // Names are case-sensitive: another case is another account.
    EXPECT_EQ(post("/register", login_json("Alice_1", "other password")).status, 409);
    EXPECT_EQ(post("/register", login_json("alice_1", "other password")).status, 200);
    // No account has this spelling, so the password of Alice_1 does not help and the answer is the
    // 401 of an unknown name.
    EXPECT_EQ(post("/session", login_json("ALICE_1", "correct horse")).status, 401);
}

// A body that breaks the form of a login gets 400, before any question of whether the name or
// password is right. The accepted logins further down sit exactly on the limits, so both sides of
// each limit are fixed: 20 and 21 characters for a name, 7 and 8 or 96 and 97 for a password.
TEST_F(GameServiceTest, RefusesBodiesThatAreNotAcceptableLogins) {
    start();
    struct Case {
        std::string name;
        std::string body;
    };
    // Each row is meant to break one rule only. The non-ASCII password, for example, has eight
    // characters in nine bytes, so its length is acceptable and the umlaut is what gets it
    // refused.
    const std::vector<Case> cases{
        {"not json", "username=a&password=b"},
        {"missing password", R"({"username":"Bob"})"},
        {"password twice", R"({"username":"Bob","password":"12345678","password":"12345678"})"},
        {"number as password", R"({"username":"Bob","password":12345678})"},
        {"trailing text", login_json("Bob", "12345678") + "x"},
        {"empty name", login_json("", "12345678")},
        {"21-character name", login_json(std::string(21, 'b'), "12345678")},
        {"hyphen in name", login_json("Bo-b", "12345678")},
        {"space in name", login_json("Bo b", "12345678")},
        {"7-character password", login_json("Bob", "1234567")},
        {"only spaces", login_json("Bob", "        ")},
        {"97-character password", login_json("Bob", std::string(97, 'p'))},
        {"non-ASCII password", login_json("Bob", "p\xc3\xa4ssword")},
        {"tab in password", login_json("Bob", "pass\tword")},
    };
    // The trace names the row in a failure message, and the non-fatal check lets the remaining
    // rows run after one fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post("/register", c.body).status, 400);
    }
    // What the registration form accepts at its edges.
    EXPECT_EQ(post("/register", login_json("_", "12345678")).status, 200);
    // The name has exactly 20 characters and the password 95 + 1 = 96. A single character that is
    // not a space is enough to make the password acceptable.
    EXPECT_EQ(post("/register", login_json("Bob20LettersAndDigit", std::string(95, ' ') + "x")).status, 200);

    // Signing in tells a malformed body (400) from a well-formed login that does not match (401).
    // The array case below relies on the account "_" registered just above.
    EXPECT_EQ(post("/session", "{").status, 400);
    EXPECT_EQ(post("/session", R"(["Bob"])").status, 400);
    // The array form of a Login is a Login.
    EXPECT_EQ(post("/session", R"(["_","12345678"])").status, 200);
}

// Failed sign-ins are counted by name. Once five have failed, further tries for that name get 429
// whatever the password, while other names are unaffected.
TEST_F(GameServiceTest, WrongPasswordsAnswer401UntilTheNameIsLimited) {
    start();
    registered("Carol", "right password");
    registered("Dave", "right password");
    // An unknown name and a wrong password must give identical answers, body included, so that the
    // reply does not tell whether an account exists.
    const auto unknown = post("/session", login_json("Nobody", "right password"));
    const auto wrong = post("/session", login_json("Carol", "wrong password"));
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.body, wrong.body);

    // Starts at 2 because the request stored in wrong was Carol's first failure; the loop adds
    // four to make five. The attempt for "Nobody" does not count towards Carol's limit.
    for (int attempt = 2; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(post("/session", login_json("Carol", "wrong password")).status, 401);
    }
    // Five failures within the minute: even the right password waits now.
    EXPECT_EQ(post("/session", login_json("Carol", "right password")).status, 429);
    EXPECT_EQ(post("/session", login_json("Carol", "wrong password")).status, 429);
    // Dave's request comes from the same machine as Carol's, so its success shows that the limit
    // belongs to the name and not to the client's address.
    EXPECT_EQ(post("/session", login_json("Dave", "right password")).status, 200);
}

TEST_F(GameServiceTest, AccountsSurviveARestartAndHoldNoPasswords) {
    start();
    registered("Erin", "a secret phrase");
    // A clean exit on SIGTERM, with nothing for the sanitizers to report.
    EXPECT_EQ(service->stop(), 0) << read_whole_file(log_file);
    // Read after the service has exited, so that nothing is still being written. Finding the name
    // shows that this is the right file and that the account was stored, which gives the missing
    // password its meaning.
    const std::string accounts = read_whole_file(std::filesystem::path(data) / "accounts.json");
    EXPECT_NE(accounts.find("\"Erin\""), std::string::npos);
    EXPECT_EQ(accounts.find("a secret phrase"), std::string::npos);

    // A new process on the same data folder: the sign-in shows that the stored account can still
    // be checked against its password, the 409 that its name is still taken.
    start();
    EXPECT_EQ(post("/session", login_json("Erin", "a secret phrase")).status, 200);
    EXPECT_EQ(post("/register", login_json("Erin", "a secret phrase")).status, 409);
}

// A service that began with no accounts when the file is damaged could later write over it and
// lose them all. It must instead exit with code 1 and leave the file as it was.
TEST_F(GameServiceTest, RefusesToStartOnAnAccountsFileItCannotRead) {
    std::filesystem::create_directories(data);
    const std::string damaged = "{\"accounts\":[{\"username\":\"Erin\"";
    folder.write("data/accounts.json", damaged);
    // Uses run_process and not start(), which would wait for a listening line. The service is
    // expected to end by itself, and the empty output shows that it did not announce a port.
    const auto result =
        run_process(SERVICE, {"--data", data, "--cert", SERVER_CERT, "--key", SERVER_KEY, "--port", "0"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_whole_file(std::filesystem::path(data) / "accounts.json"), damaged);
}

// Follows a release from the publish command through the service to a verified manifest and the
// two files it names, then publishes again while the service is running.
TEST_F(GameServiceTest, PublishedReleaseIsServedToTicketHoldersAndVerifies) {
    const std::string game = std::string(100000, 'x') + "game one";
    const auto published = publish(game);
    ASSERT_EQ(published.exit_code, 0) << published.err;
    EXPECT_EQ(published.out, "published revision 1\n");
    start();
    const std::string ticket = registered("Frank");

    const auto manifest = get("/releases/windows-x64.json", ticket);
    ASSERT_EQ(manifest.status, 200);
    // The service passes on the stored manifest unchanged. The signature is over exact content, so
    // it is the publisher's bytes that a launcher has to receive.
    EXPECT_EQ(manifest.body, read_whole_file(std::filesystem::path(data) / "releases/windows-x64.json"));
    const auto release = open_envelope(manifest.body, public_key);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->revision, 1u);
    EXPECT_EQ(release->launcher_build, 6u);
    EXPECT_EQ(release->version, "1.0");
    EXPECT_EQ(release->game, (Artifact{.sha256 = hash_of(game), .size = game.size()}));

    // Files are addressed by their hash, so the manifest alone tells a client what to ask for and
    // how to check what arrives.
    const auto file = get("/releases/" + release->game.sha256 + ".bin", ticket);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body.size(), release->game.size);
    EXPECT_EQ(hash_of(file.body), release->game.sha256);
    const auto launcher = get("/releases/" + release->launcher.sha256 + ".bin", ticket);
    ASSERT_EQ(launcher.status, 200);
    EXPECT_EQ(launcher.body, "launcher of build 6");

    // A second release is served at once, and the first one's files stay.
    ASSERT_EQ(publish("game two", "7").out, "published revision 2\n");
    // No restart lies between the publish and this request, and the ticket issued before it still
    // works, so the running service notices a release published by another process.
    const auto next = open_envelope(get("/releases/windows-x64.json", ticket).body, public_key);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->revision, 2u);
    EXPECT_EQ(next->launcher_build, 7u);
    EXPECT_EQ(get("/releases/" + next->game.sha256 + ".bin", ticket).body, "game two");
    // A client that still holds the first manifest can therefore finish its downloads after the
    // second release is out.
    EXPECT_EQ(get("/releases/" + release->game.sha256 + ".bin", ticket).status, 200);

    // The manifest verifies with the release tool as well.
    const auto verified =
        run_process(RELEASE_TOOL, {"verify", "--public-key", tools::public_key_hex(public_key)},
                    {.input = get("/releases/windows-x64.json", ticket).body});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    // The tool prints the release it found inside the signed envelope, which must equal what the
    // launcher's own reader and writer make of the same manifest.
    EXPECT_EQ(verified.out, write_release_json(*next) + "\n");
}

TEST_F(GameServiceTest, PublishRefusesUnusableFilesAndChangesNothing) {
    ASSERT_EQ(publish("game").exit_code, 0);
    // Taken after one good publish; the same three things are compared at the end: the manifest,
    // the release index and the number of entries in the releases folder.
    const std::string manifest_before =
        read_whole_file(std::filesystem::path(data) / "releases/windows-x64.json");
    const std::string index_before = read_whole_file(std::filesystem::path(data) / "releases.json");
    const auto releases_before =
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(data) / "releases"),
                      std::filesystem::directory_iterator());

    const auto empty = publish("");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_TRUE(empty.err.starts_with("moonvale-game-service: ")) << empty.err;
    // One line feed means one line of error text, with no second message or stack of causes.
    EXPECT_EQ(std::count(empty.err.begin(), empty.err.end(), '\n'), 1);
    const auto bad_key =
        run_process(SERVICE, {"publish", "--data", data, "--secret-key", folder / "release.pub", "--version",
                              "2", "--launcher-build", "6", "--game", folder / "game.exe", "--launcher",
                              folder / "launcher.exe"});
    EXPECT_EQ(bad_key.exit_code, 1);
    const auto bad_build = run_process(SERVICE, {"publish", "--data", data, "--secret-key", secret_key,
                                                 "--version", "2", "--launcher-build", "0", "--game",
                                                 folder / "game.exe", "--launcher", folder / "launcher.exe"});
    // Code 2 is for arguments that are refused as such, here a build number of 0; code 1 is for
    // well-formed commands that fail at their work.
    EXPECT_EQ(bad_build.exit_code, 2);
    // A version so long that no launcher could read the manifest: refused
    // before any file, the artifacts included, is written.
    folder.write("other-game.exe", "another game");
    // The version's 8000 characters are themselves below 8192, but the rest of the manifest takes
    // it over. The game is one not published before, so storing it would add a file under a new
    // hash and change the entry count checked below.
    const auto too_long =
        run_process(SERVICE, {"publish", "--data", data, "--secret-key", secret_key, "--version",
                              std::string(8000, 'v'), "--launcher-build", "6", "--game",
                              folder / "other-game.exe", "--launcher", folder / "launcher.exe"});
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_EQ(std::count(too_long.err.begin(), too_long.err.end(), '\n'), 1) << too_long.err;
    EXPECT_NE(too_long.err.find("8192"), std::string::npos) << too_long.err;

    // Counting entries also catches temporary files left behind, which comparing the manifest and
    // the index would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(data) / "releases"),
                            std::filesystem::directory_iterator()),
              releases_before);
    EXPECT_EQ(read_whole_file(std::filesystem::path(data) / "releases/windows-x64.json"), manifest_before);
    EXPECT_EQ(read_whole_file(std::filesystem::path(data) / "releases.json"), index_before);
}

TEST_F(GameServiceTest, ReleasesNeedAValidUnexpiredTicket) {
    ASSERT_EQ(publish("game").exit_code, 0);
    start();
    const std::string ticket = registered("Grace");
    const std::string path = origin + "/releases/windows-x64.json";
    struct Case {
        std::string name;
        std::vector<std::string> headers;
    };
    std::string upper = ticket;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    // Except for the first two rows, each uses the digits of a valid ticket, so the form of the
    // header or the letter case must be the reason for the 401. Two identical valid headers are
    // refused as well.
    const std::vector<Case> refused{
        {"no header", {}},
        {"unknown ticket", {"Authorization: Bearer " + std::string(64, 'a')}},
        {"ticket in other case", {"Authorization: Bearer " + upper}},
        {"another scheme", {"Authorization: Basic " + ticket}},
        {"no scheme", {"Authorization: " + ticket}},
        {"ticket with suffix", {"Authorization: Bearer " + ticket + "0"}},
        {"two headers", {"Authorization: Bearer " + ticket, "Authorization: Bearer " + ticket}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::https_request(CA_CERT, "GET", path, c.headers).status, 401);
    }
    // The same ticket in the expected form is accepted, which rules out that the rows above failed
    // because the ticket itself was bad.
    EXPECT_EQ(test::https_request(CA_CERT, "GET", path, {"Authorization: Bearer " + ticket}).status, 200);
    // Without a ticket nothing is told about names either.
    EXPECT_EQ(test::https_request(CA_CERT, "GET", origin + "/releases/../accounts.json").status, 401);
}

TEST_F(GameServiceTest, ExpiredTicketsAreRefused) {
    ASSERT_EQ(publish("game").exit_code, 0);
    // With a lifetime of 0 a ticket has run out by the time it is used, so the test needs no
    // waiting. The ticket is still well formed, which leaves its age as the reason for the
    // refusal.
    start({"--ticket-lifetime", "0"});
    const std::string ticket = registered("Heidi");
    ASSERT_TRUE(is_well_formed_ticket(ticket));
    EXPECT_EQ(get("/releases/windows-x64.json", ticket).status, 401);
    auto connection =
        build_service_connection(ServiceConfig{.base_url = origin, .ca_pem = read_whole_file(CA_CERT)});
    ASSERT_TRUE(connection);
    // The launcher turns the same 401 into a request to sign in again and not into a general
    // download error.
    EXPECT_EQ(fetch_release(*connection, ticket, "windows-x64.json"),
              fail(Message::SessionExpiredSignInAgain));
}

TEST_F(GameServiceTest, OnlyPublishedNamesAreServed) {
    ASSERT_EQ(publish("game").exit_code, 0);
    start();
    const std::string ticket = registered("Ivan");
    const std::string game_hash = hash_of("game");
    std::string upper_hash = game_hash;
    std::transform(upper_hash.begin(), upper_hash.end(), upper_hash.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    struct Case {
        std::string path;
        long status;
    };
    // Below /releases/ the decoded name decides: empty, "..", or holding a slash, backslash or NUL
    // gives 400, and a plain name that was not published gives 404, as do paths outside
    // /releases/. Percent escapes make no difference, since "%2e%2e%5c" is judged like "..\". The
    // 400 for "/releases/../accounts.json" also shows that the client sent it unresolved, because
    // "/accounts.json" gets 404.
    const std::vector<Case> cases{
        {"/releases/../accounts.json", 400},
        {"/releases/%2e%2e/accounts.json", 400},
        {"/releases/%2E%2E%2Faccounts.json", 400},
        {"/releases/..%5caccounts.json", 400},
        {"/releases/..\\accounts.json", 400},
        {"/releases/%2e%2e%5c%2e%2e%5cetc%5cpasswd", 400},
        {"/releases//etc/passwd", 400},
        {"/releases/%2fetc%2fpasswd", 400},
        {"/releases/" + game_hash + ".bin%00", 400},
        {"/releases/" + game_hash + ".bin/", 400},
        {"/releases/..", 400},
        {"/releases/", 400},
        {"/releases/accounts.json", 404},
        {"/releases/releases.json", 404},
        {"/releases/publish.lock", 404},
        {"/releases/" + upper_hash + ".bin", 404},
        {"/releases/" + game_hash + ".exe", 404},
        {"/releases/" + std::string(64, '0') + ".bin", 404},
        {"/releases/linux-x64.json", 404},
        {"/releases/releases/windows-x64.json", 400},
        {"/accounts.json", 404},
        {"//etc/passwd", 404},
        {"/../accounts.json", 404},
        {"/", 404},
    };
    const std::string accounts = read_whole_file(std::filesystem::path(data) / "accounts.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = get(c.path, ticket);
        EXPECT_EQ(answer.status, c.status);
        // "Ivan" stands in the accounts file and "root:" is usual at the start of a Unix passwd
        // file, so either text in a body would mean that a file outside the published ones was
        // sent.
        EXPECT_EQ(answer.body.find("Ivan"), std::string::npos);
        EXPECT_EQ(answer.body.find("root:"), std::string::npos);
    }
    // The exact lower-case name works, so the 404 answers for the upper-case hash and the ".exe"
    // ending come from the spelling and not from a file that is absent.
    EXPECT_EQ(get("/releases/" + game_hash + ".bin", ticket).body, "game");
}

// A known path with the wrong method gets 405, while an unknown path such as "/sessions" gets 404
// even with a method that is used elsewhere.
TEST_F(GameServiceTest, WrongMethodsAnswer405) {
    ASSERT_EQ(publish("game").exit_code, 0);
    start();
    const std::string ticket = registered("Judy");
    const std::string auth = "Authorization: Bearer " + ticket;
    EXPECT_EQ(test::https_request(CA_CERT, "GET", origin + "/session").status, 405);
    EXPECT_EQ(test::https_request(CA_CERT, "PUT", origin + "/register").status, 405);
    // The ticket is valid in both release requests, so a 401 cannot hide how the method itself is
    // answered.
    EXPECT_EQ(test::https_request(CA_CERT, "POST", origin + "/releases/windows-x64.json", {auth}).status,
              405);
    EXPECT_EQ(test::https_request(CA_CERT, "DELETE", origin + "/releases/windows-x64.json", {auth}).status,
              405);
    EXPECT_EQ(test::https_request(CA_CERT, "POST", origin + "/sessions", {}, "{}").status, 404);
}

TEST_F(GameServiceTest, ServesAGivenManifestFileByteForByte) {
    // The length 25 takes in the literal's terminating NUL after 24 written bytes, so the content
    // has a NUL in its middle besides a control byte and an invalid UTF-8 byte. With 9000 spaces
    // it comes to 9025 bytes, more than the publish command would allow. Handling it as a C
    // string, parsing it or trimming it would change the answer.
    const std::string manifest =
        std::string("{\"payload\":\"broken\"}\r\n\x01\xff", 25) + std::string(9000, ' ');
    folder.write("given.json", manifest);
    start({"--manifest", folder / "given.json"});
    const std::string ticket = registered("Ken");
    const auto answer = get("/releases/windows-x64.json", ticket);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, manifest);
    // Read afresh for each request.
    folder.write("given.json", "second");
    EXPECT_EQ(get("/releases/windows-x64.json", ticket).body, "second");
}

// The log must hold the method, path and status of each request but neither ticket nor password,
// and a path must not be able to start a log line of its own.
TEST_F(GameServiceTest, LogsOneLinePerRequestWithoutSecrets) {
    start();
    // Both this password and the wrong one sent next contain the word "secret", so a single search
    // of the log at the end covers the two.
    const std::string ticket = registered("Leo", "my very secret");
    EXPECT_EQ(post("/session", login_json("Leo", "not the secret")).status, 401);
    EXPECT_EQ(get("/releases/windows-x64.json", ticket).status, 404);
    // Decoded, the path holds a line feed followed by text that looks like a log entry with status
    // 200. The log must show the line feed as the four characters \x0a and put the real status,
    // 400, at the end of the same line.
    EXPECT_EQ(get("/releases/%0aGET%20/forged%20200", ticket).status, 400);
    // Stopping the service first makes the log complete before it is read.
    EXPECT_EQ(service->stop(), 0);

    // Each request came on a connection of its own, named before it by
    // the client's address and port.
    const std::string log = read_whole_file(log_file);
    // regex_match has to match the whole text, so an additional line fails the test just as a
    // missing one does. The doubled escapes in the last line come down to a literal backslash
    // before x0a.
    EXPECT_TRUE(std::regex_match(log, std::regex("connection 127\\.0\\.0\\.1:[0-9]+\n"
                                                 "POST /register 200\n"
                                                 "connection 127\\.0\\.0\\.1:[0-9]+\n"
                                                 "POST /session 401\n"
                                                 "connection 127\\.0\\.0\\.1:[0-9]+\n"
                                                 "GET /releases/windows-x64\\.json 404\n"
                                                 "connection 127\\.0\\.0\\.1:[0-9]+\n"
                                                 "GET /releases/\\\\x0aGET /forged 200 400\n")))
        << log;
    EXPECT_EQ(log.find(ticket), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(GameServiceTest, BadServeArgumentsAndUnusableCertificatesFail) {
    const std::vector<std::string> base{"--data", data, "--cert", SERVER_CERT, "--key", SERVER_KEY};
    // Runs the service to its end with the given options after valid folder and certificate
    // options, so the extra ones are what each call tests.
    auto with = [&](std::vector<std::string> extra) {
        auto arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run_process(SERVICE, arguments);
    };
    // Leaving out --port is an error by itself; the next call tries 65536, one more than the
    // highest TCP port.
    EXPECT_EQ(with({}).exit_code, 2);
    EXPECT_EQ(with({"--port", "65536"}).exit_code, 2);
    EXPECT_EQ(with({"--port", "-1"}).exit_code, 2);
    EXPECT_EQ(with({"--port", "0", "--ticket-lifetime", "1.5"}).exit_code, 2);
    EXPECT_EQ(with({"--port", "0", "--bind", "0.0.0.0"}).exit_code, 2);
    EXPECT_EQ(with({"--port", "0", "--ranges", "sometimes"}).exit_code, 2);
    EXPECT_EQ(with({"--port", "0", "--cut-after", "100,"}).exit_code, 2);
    EXPECT_EQ(with({"--port", "0", "--cut-after", "-1"}).exit_code, 2);
    // A key that is not the certificate's.
    const auto mismatched =
        run_process(SERVICE, {"--data", data, "--cert", SERVER_CERT, "--key", secret_key, "--port", "0"});
    EXPECT_EQ(mismatched.exit_code, 1);
    EXPECT_EQ(mismatched.out, "");

    // A port another service holds.
    start();
    // Searches from the end because "https:" has a colon too.
    const std::string port = origin.substr(origin.rfind(':') + 1);
    const auto taken = with({"--port", port});
    EXPECT_EQ(taken.exit_code, 1);
    EXPECT_EQ(taken.out, "");
}

// The launcher's own client, trusting only the CA, against the service: each
// service answer turns into the launcher's message for it.
TEST_F(GameServiceTest, TheLaunchersClientSignsInAndDownloadsTheRelease) {
    const std::string game(200000, 'z');
    ASSERT_EQ(publish(game).exit_code, 0);
    start();
    auto connection =
        build_service_connection(ServiceConfig{.base_url = origin, .ca_pem = read_whole_file(CA_CERT)});
    ASSERT_TRUE(connection);
    const Login login{.username = "Mallory", .password = "pass word"};

    const auto created = request_ticket(*connection, login, AccountRequest::Register);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->username, "Mallory");
    // The first request created the account, so the same login now meets a taken name.
    EXPECT_EQ(request_ticket(*connection, login, AccountRequest::Register), fail(Message::UsernameTaken));
    EXPECT_EQ(
        request_ticket(*connection, {.username = "Mallory", .password = "1234567"}, AccountRequest::Register),
        fail(Message::CheckUsernameAndPassword));
    const auto ticket = request_ticket(*connection, login, AccountRequest::SignIn);
    ASSERT_TRUE(ticket);

    // Builds the name from the launcher's PLATFORM constant where other tests write it out, so a
    // constant that does not match the published manifest name fails here.
    const auto manifest = fetch_release(*connection, ticket->ticket, std::string(PLATFORM) + ".json");
    ASSERT_TRUE(manifest);
    const auto release = open_envelope(*manifest, public_key);
    ASSERT_TRUE(release);
    // A well-formed ticket that was never issued gives the same message as an expired one, since
    // both are answered with 401.
    EXPECT_EQ(fetch_release(*connection, std::string(64, 'f'), "windows-x64.json"),
              fail(Message::SessionExpiredSignInAgain));
    EXPECT_EQ(fetch_release(*connection, ticket->ticket, "linux-x64.json"),
              fail(Message::ReleaseUnavailable));

    // A folder apart from the fixture's, so that the file found afterwards can only have come
    // through the download.
    const TemporaryFolder install;
    std::vector<float> reports;
    // The result is checked again with artifact_matches against the manifest's entry, and the
    // progress reports must end at exactly 1, so a bar driven by them reaches its end.
    const auto installed = fetch_artifact(
        release->game, install.path(), *connection, ticket->ticket,
        [&reports](Message, float fraction) { reports.push_back(fraction); }, Message::DownloadingGame);
    ASSERT_TRUE(installed);
    EXPECT_TRUE(artifact_matches(release->game, *installed));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0f);

    // All five wrong passwords still get the ordinary message, so the refused registrations above
    // did not count as failed sign-ins. This has to come last: afterwards the account cannot sign
    // in for a while, even with the right password.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(request_ticket(*connection, {.username = "Mallory", .password = "wrong pass"},
                                 AccountRequest::SignIn),
                  fail(Message::CheckNameCaseAndPassword));
    }
    EXPECT_EQ(request_ticket(*connection, login, AccountRequest::SignIn), fail(Message::TooManyAttempts));
}

// One GET through the launcher's own client: the status, the
// Content-Range header and as much of the body as came before it ended or
// broke off.
struct RangedAnswer {
    // Stays 0 when no response came at all, a value that no expected answer has.
    int status = 0;
    std::string content_range;
    std::string body;
    // Tells a body that failed while being read from one that ended normally; body holds what
    // arrived in either case.
    bool broken_off = false;
    friend bool operator==(const RangedAnswer&, const RangedAnswer&) = default;
};

// GoogleTest prints both sides of a failed comparison with this. It gives the size of the body in
// place of its content, which can be 300000 bytes long.
std::ostream& operator<<(std::ostream& out, const RangedAnswer& answer) {
    return out << answer.status << " [" << answer.content_range << "] " << answer.body.size() << " bytes"
               << (answer.broken_off ? ", broken off" : "");
}

// Opens a connection of its own for each call, so a reply that was broken off cannot affect the
// next request. An empty range sends no Range header. The path is given without a leading slash,
// unlike the paths for the fixture's get().
RangedAnswer ranged_get(const std::string& origin, const std::string& path, const std::string& ticket,
                        const std::string& range) {
    auto connection =
        build_service_connection(ServiceConfig{.base_url = origin, .ca_pem = read_whole_file(CA_CERT)});
    std::vector<HttpHeader> headers{{"Authorization", "Bearer " + ticket}};
    if (!range.empty()) {
        headers.push_back({"Range", range});
    }
    auto response = connection->request(HttpMethod::Get, path, headers, std::nullopt);
    if (!response) {
        return {};
    }
    RangedAnswer answer;
    answer.status = response->status;
    for (const auto& header : response->headers) {
        if (header.name == "Content-Range") {
            answer.content_range = header.value;
        }
    }
    std::vector<std::uint8_t> chunk(65536);
    // The bound ends the test even if a body never does. Each read gives one of three results: no
    // value for a failure, 0 for the normal end, or a count of bytes now in chunk, of which only
    // that many are valid.
    for (int reads = 0; reads < 10000; ++reads) {
        const auto count = response->body->read(chunk);
        if (!count) {
            answer.broken_off = true;
            break;
        }
        if (*count == 0) {
            break;
        }
        answer.body.append(reinterpret_cast<const char*>(chunk.data()), *count);
    }
    return answer;
}

// Published files are served in ranges the way a static file server serves
// them; manifests and refusals stay whole whatever range is asked.
TEST_F(GameServiceTest, FilesAreServedInTheRangesAsked) {
    // The repeating alphabet makes a wrong offset visible: byte 40000 is 'm', since 40000 % 26 is
    // 12, and its neighbours are other letters. With a single repeated letter only the length
    // would show.
    std::string game(100000, 'x');
    for (std::size_t i = 0; i < game.size(); ++i) {
        game[i] = static_cast<char>('a' + i % 26);
    }
    ASSERT_EQ(publish(game).exit_code, 0);
    start();
    const std::string ticket = registered("Ranger");
    const std::string file = "releases/" + hash_of(game) + ".bin";
    const std::string manifest = read_whole_file(std::filesystem::path(data) / "releases/windows-x64.json");
    // Both ends of a range count, so "bytes=10-19" is ten bytes. An end past the file is cut to
    // its last byte, 99999, and "-5" means the last five bytes, from 99995. A start equal to the
    // size has nothing to give and gets 416, while a request for several ranges is answered with
    // the whole file.
    const struct {
        std::string path;
        std::string ticket;
        std::string range;
        RangedAnswer answer;
    } cases[] = {
        {file, ticket, "", {200, "", game}},
        {file, ticket, "bytes=40000-", {206, "bytes 40000-99999/100000", game.substr(40000)}},
        {file, ticket, "bytes=99999-", {206, "bytes 99999-99999/100000", game.substr(99999)}},
        {file, ticket, "bytes=0-", {206, "bytes 0-99999/100000", game}},
        {file, ticket, "bytes=10-19", {206, "bytes 10-19/100000", game.substr(10, 10)}},
        {file, ticket, "bytes=99990-200000", {206, "bytes 99990-99999/100000", game.substr(99990)}},
        {file, ticket, "bytes=-5", {206, "bytes 99995-99999/100000", game.substr(99995)}},
        {file, ticket, "bytes=100000-", {416, "bytes */100000", "416\n"}},
        {file, ticket, "bytes=1-2,5-6", {200, "", game}},
        {file, std::string(64, 'f'), "bytes=40000-", {401, "", "sign in first\n"}},
        {"releases/windows-x64.json", ticket, "bytes=10-", {200, "", manifest}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ranged_get(origin, test.path, test.ticket, test.range), test.answer) << test.range;
    }
}

// The game at one build: the same random bytes with its own few edits.
std::string game_build(int build) {
    // Must give the same bytes on every call, because tests call game_build again later to work
    // out the hash of a build published earlier.
    std::string bytes = testing::random_bytes(200000);
    // Build n has n + 1 edits: build 2 has them at 500, 9500 and 18500. The text names the build,
    // so each edit differs between builds. "build 2 edit" is exactly the 12 bytes it replaces; a
    // build number of two digits would need 13 and make the file grow with each edit.
    for (int edit = 0; edit <= build; ++edit) {
        bytes.replace(static_cast<std::size_t>(edit) * 9000 + 500, 12,
                      "build " + std::to_string(build) + " edit");
    }
    return bytes;
}

// Each release carries patches from the game of the last four releases to
// its game, newest first, each a release file like the executables (same
// route, same ticket, same ranges); a file that shares nothing with the
// earlier ones gets none, and an unchanged launcher none either.
TEST_F(GameServiceTest, PublishMakesPatchesFromTheRecentReleases) {
    // Six releases are one more than needed for four patches to the last, so that the oldest,
    // build 1, has to be left out. The launcher build stays at 6 throughout, which keeps the
    // launcher's bytes the same.
    for (int build = 1; build <= 6; ++build) {
        ASSERT_EQ(publish(game_build(build)).exit_code, 0) << build;
    }
    start();
    const std::string ticket = registered("Patcher");
    const auto release = open_envelope(get("/releases/windows-x64.json", ticket).body, public_key);
    ASSERT_TRUE(release);
    std::vector<std::string> bases;
    for (const Patch& patch : release->game.patches) {
        bases.push_back(patch.old_sha256);
        EXPECT_LT(patch.size, 20000u);
    }
    // Release 6 is reached from builds 5, 4, 3 and 2, in that order; comparing the whole list
    // checks the count, the order and the absence of build 1 together.
    const std::vector<std::string> newest_first{hash_of(game_build(5)), hash_of(game_build(4)),
                                                hash_of(game_build(3)), hash_of(game_build(2))};
    EXPECT_EQ(bases, newest_first);
    EXPECT_TRUE(release->launcher.patches.empty());

    // Guards the index below, since the comparison above does not stop the test when it fails.
    ASSERT_FALSE(release->game.patches.empty());
    const Patch& patch = release->game.patches[0];
    const std::string path = "releases/" + patch.sha256 + ".bin";
    const RangedAnswer whole = ranged_get(origin, path, ticket, "");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(hash_of(whole.body), patch.sha256);
    // The last position in Content-Range is inclusive, hence size - 1.
    EXPECT_EQ(
        ranged_get(origin, path, ticket, "bytes=10-"),
        (RangedAnswer{206, "bytes 10-" + std::to_string(patch.size - 1) + "/" + std::to_string(patch.size),
                      whole.body.substr(10)}));
    EXPECT_EQ(ranged_get(origin, path, std::string(64, 'f'), "").status, 401);

    // Reversed so that it has no long runs in common with the game builds, even if the generator
    // starts both lengths with the same bytes.
    const std::string random = testing::random_bytes(150000);
    ASSERT_EQ(publish(std::string(random.rbegin(), random.rend())).exit_code, 0);
    const auto unrelated = open_envelope(get("/releases/windows-x64.json", ticket).body, public_key);
    ASSERT_TRUE(unrelated);
    EXPECT_TRUE(unrelated->game.patches.empty()) << "no patch is clearly smaller than the whole file";
}

// A manifest that would be too long with every patch leaves out the
// patches of the oldest releases first; one too long without any is refused.
TEST_F(GameServiceTest, PatchesOfTheOldestReleasesGiveWayToTheManifestLimit) {
    for (int build = 1; build <= 4; ++build) {
        ASSERT_EQ(publish(game_build(build)).exit_code, 0) << build;
    }
    // Of the 8192 bytes that the error text names, 7000 go to the version. What is left has room
    // for some of the four possible patches but not for all.
    const std::string long_version(7000, 'v');
    const auto published = publish(game_build(5), "6", long_version);
    ASSERT_EQ(published.exit_code, 0) << published.err;
    const std::string manifest = read_whole_file(std::filesystem::path(data) / "releases/windows-x64.json");
    EXPECT_LE(manifest.size(), MANIFEST_LIMIT);
    const auto release = open_envelope(manifest, public_key);
    ASSERT_TRUE(release);
    ASSERT_FALSE(release->game.patches.empty());
    EXPECT_LT(release->game.patches.size(), 4u);
    // The kept patches must be the first entries of this list, so dropping one from the middle, or
    // the newest first, would fail.
    const std::vector<std::string> newest_first{hash_of(game_build(4)), hash_of(game_build(3)),
                                                hash_of(game_build(2)), hash_of(game_build(1))};
    for (std::size_t i = 0; i < release->game.patches.size(); ++i) {
        EXPECT_EQ(release->game.patches[i].old_sha256, newest_first[i]) << i;
    }

    // At 8000 characters leaving out every patch is not enough, so the publish itself fails.
    const auto refused = publish(game_build(6), "6", std::string(8000, 'v'));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("8192"), std::string::npos) << refused.err;
}

// For trying the launcher against links and services that go wrong: replies
// broken off after given counts (in order, later replies whole) and ranges
// ignored, shifted or refused.
TEST_F(GameServiceTest, FaultOptionsBreakRepliesOffAndAnswerRangesBadly) {
    const std::string game(300000, 'g');
    ASSERT_EQ(publish(game).exit_code, 0);
    const std::string file = "releases/" + hash_of(game) + ".bin";
    // The counts are used up in order by the file replies below: the first breaks off after 70000
    // bytes, the second before any body byte, and the third is whole. The registration in between
    // does not use one up, or the first download would already be cut at 0.
    start({"--cut-after", "70000,0"});
    std::string ticket = registered("Cutter");
    EXPECT_EQ(ranged_get(origin, file, ticket, ""), (RangedAnswer{200, "", game.substr(0, 70000), true}));
    // The status and Content-Range arrive in full although no body byte does, so a client sees a
    // good 206 and then a failed read.
    EXPECT_EQ(ranged_get(origin, file, ticket, "bytes=70000-"),
              (RangedAnswer{206, "bytes 70000-299999/300000", "", true}));
    EXPECT_EQ(ranged_get(origin, file, ticket, "bytes=70000-"),
              (RangedAnswer{206, "bytes 70000-299999/300000", game.substr(70000), false}));

    // The game is one repeated letter, so a shift shows only in the numbers: the shifted reply
    // starts a byte early, at 69999, says so in its header and has 230001 bytes instead of 230000.
    // The refusal is a 416 for a range that the file does have.
    const struct {
        const char* mode;
        RangedAnswer answer;
    } modes[] = {
        {"ignored", {200, "", game}},
        {"shifted", {206, "bytes 69999-299999/300000", game.substr(69999)}},
        {"refused", {416, "bytes */300000", "416\n"}},
    };
    for (const auto& test : modes) {
        // Each mode needs a restart, and the accounts outlive it. The name therefore includes the
        // mode, since registering one name twice would give 409; the published game needs no
        // second publish.
        start({"--ranges", test.mode});
        ticket = registered(std::string("Ranges_") + test.mode);
        EXPECT_EQ(ranged_get(origin, file, ticket, "bytes=70000-"), test.answer) << test.mode;
    }
}

} // namespace
} // namespace moonvale
