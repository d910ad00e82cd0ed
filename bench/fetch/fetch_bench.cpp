// moonvale-fetch-bench fetch URL CA_PEM SHA256 SIZE INSTALL_DIR
//   Runs fetch_artifact once (download, verify, atomic install) and prints
//   its time in milliseconds.
// moonvale-fetch-bench idle URL CA_PEM SHA256 SIZE INSTALL_DIR
//   Builds the service connection and ends without a request: the peer of
//   "fetch" for its peak resident memory.
// moonvale-fetch-bench breakdown URL CA_PEM SHA256 SIZE INSTALL_DIR
//   Times the parts separately: the transfer alone through the service
//   connection (body read and dropped), SHA-256 of the artifact in memory,
//   and the atomic write (write, flush, rename) of it.
// moonvale-fetch-bench sign-in-fetch URL CA_PEM SHA256 SIZE INSTALL_DIR LOGIN_FILE
//   Signs in with the Login JSON line of LOGIN_FILE (the launcher's own
//   sign-in request), then runs fetch_artifact once with the session ticket
//   over the same connection, as the launcher's pipeline does. Prints, in
//   milliseconds: "SIGN_IN FETCH FIRST_PROGRESS RECEIVED", the last two
//   counted from the start of fetch_artifact (its first progress report and
//   the moment the whole file had arrived).
// moonvale-fetch-bench pipeline INSTALL_DIR LOGIN_FILE
//   Runs the launcher's whole sign-in job (run_session_pipeline with the
//   built-in service settings and release key, the system credential store)
//   without a window, and prints its time in milliseconds once it is ready.
#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/app/build_settings.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/support/wiping_allocation.hpp"
#include "launcher/updates/artifact_download.hpp"
#include "launcher/updates/session_pipeline.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const std::string TICKET(64, '0');

int usage() {
    std::fputs("usage: moonvale-fetch-bench fetch|idle|breakdown URL CA_PEM SHA256 SIZE INSTALL_DIR\n"
               "       moonvale-fetch-bench sign-in-fetch URL CA_PEM SHA256 SIZE INSTALL_DIR LOGIN_FILE\n"
               "       moonvale-fetch-bench pipeline INSTALL_DIR LOGIN_FILE\n",
               stderr);
    return 2;
}

std::string file_text(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int fail_with(moonvale::Message message) {
    std::fprintf(stderr, "%s\n", std::string(moonvale::text(message)).c_str());
    return 1;
}

std::optional<moonvale::Login> read_login(const char* path) {
    std::optional<moonvale::Login> login = moonvale::parse_login_line(file_text(path));
    if (!login) {
        std::fputs("the login file holds no Login line\n", stderr);
    }
    return login;
}

struct DroppedEvents final : moonvale::EventSink {
    bool send(moonvale::JobEvent) override { return true; }
};

int run_pipeline(const std::filesystem::path& install, const char* login_file) {
    const std::optional<moonvale::Login> login = read_login(login_file);
    if (!login) {
        return 1;
    }
    const auto credentials = moonvale::platform::make_system_credential_store();
    moonvale::PipelineContext context;
    context.install_directory = [&] { return moonvale::Result<std::filesystem::path>(install); };
    context.credentials = credentials.get();
    context.service = moonvale::default_service_config();
    context.release_key = moonvale::built_in_release_key();
    context.processes = &moonvale::platform::system_process_starter();
    DroppedEvents events;
    const auto start = Clock::now();
    const auto outcome = moonvale::run_session_pipeline(
        moonvale::job::SignIn{*login, false, moonvale::RememberChoice::Keep}, events, context);
    const double elapsed = milliseconds_since(start);
    if (!outcome) {
        return fail_with(outcome.error());
    }
    if (!std::holds_alternative<moonvale::event::Ready>(*outcome)) {
        std::fputs("the job ended without the ready record\n", stderr);
        return 1;
    }
    std::printf("%.1f\n", elapsed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The launcher's heap: OpenSSL's blocks, like every other, overwritten
    // before they are released.
    (void)moonvale::install_wiping_allocation_for_openssl();
    if (argc < 2) {
        return usage();
    }
    const std::string mode = argv[1];
    if (mode == "pipeline") {
        return argc == 4 ? run_pipeline(argv[2], argv[3]) : usage();
    }
    if (argc != (mode == "sign-in-fetch" ? 8 : 7)) {
        return usage();
    }
    moonvale::ServiceConfig config;
    config.base_url = argv[2];
    config.ca_pem = file_text(argv[3]);
    const moonvale::Artifact artifact{argv[4], std::stoull(argv[5])};
    const std::filesystem::path install = argv[6];

    auto connection = moonvale::build_service_connection(config);
    if (!connection) {
        return fail_with(connection.error());
    }

    if (mode == "sign-in-fetch") {
        const std::optional<moonvale::Login> login = read_login(argv[7]);
        if (!login) {
            return 1;
        }
        auto start = Clock::now();
        const auto ticket = moonvale::request_ticket(*connection, *login, moonvale::AccountRequest::SignIn);
        const double signing_in = milliseconds_since(start);
        if (!ticket) {
            return fail_with(ticket.error());
        }
        start = Clock::now();
        double first_progress = 0;
        double received = 0;
        const auto path = moonvale::fetch_artifact(
            artifact, install, *connection, ticket->ticket,
            [&](moonvale::Message, float) {
                received = milliseconds_since(start);
                if (first_progress == 0) {
                    first_progress = received;
                }
            },
            moonvale::Message::DownloadingGame);
        const double fetching = milliseconds_since(start);
        if (!path) {
            return fail_with(path.error());
        }
        std::printf("%.1f %.1f %.1f %.1f\n", signing_in, fetching, first_progress, received);
        return 0;
    }

    if (mode == "idle") {
        std::printf("0\n");
        return 0;
    }
    if (mode == "fetch") {
        const auto start = Clock::now();
        const auto path = moonvale::fetch_artifact(
            artifact, install, *connection, TICKET, [](moonvale::Message, float) {},
            moonvale::Message::DownloadingGame);
        const double elapsed = milliseconds_since(start);
        if (!path) {
            return fail_with(path.error());
        }
        std::printf("%.1f\n", elapsed);
        return 0;
    }
    if (mode != "breakdown") {
        return usage();
    }

    auto start = Clock::now();
    std::vector<std::uint8_t> body;
    body.reserve(artifact.size);
    {
        const moonvale::HttpHeader headers[] = {{"Authorization", "Bearer " + TICKET}};
        auto response = connection->request(moonvale::HttpMethod::Get, "releases/" + artifact.sha256 + ".bin",
                                            headers, std::nullopt);
        if (!response || response->status != 200) {
            std::fputs("transfer failed\n", stderr);
            return 1;
        }
        std::vector<std::uint8_t> chunk(moonvale::READ_CHUNK);
        for (;;) {
            const auto count = response->body->read(chunk);
            if (!count) {
                std::fputs("transfer interrupted\n", stderr);
                return 1;
            }
            if (*count == 0) {
                break;
            }
            body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*count));
        }
    }
    const double transfer = milliseconds_since(start);

    start = Clock::now();
    const std::string hex = moonvale::to_lower_hex(moonvale::sha256(body));
    const double hashing = milliseconds_since(start);
    if (hex != artifact.sha256) {
        std::fputs("hash differs\n", stderr);
        return 1;
    }

    const auto target = install / "breakdown.exe";
    start = Clock::now();
    if (!moonvale::write_file_atomically(target, body)) {
        std::fputs("write failed\n", stderr);
        return 1;
    }
    const double writing = milliseconds_since(start);
    std::filesystem::remove(target);
    std::printf("%.1f %.1f %.1f\n", transfer, hashing, writing);
    return 0;
}
