#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/artifact_download.hpp"
#include "platform/file_system.hpp"
#include "platform/kept_file.hpp"
#include "support/service_fixture.hpp"
#include "support/temporary_folder.hpp"
#include "support/unprivileged_rerun.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace moonvale::test {
namespace {

const std::string TICKET = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

std::string content_of_size(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + i / 977) % 256);
    }
    return bytes;
}

Artifact artifact_for(const std::string& bytes) {
    const auto digest = sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return Artifact{to_lower_hex(digest), bytes.size()};
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Report {
    Message label;
    float fraction;
};

class FetchArtifact : public ::testing::Test {
  protected:
    Result<std::filesystem::path> fetch(const Artifact& artifact, const std::string& reply,
                                        ServerOptions options = {},
                                        std::chrono::milliseconds whole_call = std::chrono::seconds(20)) {
        m_server = serve_reply(reply, options);
        return fetch_from_server(artifact, whole_call);
    }

    // Fetches the artifact from m_server, keeping the progress reports.
    Result<std::filesystem::path> fetch_from_server(const Artifact& artifact,
                                                    std::chrono::milliseconds whole_call) {
        auto connection = connect_to(test_config(m_server->url(), game_pki().ca.certificate_pem, whole_call));
        return fetch_artifact(
            artifact, m_install, connection, TICKET,
            [this](Message label, float fraction) { m_reports.push_back({label, fraction}); },
            Message::DownloadingGame);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_install)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    void expect_failure(const Result<std::filesystem::path>& result, Message message, const char* what) {
        ASSERT_FALSE(result.has_value()) << what;
        EXPECT_EQ(result.error(), message) << what;
    }

    testing::TemporaryFolder m_temporary;
    std::filesystem::path m_install = m_temporary.path();
    std::unique_ptr<TlsTestServer> m_server;
    std::vector<Report> m_reports;
};

TEST_F(FetchArtifact, DownloadsVerifiesAndInstallsWithProgress) {
    const std::string bytes = content_of_size(200000);
    const Artifact artifact = artifact_for(bytes);
    const auto path = fetch(artifact, http_reply(200, bytes));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, m_install / (artifact.sha256 + ".exe"));
    EXPECT_TRUE(read_file(*path) == bytes);
    EXPECT_EQ(files(), std::vector<std::string>{artifact.sha256 + ".exe"});

    const auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/releases/" + artifact.sha256 + ".bin");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + TICKET);

    // A report once at least 65 536 bytes have come, then after at least
    // 65 536 more each, and 1.0 at the end.
    ASSERT_GE(m_reports.size(), 3U);
    ASSERT_LE(m_reports.size(), 4U);
    double last = 0;
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
        EXPECT_EQ(m_reports[i].label, Message::DownloadingGame);
        const double received = std::round(static_cast<double>(m_reports[i].fraction) * 200000.0);
        if (i + 1 < m_reports.size()) {
            EXPECT_GE(received - last, 65536.0) << i;
        }
        EXPECT_GT(received, last) << i;
        last = received;
    }
    EXPECT_EQ(m_reports.back().fraction, 1.0F);
}

TEST_F(FetchArtifact, DownloadsUpToOneStepReportOnceAtTheEnd) {
    for (const std::size_t size : {std::size_t{65536}, std::size_t{100}}) {
        m_reports.clear();
        const std::string bytes = content_of_size(size);
        ASSERT_TRUE(fetch(artifact_for(bytes), http_reply(200, bytes)).has_value()) << size;
        ASSERT_EQ(m_reports.size(), 1U) << size;
        EXPECT_EQ(m_reports[0].fraction, 1.0F) << size;
    }
}

TEST_F(FetchArtifact, IntactFileIsReturnedWithoutARequest) {
    const std::string bytes = content_of_size(5000);
    const Artifact artifact = artifact_for(bytes);
    std::ofstream(m_install / (artifact.sha256 + ".exe"), std::ios::binary) << bytes;
    const auto path = fetch(artifact, http_reply(500, ""));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, m_install / (artifact.sha256 + ".exe"));
    EXPECT_EQ(m_server->connection_count(), 0U);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(FetchArtifact, DamagedFileIsDownloadedAgainAndReplaced) {
    const std::string bytes = content_of_size(5000);
    const Artifact artifact = artifact_for(bytes);
    std::string damaged = bytes;
    damaged[2500] = static_cast<char>(damaged[2500] ^ 1);
    std::ofstream(m_install / (artifact.sha256 + ".exe"), std::ios::binary) << damaged;
    const auto path = fetch(artifact, http_reply(200, bytes));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(read_file(*path) == bytes);
    EXPECT_EQ(m_server->requests().size(), 1U);
}

TEST_F(FetchArtifact, WrongSizeOrHashIsRefusedBeforeAnythingIsWritten) {
    const std::string bytes = content_of_size(70000);
    const Artifact artifact = artifact_for(bytes);
    Artifact upper = artifact;
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string other = bytes;
    other[0] = static_cast<char>(other[0] ^ 0x55);

    expect_failure(fetch(artifact, http_reply(200, bytes.substr(1))), Message::ReleaseVerificationFailed,
                   "one byte less");
    expect_failure(fetch(artifact, http_reply(200, other)), Message::ReleaseVerificationFailed, "wrong hash");
    expect_failure(fetch(upper, http_reply(200, bytes)), Message::ReleaseVerificationFailed,
                   "upper-case sha256");
    // One byte more, while the service claims still more and then stalls:
    // refused at that byte, not when the body would end.
    ServerOptions stall;
    stall.hang_after_reply = true;
    expect_failure(fetch(artifact, http_reply(200, bytes + "x", "Content-Length: 90000\r\n"), stall,
                         std::chrono::seconds(30)),
                   Message::ReleaseVerificationFailed, "one byte more");
    EXPECT_TRUE(files().empty());
}

TEST_F(FetchArtifact, BodyCutMidwayIsDownloadInterrupted) {
    const std::string bytes = content_of_size(300000);
    const auto result =
        fetch(artifact_for(bytes), http_reply(200, bytes.substr(0, 150000), "Content-Length: 300000\r\n"));
    expect_failure(result, Message::DownloadInterrupted, "cut body");
    // What arrived is kept for the next download, under a name nothing takes
    // for an executable.
    const Artifact artifact = artifact_for(bytes);
    EXPECT_EQ(files(), std::vector<std::string>{artifact.sha256 + ".partial"});
    EXPECT_TRUE(read_file(m_install / (artifact.sha256 + ".partial")) == bytes.substr(0, 150000));
}

TEST_F(FetchArtifact, StatusTable) {
    const Artifact artifact = artifact_for(content_of_size(10));
    const std::pair<int, Message> table[] = {
        {401, Message::SessionExpiredSignInAgain}, {403, Message::SessionExpiredSignInAgain},
        {302, Message::ReleaseUnavailable},        {404, Message::ReleaseUnavailable},
        {500, Message::ReleaseUnavailable},        {206, Message::ReleaseUnavailable},
    };
    for (const auto& [status, message] : table) {
        expect_failure(fetch(artifact, http_reply(status, content_of_size(10))), message,
                       std::to_string(status).c_str());
    }
    auto connection = connect_to(test_config("https://127.0.0.1:" + std::to_string(closed_port())));
    expect_failure(
        fetch_artifact(
            artifact, m_install, connection, TICKET, [](Message, float) {}, Message::UpdatingLauncher),
        Message::CannotReachUpdateService, "unreachable");
    EXPECT_TRUE(files().empty());
}

// Another launcher on the same folder puts the file in place while this
// download fails (on Windows a file that launcher runs cannot be replaced):
// the intact file is taken, and a damaged one is not.
TEST_F(FetchArtifact, AFileAnotherLauncherPutInPlaceDuringAFailedDownloadIsTaken) {
    const std::string bytes = content_of_size(5000);
    const Artifact artifact = artifact_for(bytes);
    const auto path = m_install / (artifact.sha256 + ".exe");
    for (const bool intact : {true, false}) {
        SCOPED_TRACE(intact);
        std::filesystem::remove(path);
        std::string placed = bytes;
        if (!intact) {
            placed[100] = static_cast<char>(~placed[100]);
        }
        m_server = std::make_unique<TlsTestServer>(
            game_pki().server.certificate_pem, game_pki().server.key_pem,
            [&path, placed](const ReceivedRequest&) {
                if (!write_file_atomically(path, placed)) {
                    return std::string();
                }
                return http_reply(500, "");
            },
            ServerOptions{});
        const auto fetched = fetch_from_server(artifact, std::chrono::seconds(20));
        if (intact) {
            ASSERT_TRUE(fetched.has_value()) << text(fetched.error());
            EXPECT_EQ(*fetched, path);
        } else {
            expect_failure(fetched, Message::ReleaseUnavailable, "a damaged file put in place");
        }
        EXPECT_EQ(m_server->requests().size(), 1U);
    }
}

// A reply with bytes [from, to) whose head promises everything from `from`
// to the end, so a `to` short of the end is a reply broken off: 200 from
// the first byte, else 206 with its range.
std::string part_reply(const std::string& bytes, std::size_t from, std::size_t to) {
    const std::string length = "Content-Length: " + std::to_string(bytes.size() - from) + "\r\n";
    if (from == 0) {
        return http_reply(200, bytes.substr(0, to), length);
    }
    return http_reply(206, bytes.substr(from, to - from),
                      length + "Content-Range: bytes " + std::to_string(from) + "-" +
                          std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()) + "\r\n");
}

// The first byte a "Range: bytes=N-" request asks for; 0 without one.
std::size_t asked_from(const ReceivedRequest& request) {
    const std::string range = request.header("range");
    return range.empty() ? 0 : std::stoull(range.substr(6));
}

// Answers the n-th request with the n-th handler (the last one for all later
// requests).
Handler in_turn(std::vector<Handler> replies) {
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    return [replies = std::move(replies), served](const ReceivedRequest& request) {
        const std::size_t index = std::min(served->fetch_add(1), replies.size() - 1);
        return replies[index](request);
    };
}

// The rest of the file from where the request asks, broken off at `to`
// (the end: not broken off).
Handler rest_until(const std::string& bytes, std::size_t to) {
    return
        [&bytes, to](const ReceivedRequest& request) { return part_reply(bytes, asked_from(request), to); };
}

Handler fixed(std::string reply) {
    return [reply = std::move(reply)](const ReceivedRequest&) { return reply; };
}

class ContinuedDownload : public FetchArtifact {
  protected:
    ContinuedDownload() : m_artifact(artifact_for(m_bytes)) {}

    Result<std::filesystem::path>
    fetch_in_turn(std::vector<Handler> replies, ServerOptions options = {},
                  std::chrono::milliseconds whole_call = std::chrono::seconds(20)) {
        m_server =
            std::make_unique<TlsTestServer>(game_pki().server.certificate_pem, game_pki().server.key_pem,
                                            in_turn(std::move(replies)), options);
        return fetch_from_server(m_artifact, whole_call);
    }

    void expect_installed(const Result<std::filesystem::path>& result) {
        ASSERT_TRUE(result.has_value()) << text(result.error());
        EXPECT_TRUE(read_file(*result) == m_bytes);
        EXPECT_EQ(files(), std::vector<std::string>{m_artifact.sha256 + ".exe"});
    }

    const std::string m_bytes = content_of_size(300000);
    const Artifact m_artifact;
};

TEST_F(ContinuedDownload, BrokenOffRepliesAreContinuedFromTheBytesHeld) {
    const auto result = fetch_in_turn({rest_until(m_bytes, 100000), rest_until(m_bytes, 170000),
                                       rest_until(m_bytes, 250000), rest_until(m_bytes, m_bytes.size())});
    expect_installed(result);

    const auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].header("range"), "");
    const char* ranges[] = {"bytes=100000-", "bytes=170000-", "bytes=250000-"};
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].target, requests[0].target) << i;
        EXPECT_EQ(requests[i].header("authorization"), "Bearer " + TICKET) << i;
        EXPECT_EQ(requests[i].header("range"), ranges[i - 1]) << i;
        EXPECT_EQ(requests[i].header("accept-encoding"), "identity") << i;
    }
    // Progress counts the bytes held across the replies: it only grows, in
    // steps of at least 65 536 bytes, up to 1.0.
    ASSERT_FALSE(m_reports.empty());
    for (std::size_t i = 1; i < m_reports.size(); ++i) {
        const double step = (m_reports[i].fraction - m_reports[i - 1].fraction) * 300000.0;
        if (i + 1 < m_reports.size()) {
            EXPECT_GE(std::round(step), 65536.0) << i;
        }
        EXPECT_GT(step, 0.0) << i;
    }
    EXPECT_EQ(m_reports.back().fraction, 1.0F);
}

// The whole-call bound ends a call on a link too slow for the file: the
// first reply stalls part way, the next request brings the rest.
TEST_F(ContinuedDownload, ACallEndedByItsBoundIsContinued) {
    const auto result = fetch_in_turn({rest_until(m_bytes, 120000), rest_until(m_bytes, m_bytes.size())},
                                      {.hang_after_reply = true}, std::chrono::milliseconds(1500));
    expect_installed(result);
    EXPECT_EQ(m_server->requests().size(), 2U);
}

// What the reply to the request for the rest (after 100 000 of 300 000
// bytes) leads to.
struct ContinuationCase {
    const char* what;
    std::vector<Handler> later_replies;
    std::optional<Message> failure; // nullopt: installed
    std::size_t requests;
};

TEST_F(ContinuedDownload, RepliesToTheRequestForTheRest) {
    const std::string& bytes = m_bytes;
    const auto ranged = [&bytes](const std::string& range, std::size_t from, std::size_t to) {
        return fixed(http_reply(206, bytes.substr(from, to - from), "Content-Range: " + range + "\r\n"));
    };
    const ContinuationCase cases[] = {
        {"200: the whole file once more", {fixed(http_reply(200, bytes))}, std::nullopt, 2},
        {"200 further than before, then 206",
         {fixed(part_reply(bytes, 0, 150000)), rest_until(bytes, bytes.size())},
         std::nullopt,
         3},
        {"200 no further than before",
         {fixed(part_reply(bytes, 0, 100000))},
         Message::DownloadInterrupted,
         2},
        {"206 bringing nothing", {rest_until(bytes, 100000)}, Message::DownloadInterrupted, 2},
        {"206 from another byte",
         {ranged("bytes 99999-299999/300000", 99999, 300000)},
         Message::DownloadInterrupted,
         2},
        {"206 of another total",
         {ranged("bytes 100000-299999/300001", 100000, 300000)},
         Message::DownloadInterrupted,
         2},
        {"206 ending before the file does, then the rest",
         {ranged("bytes 100000-199999/300000", 100000, 200000), rest_until(bytes, bytes.size())},
         std::nullopt,
         3},
        {"206 with its unit written Bytes",
         {ranged("Bytes 100000-299999/300000", 100000, 300000)},
         std::nullopt,
         2},
        {"206 without its range",
         {fixed(http_reply(206, bytes.substr(100000)))},
         Message::DownloadInterrupted,
         2},
        {"206 with one byte too many",
         {fixed(
             http_reply(206, bytes.substr(100000) + "x", "Content-Range: bytes 100000-299999/300000\r\n"))},
         Message::ReleaseVerificationFailed,
         2},
        {"416",
         {fixed(http_reply(416, "", "Content-Range: bytes */300000\r\n"))},
         Message::DownloadInterrupted,
         2},
        {"401", {fixed(http_reply(401, ""))}, Message::SessionExpiredSignInAgain, 2},
        {"403", {fixed(http_reply(403, ""))}, Message::SessionExpiredSignInAgain, 2},
        {"404", {fixed(http_reply(404, ""))}, Message::ReleaseUnavailable, 2},
        {"500", {fixed(http_reply(500, ""))}, Message::ReleaseUnavailable, 2},
    };
    for (const ContinuationCase& test : cases) {
        SCOPED_TRACE(test.what);
        m_reports.clear();
        std::vector<Handler> replies{rest_until(bytes, 100000)};
        replies.insert(replies.end(), test.later_replies.begin(), test.later_replies.end());
        const auto result = fetch_in_turn(std::move(replies));
        if (test.failure) {
            expect_failure(result, *test.failure, test.what);
            // The bytes received stay kept unless they failed the check.
            const std::vector<std::string> kept{m_artifact.sha256 + ".partial"};
            EXPECT_EQ(files(), *test.failure == Message::ReleaseVerificationFailed
                                   ? std::vector<std::string>{}
                                   : kept);
            std::filesystem::remove(m_install / (m_artifact.sha256 + ".partial"));
        } else {
            expect_installed(result);
            std::filesystem::remove(m_install / (m_artifact.sha256 + ".exe"));
        }
        EXPECT_EQ(m_server->requests().size(), test.requests);
    }
}

// After a 200 the bytes held start again from the first: progress falls
// back once and still ends at 1.0.
TEST_F(ContinuedDownload, ProgressFallsBackWhenTheServiceStartsOver) {
    expect_installed(fetch_in_turn({rest_until(m_bytes, 200000), fixed(http_reply(200, m_bytes))}));
    std::size_t fallbacks = 0;
    for (std::size_t i = 1; i < m_reports.size(); ++i) {
        fallbacks += m_reports[i].fraction < m_reports[i - 1].fraction ? 1 : 0;
    }
    EXPECT_EQ(fallbacks, 1U);
    EXPECT_EQ(m_reports.back().fraction, 1.0F);
}

// A link that brings a little more each time still ends: after
// DOWNLOAD_CALL_LIMIT requests.
TEST_F(ContinuedDownload, RequestsPerDownloadAreBounded) {
    const std::string& bytes = m_bytes;
    const Handler a_little_more = [&bytes](const ReceivedRequest& request) {
        const std::size_t from = asked_from(request);
        return part_reply(bytes, from, from + 1000);
    };
    expect_failure(fetch_in_turn({a_little_more}), Message::DownloadInterrupted, "a little each time");
    EXPECT_EQ(m_server->requests().size(), DOWNLOAD_CALL_LIMIT);
    EXPECT_EQ(files(), std::vector<std::string>{m_artifact.sha256 + ".partial"});
}

// A reply that breaks off after its last byte (its head promised more)
// asks for nothing more: the size and hash decide.
TEST_F(ContinuedDownload, AllBytesHeldWhenTheReplyBreaksOffNeedNoMoreRequests) {
    expect_installed(fetch_in_turn({fixed(http_reply(200, m_bytes, "Content-Length: 300010\r\n"))}));
    EXPECT_EQ(m_server->requests().size(), 1U);
}

// A launcher ended during an earlier install (closed, killed, or one with
// the same identifier in a container) left its temporary file: the next
// install of the same file takes its place.
TEST_F(FetchArtifact, LeftoverOfAnEndedInstallDoesNotBlockTheNext) {
    const std::string bytes = content_of_size(1000);
    const Artifact artifact = artifact_for(bytes);
    const auto target = m_install / (artifact.sha256 + ".exe");
    const auto own_leftover = temporary_path(target, platform::current_process_id());
    const auto other_leftover = temporary_path(target, platform::current_process_id() + 1);
    std::ofstream(own_leftover) << "half of an earlier download";
    std::ofstream(other_leftover) << "half of another";
    // Held in memory (no kept file at its name), it is written through the
    // temporary name; from a kept file it would be renamed into place.
    const auto kept = m_install / (artifact.sha256 + ".partial");
    std::filesystem::create_directory(kept);

    const auto installed = fetch(artifact, http_reply(200, bytes));

    ASSERT_TRUE(installed) << text(installed.error());
    EXPECT_EQ(read_file(target), bytes);
    std::filesystem::remove(kept);
    EXPECT_EQ(files(), std::vector<std::string>{target.filename().string()});
}

// The address space this process uses now, from the system's own account.
std::optional<rlim_t> address_space_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    return std::nullopt;
}

// Memory the system cannot give for the whole download ends the job with a
// message, never the program: here the address space is limited to a
// little more than is in use, far less than the artifact's size.
TEST_F(FetchArtifact, DownloadBufferThatCannotBeHadIsCheckPermissionsAndFreeSpace) {
    if (testing::unprivileged_rerun_folder()) {
        constexpr rlim_t HEADROOM = rlim_t{64} << 20;
        const Artifact artifact{std::string(64, 'a'), 120u << 20};
        // No kept file can be had at its name, so the download would be held
        // in memory.
        std::filesystem::create_directory(m_install / (artifact.sha256 + ".partial"));
        m_server = serve_reply(http_reply(200, content_of_size(1000)));
        auto connection = connect_to(test_config(m_server->url(), game_pki().ca.certificate_pem));
        const auto in_use = address_space_in_use();
        ASSERT_TRUE(in_use);
        const rlimit limit{*in_use + HEADROOM, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);

        const auto result = fetch_artifact(
            artifact, m_install, connection, TICKET, [](Message, float) {}, Message::DownloadingGame);

        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &unlimited), 0);
        expect_failure(result, Message::CheckPermissionsAndFreeSpace, "no memory for the download");
        EXPECT_EQ(files(), std::vector<std::string>{artifact.sha256 + ".partial"});
        return;
    }
    testing::expect_unprivileged_rerun_passes();
}

TEST_F(FetchArtifact, FailedInstallIsCheckPermissionsAndFreeSpace) {
    const std::string bytes = content_of_size(1000);
    const Artifact artifact = artifact_for(bytes);
    // This process's own temporary name is being written by a live writer
    // (the same identifier in another PID namespace).
    const auto target = m_install / (artifact.sha256 + ".exe");
    const auto temporary = temporary_path(target, platform::current_process_id());
    // Held in memory (no kept file at its name), so it is written atomically.
    std::filesystem::create_directory(m_install / (artifact.sha256 + ".partial"));
    {
        auto live_writer = platform::NewFile::create(temporary);
        ASSERT_TRUE(live_writer);
        expect_failure(fetch(artifact, http_reply(200, bytes)), Message::CheckPermissionsAndFreeSpace,
                       "temp taken");
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(std::filesystem::exists(temporary));
    }
    std::filesystem::remove(temporary);
    std::filesystem::remove(m_install / (artifact.sha256 + ".partial"));

    // The install folder is not there at all.
    std::filesystem::remove_all(m_install);
    expect_failure(fetch(artifact, http_reply(200, bytes)), Message::CheckPermissionsAndFreeSpace,
                   "no folder");
    std::filesystem::create_directories(m_install);
}

// Downloads that find bytes kept by an earlier one (another launcher
// process, or one that was closed part way) beside the destination.
class KeptDownload : public ContinuedDownload {
  protected:
    std::filesystem::path kept_path() const { return m_install / (m_artifact.sha256 + ".partial"); }
    void keep(const std::string& bytes) const { std::ofstream(kept_path(), std::ios::binary) << bytes; }
    std::vector<std::string> ranges() const {
        std::vector<std::string> asked;
        for (const auto& request : m_server->requests()) {
            asked.push_back(request.header("range"));
        }
        return asked;
    }
};

TEST_F(KeptDownload, KeptBytesAreContinuedWithTheRestOnly) {
    keep(m_bytes.substr(0, 120000));
    expect_installed(fetch_in_turn({rest_until(m_bytes, m_bytes.size())}));
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=120000-"});
    // Progress starts from the bytes kept.
    ASSERT_FALSE(m_reports.empty());
    EXPECT_EQ(std::round(m_reports.front().fraction * 300000.0F), 120000.0F);
}

// A download broken off keeps its bytes; the next one, with a new
// connection as after a restart, asks only for the rest.
TEST_F(KeptDownload, ABrokenOffDownloadIsContinuedByTheNext) {
    expect_failure(fetch_in_turn({rest_until(m_bytes, 90000), rest_until(m_bytes, 90000)}),
                   Message::DownloadInterrupted, "broken off twice at the same byte");
    EXPECT_EQ(std::filesystem::file_size(kept_path()), 90000U);
    expect_installed(fetch_in_turn({rest_until(m_bytes, m_bytes.size())}));
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=90000-"});
}

// Kept bytes that are wrong, too many or refused: one fresh download.
TEST_F(KeptDownload, KeptBytesThatCannotBeUsedGetOneFreshStart) {
    std::string changed = m_bytes.substr(0, 150000);
    changed[1000] = static_cast<char>(changed[1000] ^ 0x40);
    const std::string whole = http_reply(200, m_bytes);
    struct Case {
        const char* what;
        std::string kept;
        std::vector<Handler> replies;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"a changed byte",
         changed,
         {rest_until(m_bytes, m_bytes.size()), fixed(whole)},
         {"bytes=150000-", ""}},
        {"all bytes, one changed", changed + m_bytes.substr(150000), {fixed(whole)}, {""}},
        {"more bytes than the file", m_bytes + "x", {fixed(whole)}, {""}},
        {"416 for the rest",
         m_bytes.substr(0, 150000),
         {fixed(http_reply(416, "", "Content-Range: bytes */300000\r\n")), fixed(whole)},
         {"bytes=150000-", ""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        keep(test.kept);
        expect_installed(fetch_in_turn(test.replies));
        EXPECT_EQ(ranges(), test.ranges);
        std::filesystem::remove(m_install / (m_artifact.sha256 + ".exe"));
    }
    // Wrong bytes from the fresh start too: verification fails and nothing
    // of it stays.
    keep(changed);
    std::string other = m_bytes;
    other[5] = static_cast<char>(other[5] ^ 1);
    expect_failure(fetch_in_turn({rest_until(m_bytes, m_bytes.size()), fixed(http_reply(200, other))}),
                   Message::ReleaseVerificationFailed, "wrong twice");
    EXPECT_EQ(m_server->requests().size(), 2U);
    EXPECT_TRUE(files().empty());
}

// All bytes kept and intact (an earlier install whose rename failed): put
// in place without a request.
TEST_F(KeptDownload, AllBytesKeptAreInstalledWithoutARequest) {
    const auto exe = m_install / (m_artifact.sha256 + ".exe");
    std::filesystem::create_directories(exe / "in the way");
    expect_failure(fetch_in_turn({fixed(http_reply(200, m_bytes))}), Message::CheckPermissionsAndFreeSpace,
                   "destination taken by a folder");
    std::filesystem::remove_all(exe);
    EXPECT_TRUE(read_file(kept_path()) == m_bytes);
    expect_installed(fetch_in_turn({fixed(http_reply(500, ""))}));
    EXPECT_EQ(m_server->requests().size(), 0U);
}

// A kept file another download holds, or a name no file can be made at:
// the download is held in memory, and the other's file stays as it was.
TEST_F(KeptDownload, AKeptFileThatCannotBeHadLeavesTheDownloadInMemory) {
    {
        keep(m_bytes.substr(0, 1000));
        auto other = platform::KeptFile::open(kept_path());
        ASSERT_TRUE(other);
        const auto result = fetch_in_turn({rest_until(m_bytes, 100000), rest_until(m_bytes, m_bytes.size())});
        ASSERT_TRUE(result) << text(result.error());
        EXPECT_TRUE(read_file(*result) == m_bytes);
        EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=100000-"}));
        EXPECT_EQ(read_file(kept_path()), m_bytes.substr(0, 1000));
    }
    std::filesystem::remove(kept_path());
    std::filesystem::remove(m_install / (m_artifact.sha256 + ".exe"));
    std::filesystem::create_directory(kept_path());
    const auto result = fetch_in_turn({fixed(http_reply(200, m_bytes))});
    ASSERT_TRUE(result) << text(result.error());
    EXPECT_TRUE(read_file(*result) == m_bytes);
}

// Replies that never come (an empty reply: the connection closes before a
// head) after the first bytes arrived are tried again after growing pauses.
TEST_F(ContinuedDownload, ARequestForTheRestWithoutResponseIsTriedAgain) {
    const Handler nothing = fixed("");
    expect_installed(
        fetch_in_turn({rest_until(m_bytes, 100000), nothing, nothing, rest_until(m_bytes, m_bytes.size())}));
    EXPECT_EQ(m_server->requests().size(), 4U);
}

TEST_F(ContinuedDownload, AnOutageThatLastsEndsWithCannotReachTheUpdateService) {
    const Handler nothing = fixed("");
    expect_failure(fetch_in_turn({nothing}), Message::CannotReachUpdateService, "first request");
    EXPECT_EQ(m_server->requests().size(), 1U);
    expect_failure(fetch_in_turn({rest_until(m_bytes, 100000), nothing}), Message::CannotReachUpdateService,
                   "no response for about 30 s");
    // The first request and six tries for the rest, five pauses between.
    EXPECT_EQ(m_server->requests().size(), 7U);
    EXPECT_EQ(files(), std::vector<std::string>{m_artifact.sha256 + ".partial"});
}

} // namespace
} // namespace moonvale::test
