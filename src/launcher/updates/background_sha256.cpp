#include "launcher/updates/background_sha256.hpp"

#include <span>

namespace moonvale {

BackgroundSha256::BackgroundSha256(const std::uint8_t* buffer)
    : m_buffer(buffer), m_thread([this] { run(); }) {}

BackgroundSha256::~BackgroundSha256() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void BackgroundSha256::grown(std::size_t total) {
    {
        std::lock_guard lock(m_mutex);
        m_available = total;
    }
    m_changed.notify_one();
}

std::optional<Sha256Digest> BackgroundSha256::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_one();
    m_thread.join();
    if (!m_ok) {
        return std::nullopt;
    }
    return m_stream.finish();
}

void BackgroundSha256::run() {
    std::size_t hashed = 0;
    for (;;) {
        std::size_t available = 0;
        bool closed = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_available > hashed || m_closed; });
            available = m_available;
            closed = m_closed;
        }
        if (available > hashed) {
            if (!m_stream.update(std::span(m_buffer + hashed, available - hashed))) {
                std::lock_guard lock(m_mutex);
                m_ok = false;
                return;
            }
            hashed = available;
            continue;
        }
        if (closed) {
            return;
        }
    }
}

} // namespace moonvale
