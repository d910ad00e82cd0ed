#include "launcher/updates/install_layout.hpp"

#include "launcher/common/constants.hpp"
#include "platform/user_folders.hpp"

namespace moonvale {

Result<std::filesystem::path> install_directory() {
    auto base = platform::local_app_data_folder();
    if (!base) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    return *base / "Moonvale Duels" / "installed" / PLATFORM;
}

} // namespace moonvale
