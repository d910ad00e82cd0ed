#include "platform/free_space.hpp"

#include <windows.h>

namespace moonvale::platform {

std::optional<std::uint64_t> free_space(const std::filesystem::path& folder) {
    ULARGE_INTEGER available{};
    // The first figure honours per-user disk quotas, unlike the total free.
    if (GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

} // namespace moonvale::platform
