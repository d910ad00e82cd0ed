// Runs one ResumeTicket job in a process of its own and prints its events
// and final result, one per line, so a test can run several launchers on one
// install folder at the same time.
//
//   pipeline-runner INSTALL_DIR BASE_URL CA_FILE PUBLIC_KEY_HEX USER TICKET [--raced REPORT MEETING]
//
// With --raced, two runners meet at the start of each program they start
// (the newer launcher at a self-update; the game, which they then start as
// PLAY does when the job ends ready): each, between the program's check and
// its start, waits for the other to come as far, puts its identical copy
// over the program's name (as a download finishing at that moment does),
// and waits for the other's copy to be in place before it starts. Each held
// file has then been replaced after its check, and nothing replaces the
// name afterwards. MEETING is a folder both runners share; the stand-in
// started writes its report to REPORT, whose name also names the runner in
// MEETING. The outcome of PLAY follows on a line of its own: "Played", or
// the failure.

#include "launcher/updates/game_launch.hpp"
#include "launcher/updates/session_pipeline.hpp"
#include "platform/credentials_memory.hpp"
#include "support/event_text.hpp"
#include "support/swapping_starter.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace {

using namespace moonvale;

// At its first start, leaves a mark named after this runner in the folder
// and waits (at most a minute) until the other runner has left one too;
// then hands the start on.
class MeetingStarter final : public platform::ProcessStarter {
  public:
    MeetingStarter(platform::ProcessStarter& next, std::filesystem::path folder, std::string name)
        : m_next(next), m_folder(std::move(folder)), m_name(std::move(name)) {}

    platform::StartOutcome start_with_input(const platform::ExecutableFile& program,
                                            std::span<const std::string> arguments,
                                            std::string_view input) override {
        meet();
        return m_next.start_with_input(program, arguments, input);
    }
    bool start_inheriting(const platform::ExecutableFile& program,
                          std::span<const std::string> arguments) override {
        meet();
        return m_next.start_inheriting(program, arguments);
    }

  private:
    void meet() {
        if (m_met) {
            return;
        }
        m_met = true;
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / m_name) << m_name;
        for (int attempt = 0; attempt < 6000; ++attempt) {
            const auto entries = std::distance(std::filesystem::directory_iterator(m_folder),
                                               std::filesystem::directory_iterator());
            if (entries >= 2) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    platform::ProcessStarter& m_next;
    std::filesystem::path m_folder;
    std::string m_name;
    bool m_met = false;
};

// Starts programs as two racing launchers do (see above), meeting in the
// folder's subfolder `stage`.
class RacingStarter final : public platform::ProcessStarter {
  public:
    RacingStarter(const std::filesystem::path& meeting, const std::string& stage, const std::string& name)
        : m_copies_in_place(platform::system_process_starter(), meeting / (stage + "-copied"), name),
          m_copying(m_copies_in_place, 1), m_arrived(m_copying, meeting / (stage + "-arrived"), name) {}

    platform::StartOutcome start_with_input(const platform::ExecutableFile& program,
                                            std::span<const std::string> arguments,
                                            std::string_view input) override {
        return m_arrived.start_with_input(program, arguments, input);
    }
    bool start_inheriting(const platform::ExecutableFile& program,
                          std::span<const std::string> arguments) override {
        return m_arrived.start_inheriting(program, arguments);
    }

  private:
    MeetingStarter m_copies_in_place;
    testing::CopyingOverStarter m_copying;
    MeetingStarter m_arrived;
};

} // namespace

int main(int argc, char** argv) {
    const bool raced = argc == 10 && std::string_view(argv[7]) == "--raced";
    if (argc != 7 && !raced) {
        std::fputs("usage: pipeline-runner INSTALL_DIR BASE_URL CA_FILE PUBLIC_KEY_HEX USER TICKET [--raced "
                   "REPORT MEETING]\n",
                   stderr);
        return 2;
    }
    if (raced) {
        ::setenv("MOONVALE_STUB_REPORT", argv[8], 1);
    }
    const std::string key_hex = argv[4];
    if (key_hex.size() != 64) {
        return 2;
    }
    Ed25519PublicKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoul(key_hex.substr(2 * i, 2), nullptr, 16));
    }
    platform::MemoryCredentialStore credentials;
    PipelineContext context;
    context.install_directory = [folder = std::filesystem::path(argv[1])]() -> Result<std::filesystem::path> {
        return folder;
    };
    context.credentials = &credentials;
    context.service.base_url = argv[2];
    std::ifstream ca(argv[3], std::ios::binary);
    std::ostringstream ca_pem;
    ca_pem << ca.rdbuf();
    context.service.ca_pem = ca_pem.str();
    context.release_key = key;
    const std::filesystem::path meeting = raced ? argv[9] : "";
    const std::string name = raced ? std::filesystem::path(argv[8]).filename().string() : "";
    RacingStarter racing(meeting, "update", name);
    context.processes =
        raced ? static_cast<platform::ProcessStarter*>(&racing) : &platform::system_process_starter();

    struct PrintingSink final : EventSink {
        bool send(JobEvent event) override {
            std::printf("%s\n", testing::describe(event).c_str());
            return true;
        }
    } sink;
    auto result = run_session_pipeline(job::ResumeTicket{{argv[5], argv[6]}}, sink, context);
    std::printf("%s\n",
                testing::describe(result ? *result : JobEvent(event::Failed{result.error()})).c_str());
    if (raced && result && std::holds_alternative<event::Ready>(*result)) {
        const ReadyToPlay& ready = std::get<event::Ready>(*result).record;
        RacingStarter racing_play(meeting, "play", name);
        const std::array<std::string, 2> arguments{"--multiplayer", "--ticket-stdin"};
        const Result<void> played =
            start_artifact_with_ticket(racing_play, ready.game, ready.game_path, arguments, ready.ticket);
        std::printf("%s\n",
                    played ? "Played" : testing::describe(JobEvent(event::Failed{played.error()})).c_str());
    }
    return 0;
}
