// moonvale-game-service: the development game service. Serves the launcher's
// protocol over HTTPS on 127.0.0.1, and publishes releases into its data
// folder.
//
//   moonvale-game-service --data DIR --cert PEM --key PEM --port N
//       [--ticket-lifetime SECONDS] [--manifest FILE]
//       [--ranges served|ignored|shifted|refused|capitalised|capped] [--cut-after BYTES[,BYTES...]]
//       [--congestion NAME] [--host ADDRESS] [--replies-at-once N] [--connections N]
//   moonvale-game-service publish --data DIR --secret-key FILE --version V
//       --launcher-build N --game FILE --launcher FILE [--platform NAME]
//
// --ranges, --cut-after and --replies-at-once make file replies go wrong the
// way some servers and links do: ranges answered otherwise than a static
// file server would, the first replies broken off after the given body
// bytes, and 503 for a file request while N file replies are under way.
// --connections N serves N connections at a time (others wait unanswered
// until one closes).
// Its connections ask the kernel for the congestion control NAME (default
// bbr, which keeps one stream near a long link's rate despite random loss)
// and keep the system's default where the kernel does not offer it.
// It listens on 127.0.0.1 unless --host names another address of this
// machine (a benchmark's own network). Port 0 picks a free port. The first line on standard output is
// "listening on 127.0.0.1:PORT" once requests are accepted. SIGINT or SIGTERM
// stop the service. Exit status: 0 success, 1 failure, 2 bad arguments.

#include "account_store.hpp"
#include "attempt_limiter.hpp"
#include "command_options.hpp"
#include "launcher/records/constants.hpp"
#include "release_data.hpp"
#include "service_routes.hpp"
#include "ticket_store.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace moonvale;
using namespace moonvale::tools;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr std::uint64_t DEFAULT_TICKET_LIFETIME_SECONDS = 15 * 60;
constexpr std::size_t MAX_FAILED_SIGN_INS = 5;
constexpr std::chrono::seconds FAILED_SIGN_IN_WINDOW{60};
constexpr std::uint64_t MAX_TICKET_LIFETIME_SECONDS = 365ULL * 24 * 3600;

constexpr std::string_view SERVE_USAGE =
    "usage: moonvale-game-service --data DIR --cert PEM --key PEM --port N "
    "[--ticket-lifetime SECONDS] [--manifest FILE] [--ranges "
    "served|ignored|shifted|refused|capitalised|capped] "
    "[--cut-after BYTES[,BYTES...]] [--congestion NAME] [--host ADDRESS] [--replies-at-once N] "
    "[--connections N]";
constexpr std::string_view PUBLISH_USAGE =
    "usage: moonvale-game-service publish --data DIR --secret-key FILE --version V --launcher-build N "
    "--game FILE --launcher FILE [--platform NAME]";

void print_error(std::string_view line) {
    std::fprintf(stderr, "moonvale-game-service: %.*s\n", static_cast<int>(line.size()), line.data());
}

int usage_error(std::string_view reason, std::string_view usage) {
    std::fprintf(stderr, "moonvale-game-service: %.*s; %.*s\n", static_cast<int>(reason.size()),
                 reason.data(), static_cast<int>(usage.size()), usage.data());
    return EXIT_USAGE;
}

int publish(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 7> known{"--data", "--secret-key", "--version", "--launcher-build",
                                                    "--game", "--launcher",   "--platform"};
    auto options = CommandOptions::parse(arguments, known, 0);
    if (!options) {
        return usage_error(options.error(), PUBLISH_USAGE);
    }
    for (std::string_view name : std::span(known).first(6)) {
        if (auto present = options->required(name); !present) {
            return usage_error(present.error(), PUBLISH_USAGE);
        }
    }
    auto launcher_build = parse_positive("--launcher-build", *options->value("--launcher-build"));
    if (!launcher_build) {
        return usage_error(launcher_build.error(), PUBLISH_USAGE);
    }
    const PublishRequest request{.version = *options->value("--version"),
                                 .launcher_build = *launcher_build,
                                 .game = *options->value("--game"),
                                 .launcher = *options->value("--launcher"),
                                 .platform = options->value("--platform").value_or(std::string(PLATFORM)),
                                 .secret_key = *options->value("--secret-key")};
    auto revision = publish_release(*options->value("--data"), request);
    if (!revision) {
        print_error(revision.error());
        return EXIT_FAILED;
    }
    std::printf("published revision %llu\n", static_cast<unsigned long long>(*revision));
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
}

struct ServeSettings {
    std::filesystem::path data;
    std::string cert;
    std::string key;
    int port = 0;
    std::chrono::seconds ticket_lifetime{DEFAULT_TICKET_LIFETIME_SECONDS};
    std::optional<std::filesystem::path> manifest;
    RangeReplies ranges = RangeReplies::Served;
    std::vector<std::uint64_t> cuts;
    std::string congestion = "bbr";
    std::string host = "127.0.0.1";
    std::optional<std::size_t> replies_at_once = std::nullopt;
    std::optional<std::size_t> connections = std::nullopt;
};

// "N[,N...]": the body bytes after which the first file replies break off.
std::optional<std::vector<std::uint64_t>> parse_cuts(std::string_view text) {
    std::vector<std::uint64_t> cuts;
    for (;;) {
        const auto comma = text.find(',');
        auto cut = parse_decimal(text.substr(0, comma));
        if (!cut) {
            return std::nullopt;
        }
        cuts.push_back(*cut);
        if (comma == std::string_view::npos) {
            return cuts;
        }
        text.remove_prefix(comma + 1);
    }
}

ToolResult<ServeSettings> read_serve_settings(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 12> known{
        "--data",   "--cert",      "--key",        "--port", "--ticket-lifetime", "--manifest",
        "--ranges", "--cut-after", "--congestion", "--host", "--replies-at-once", "--connections"};
    auto options = CommandOptions::parse(arguments, known, 0);
    if (!options) {
        return tool_error(options.error());
    }
    for (std::string_view name : std::span(known).first(4)) {
        if (auto present = options->required(name); !present) {
            return tool_error(present.error());
        }
    }
    ServeSettings settings{.data = *options->value("--data"),
                           .cert = *options->value("--cert"),
                           .key = *options->value("--key"),
                           .port = 0,
                           .ticket_lifetime = std::chrono::seconds(DEFAULT_TICKET_LIFETIME_SECONDS),
                           .manifest = options->value("--manifest"),
                           .ranges = RangeReplies::Served,
                           .cuts = {}};
    auto port = parse_decimal(*options->value("--port"));
    if (!port || *port > 65535) {
        return tool_error("option '--port' needs a number from 0 to 65535");
    }
    settings.port = static_cast<int>(*port);
    if (auto lifetime_text = options->value("--ticket-lifetime")) {
        auto lifetime = parse_decimal(*lifetime_text);
        if (!lifetime || *lifetime > MAX_TICKET_LIFETIME_SECONDS) {
            return tool_error("option '--ticket-lifetime' needs a number of seconds from 0 to " +
                              std::to_string(MAX_TICKET_LIFETIME_SECONDS));
        }
        settings.ticket_lifetime = std::chrono::seconds(*lifetime);
    }
    if (auto ranges_text = options->value("--ranges")) {
        auto ranges = parse_range_replies(*ranges_text);
        if (!ranges) {
            return tool_error(
                "option '--ranges' needs one of served, ignored, shifted, refused, capitalised, capped");
        }
        settings.ranges = *ranges;
    }
    if (auto cuts_text = options->value("--cut-after")) {
        auto cuts = parse_cuts(*cuts_text);
        if (!cuts) {
            return tool_error("option '--cut-after' needs byte counts separated by commas");
        }
        settings.cuts = std::move(*cuts);
    }
    if (auto congestion = options->value("--congestion")) {
        // The kernel takes names of up to 15 characters.
        if (congestion->empty() || congestion->size() > 15) {
            return tool_error("option '--congestion' needs a congestion control name");
        }
        settings.congestion = *congestion;
    }
    if (auto host = options->value("--host")) {
        settings.host = *host;
    }
    for (const auto& [name, target] : {std::pair{"--replies-at-once", &settings.replies_at_once},
                                       std::pair{"--connections", &settings.connections}}) {
        if (auto text = options->value(name)) {
            auto count = parse_decimal(*text);
            if (!count || *count == 0 || *count > 64) {
                return tool_error(std::string("option '") + name + "' needs a number from 1 to 64");
            }
            *target = static_cast<std::size_t>(*count);
        }
    }
    return settings;
}

// SO_REUSEADDR only: a second service must not share a port that one holds.
// The congestion control set here is the one of every accepted connection;
// a name the kernel does not offer leaves the system's default.
void set_listen_socket_options(socket_t socket, const std::string& congestion) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, congestion.data(),
                       static_cast<socklen_t>(congestion.size()));
}

int serve(std::span<const std::string_view> arguments) {
    auto settings = read_serve_settings(arguments);
    if (!settings) {
        return usage_error(settings.error(), SERVE_USAGE);
    }
    std::error_code folder_error;
    std::filesystem::create_directories(settings->data, folder_error);
    if (folder_error) {
        print_error("cannot create '" + settings->data.string() + "': " + folder_error.message());
        return EXIT_FAILED;
    }
    auto accounts = AccountStore::open(settings->data / "accounts.json");
    if (!accounts) {
        print_error(accounts.error());
        return EXIT_FAILED;
    }
    TicketStore tickets(settings->ticket_lifetime);
    AttemptLimiter attempts(MAX_FAILED_SIGN_INS, FAILED_SIGN_IN_WINDOW);
    const ReleaseData releases(settings->data, settings->manifest);
    DownloadFaults faults(settings->ranges, settings->cuts, settings->replies_at_once);
    GameServiceState state{.accounts = **accounts,
                           .tickets = tickets,
                           .attempts = attempts,
                           .releases = releases,
                           .faults = faults};

    httplib::SSLServer server([&settings](SSL_CTX& context) {
        return SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1 &&
               SSL_CTX_use_certificate_chain_file(&context, settings->cert.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&context, settings->key.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&context) == 1;
    });
    if (!server.is_valid()) {
        print_error("cannot use the certificate '" + settings->cert + "' with the key '" + settings->key +
                    "'");
        return EXIT_FAILED;
    }
    server.set_socket_options([congestion = settings->congestion](socket_t socket) {
        set_listen_socket_options(socket, congestion);
    });
    // Replies go out as several writes (headers, then the body); without
    // this each small reply waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // A download asks for its parts on a few connections, one after the
    // other, as a release server would let it.
    server.set_keep_alive_max_count(1000);
    install_routes(server, state);
    if (const auto connections = settings->connections) {
        server.new_task_queue = [connections] { return new httplib::ThreadPool(*connections); };
    }

    const std::string host = settings->host;
    int port = settings->port;
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        print_error("cannot listen on " + host + ":" + std::to_string(settings->port));
        return EXIT_FAILED;
    }

    // SIGINT and SIGTERM are taken by one thread that stops the server; all
    // other threads (the server's workers included) have them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::atomic<bool> listening_ended{false};
    std::thread stopper([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        // stop() only takes effect once the server runs; repeat until it has.
        while (!listening_ended) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::printf("listening on %s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    const bool listened = server.listen_after_bind();
    listening_ended = true;
    // Wake the stopper if the server ended on its own.
    ::kill(::getpid(), SIGTERM);
    stopper.join();
    return listened ? 0 : EXIT_FAILED;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!arguments.empty() && arguments.front() == "publish") {
        return publish(std::span(arguments).subspan(1));
    }
    return serve(arguments);
}
