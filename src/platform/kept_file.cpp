#include "platform/kept_file.hpp"

namespace moonvale::platform {

// Opening, renaming and removing are those of every held file; reading and
// writing are each system's.

std::expected<KeptFile, std::error_code> KeptFile::open(const std::filesystem::path& path) {
    auto file = HeldFile::open(path, HeldFile::Opening::OpenOrCreate);
    if (!file) {
        return std::unexpected(file.error());
    }
    return KeptFile(std::move(*file));
}

std::error_code KeptFile::rename_to(const std::filesystem::path& target) {
    return m_file.rename_to(target);
}

std::error_code KeptFile::remove() {
    return m_file.remove();
}

} // namespace moonvale::platform
