#pragma once

// Watches what one thread does with the heap: how much it holds at the
// worst moment, and whether a block it hands back still holds a secret.
// Linking this piece replaces the program's global operator new and delete,
// so it belongs only in test programs of their own. Under AddressSanitizer
// it also sees every block released through free(), by whatever code;
// otherwise only the blocks of operator delete.

#include <cstddef>
#include <string_view>
#include <vector>

namespace moonvale::testing {

// Watches the heap of the thread that made it, for its lifetime or until
// stop(). Blocks of other threads are not watched.
class HeapWatch {
  public:
    // The secrets are looked for in every block the thread releases.
    explicit HeapWatch(std::vector<std::string_view> secrets = {});
    ~HeapWatch();
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    // Bytes allocated and still held at the worst moment so far.
    [[nodiscard]] std::size_t peak() const { return m_peak; }
    // How many released blocks held one of the secrets.
    [[nodiscard]] std::size_t secrets_released() const { return m_secrets_released; }
    void stop() { m_active = false; }

    // Whether blocks that libraries release through free() are watched too.
    [[nodiscard]] static bool sees_every_release();

    // The replaced operator new and delete report here.
    void allocated(void* block);
    void released(void* block);
    void look_for_secrets(std::string_view bytes);
    [[nodiscard]] bool active() const { return m_active; }

  private:
    bool m_active = false;
    std::size_t m_live = 0;
    std::size_t m_peak = 0;
    std::vector<std::string_view> m_secrets;
    std::size_t m_secrets_released = 0;
};

} // namespace moonvale::testing
