#pragma once

#include "base/secret_bytes.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace moonvale::platform {

using ClipboardClock = std::chrono::steady_clock;

// Reads the system clipboard's text for a paste into a text field and
// appends at most `limit` bytes of it to `text`, as UTF-8 (a longer text is
// cut; the cut may split a character, which the caller's strict decoding
// drops). Leaves `text` as it was when the clipboard holds no text or its
// owner does not answer in time. `deadline` bounds the whole read, taking
// the rest of a long transfer off the owner and the clean-up of what the
// read left in the system's buffers included (on Windows an owner that
// never renders its text can hold the call longer). The text may be a
// password: every buffer the read fills on its way is overwritten before it
// is released, and `text` wipes itself. Nothing is ever written to the
// clipboard. Blocks; any thread, one read per thread at a time.
void read_clipboard_text(SecretString& text, std::size_t limit, ClipboardClock::time_point deadline);

// One paste's read of the clipboard, on a thread of its own, so that a slow
// or absent owner never holds up a frame. Main thread; the object never
// waits for its thread.
class ClipboardRead {
  public:
    // How long one read may take in all.
    static constexpr std::chrono::seconds TIME_LIMIT{2};

    // Starts reading at most `limit` bytes of the clipboard's text; `ended`,
    // when given, is called on the read's thread once the read has ended.
    explicit ClipboardRead(std::size_t limit, std::function<void()> ended = {});
    ClipboardRead(ClipboardRead&&) noexcept = default;
    ClipboardRead& operator=(ClipboardRead&&) noexcept = default;
    // Gives the read up when it has not ended: a text it still gets is
    // wiped by its thread, never handed over.
    ~ClipboardRead() = default;

    // True once the read has ended; text() then holds what it read (empty
    // when it got nothing). Never blocks.
    [[nodiscard]] bool ended() const;
    // True when the read has run well past its deadline without ending:
    // the system holds it (an owner that never renders), and the caller
    // gives it up.
    [[nodiscard]] bool overdue() const;
    // The text read; only after ended().
    [[nodiscard]] SecretString& text();

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace moonvale::platform
