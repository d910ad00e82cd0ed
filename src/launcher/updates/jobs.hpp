#pragma once

#include "launcher/account/records.hpp"
#include "launcher/records/message.hpp"
#include "launcher/updates/release.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

namespace moonvale {

using MonotonicClock = std::chrono::steady_clock;

enum class RememberChoice { Forget, Save, Keep };

namespace job {
struct SignIn {
    Login login;
    bool register_account = false;
    RememberChoice remember = RememberChoice::Keep;
};
struct ResumeSaved {};
struct SignOut {};
struct ResumeTicket {
    GameTicket ticket;
};
} // namespace job

// What the frame loop asks a worker to do.
using WorkerJob = std::variant<job::SignIn, job::ResumeSaved, job::SignOut, job::ResumeTicket>;

// The record of a successful run: the session, the installed release's
// version and the game executable that PLAY starts.
struct ReadyToPlay {
    GameTicket ticket;
    std::string version;
    std::filesystem::path game_path;
    Artifact game;
    MonotonicClock::time_point started_at;
};

namespace event {
struct Status {
    Message text;
    float progress = 0.0f;
    friend bool operator==(const Status&, const Status&) = default;
};
struct PlayerName {
    std::string name;
    friend bool operator==(const PlayerName&, const PlayerName&) = default;
};
struct Notice {
    Message message;
    friend bool operator==(const Notice&, const Notice&) = default;
};
struct Failed {
    Message message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
};
struct Exit {
    friend bool operator==(const Exit&, const Exit&) = default;
};
struct Ready {
    ReadyToPlay record;
};
} // namespace event

// The messages of a job: Status, PlayerName and Notice while it runs, then
// exactly one final message (Failed, SignedOut, Exit or Ready).
using JobEvent = std::variant<event::Status, event::PlayerName, event::Notice, event::Failed,
                              event::SignedOut, event::Exit, event::Ready>;

[[nodiscard]] inline bool is_final(const JobEvent& e) {
    return !std::holds_alternative<event::Status>(e) && !std::holds_alternative<event::PlayerName>(e) &&
           !std::holds_alternative<event::Notice>(e);
}

// Where a job sends its events. Never blocks; returns false when nobody
// receives any more (the job goes on regardless).
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual bool send(JobEvent event) = 0;
};

} // namespace moonvale
