#pragma once

// What a desktop adds to the tests' bare X server: a clipboard owner that
// serves a text, as another program does after "copy", and a window
// manager, without which no window can be minimised.

#include "support/child_process.hpp"

#include <chrono>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>

namespace moonvale::testing {

// Serves the text as the CLIPBOARD selection (xclip, as UTF-8) until it is
// destroyed.
class ClipboardOwner {
  public:
    explicit ClipboardOwner(std::string text)
        : m_text(text),
          m_xclip("xclip", {"-quiet", "-selection", "clipboard", "-i"}, {.input = std::move(text)}) {}
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
    ~ClipboardOwner() { resume(); }

    // Stops xclip (SIGSTOP): it keeps the clipboard and answers nobody, as a
    // program that hangs does, until resume() lets it go on (SIGCONT) and it
    // answers what it was asked meanwhile.
    void stop() { ::kill(static_cast<pid_t>(m_xclip.pid()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(m_xclip.pid()), SIGCONT); }

    // Hands xclip its input and polls (bounded) until the clipboard gives
    // back exactly the text.
    [[nodiscard]] bool serving() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The input reaches xclip while its end is awaited.
            (void)m_xclip.wait(std::chrono::milliseconds(50));
            try {
                if (run_to_end("xclip", {"-o", "-selection", "clipboard"}) == m_text) {
                    return true;
                }
            } catch (const std::runtime_error&) {
                // no owner yet
            }
        }
        return false;
    }

  private:
    std::string m_text;
    ChildProcess m_xclip;
};

// Openbox managing the display's windows until it is destroyed (it then
// hands them back, mapped).
class WindowManager {
  public:
    WindowManager() : m_openbox("openbox", {"--sm-disable"}) {}

    // Polls (bounded) until the manager has announced itself on the root window.
    [[nodiscard]] bool running() const {
        for (int attempt = 0; attempt < 200; ++attempt) {
            try {
                if (run_to_end("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                    std::string::npos) {
                    return true;
                }
            } catch (const std::runtime_error&) {
                // not yet
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    ChildProcess m_openbox;
};

} // namespace moonvale::testing
