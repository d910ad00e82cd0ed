#include "platform/held_file.hpp"

#include <utility>

namespace moonvale::platform {

// Moving, ending, renaming and removing are the same on every system; the
// opening and the steps on the open file are each system's.

HeldFile::HeldFile(HeldFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, NO_HANDLE)), m_path(std::move(other.m_path)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_handle = std::exchange(other.m_handle, NO_HANDLE);
        m_path = std::move(other.m_path);
    }
    return *this;
}

HeldFile::~HeldFile() {
    (void)close();
}

std::error_code HeldFile::rename_to(const std::filesystem::path& target) {
    if (const std::error_code error = rename_open_file(target)) {
        return error;
    }
    m_path = target;
    return {};
}

std::error_code HeldFile::remove() {
    const std::error_code result = m_handle != NO_HANDLE ? delete_open_file() : std::error_code();
    (void)close();
    return result;
}

std::error_code HeldFile::close() {
    return m_handle == NO_HANDLE ? std::error_code() : close_handle(std::exchange(m_handle, NO_HANDLE));
}

} // namespace moonvale::platform
