#include "platform/file_lock.hpp"

#include <utility>

namespace moonvale::platform {

// Moving and ending are the same on every system; release() is each system's.

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, NO_HANDLE)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, NO_HANDLE);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

} // namespace moonvale::platform
