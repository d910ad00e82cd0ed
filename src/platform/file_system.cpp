#include "platform/file_system.hpp"

#include <utility>

namespace moonvale::platform {

// A new file is a held file made by create-new; writing it is each system's.

std::expected<NewFile, std::error_code> NewFile::create(const std::filesystem::path& path) {
    auto file = HeldFile::open(path, HeldFile::Opening::CreateNew);
    if (!file) {
        return std::unexpected(file.error());
    }
    return NewFile(std::move(*file));
}

std::error_code NewFile::rename_to(const std::filesystem::path& target) {
    return m_file.rename_to(target);
}

std::error_code NewFile::remove() {
    return m_file.remove();
}

std::error_code NewFile::close() {
    return m_file.close();
}

// The rest of the listing (its state, open, next and the destructor) is the
// system's part, in the _posix and _windows files.

FolderListing::FolderListing(FolderListing&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
    if (this != &other) {
        std::swap(m_state, other.m_state);
    }
    return *this;
}

} // namespace moonvale::platform
