#include "platform/kept_file.hpp"

#include <utility>

namespace moonvale::platform {

// Moving and ending are the same on every system; close() is each system's.

KeptFile::KeptFile(KeptFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, NO_HANDLE)), m_path(std::move(other.m_path)) {}

KeptFile& KeptFile::operator=(KeptFile&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, NO_HANDLE);
        m_path = std::move(other.m_path);
    }
    return *this;
}

KeptFile::~KeptFile() {
    close();
}

} // namespace moonvale::platform
