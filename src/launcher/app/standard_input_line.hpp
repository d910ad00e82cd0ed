#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>

namespace moonvale {

// The one line of standard input that the modes handing over a record wait
// for. The read runs on a detached thread of its own, so that the frame loop
// keeps drawing, and Escape and the close control keep working, however
// long the input stays silent. No time limit applies. Main thread only.
class StandardInputLine {
  public:
    using Reader = std::function<std::string(std::size_t limit)>;

    // Starts `reader` with `limit` on a new thread. The reader, and whatever
    // it captures, must stay usable until it returns, which may be after the
    // frame loop has ended. When no thread can be started the read counts as
    // done with nothing read. `done`, when given, is called on the reading
    // thread once the line can be taken.
    StandardInputLine(Reader reader, std::size_t limit, std::function<void()> done = {});

    // The bytes read, once the reader has returned; nullopt while it still
    // waits. After it has returned the line once, this returns nullopt.
    [[nodiscard]] std::optional<std::string> take();

  private:
    std::future<std::string> m_line;
    std::optional<std::string> m_not_started;
};

} // namespace moonvale
