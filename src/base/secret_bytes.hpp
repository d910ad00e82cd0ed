#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace moonvale {

// Overwrites every byte of the string's buffer, up to its capacity, with
// zeros (in a way the optimiser may not drop) and then empties it. Use it on
// passwords, tickets and the buffers built from them before they are
// released or reused: clear() and a move leave the old bytes in place.
void wipe_secret(std::string& text) noexcept;
void wipe_secret(std::vector<char>& bytes) noexcept;

// Shortens the text to `size` bytes (no-op when it is not longer) and
// overwrites the bytes it drops, up to the buffer's capacity.
void wipe_secret_from(std::string& text, std::size_t size) noexcept;

// Makes room for at least `capacity` bytes so that the text can grow that
// far without moving: the old buffer, when one is given up, is overwritten
// before it is released.
void reserve_secret(std::string& text, std::size_t capacity);

// A std::string holding a secret, wiped when it is destroyed.
class SecretString {
  public:
    SecretString() = default;
    explicit SecretString(std::string text) noexcept : m_text(std::move(text)) {}
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    ~SecretString() { wipe_secret(m_text); }

    [[nodiscard]] std::string& text() noexcept { return m_text; }
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }

  private:
    std::string m_text;
};

} // namespace moonvale
