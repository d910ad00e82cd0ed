#include "launcher/app/forget_saved_login.hpp"

#include "launcher/account/saved_login_store.hpp"

#include <system_error>

namespace moonvale {

Result<void> forget_saved_login(const std::function<Result<std::filesystem::path>()>& install_directory,
                                platform::CredentialStore& credentials) {
    auto directory = install_directory();
    if (!directory) {
        return fail(directory.error());
    }
    // Made where no launcher ever ran, so that "off" can be written: a
    // failed marker write would count as a failed clearing.
    std::error_code error;
    std::filesystem::create_directories(*directory, error);
    if (error) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    return open_saved_login_store(*directory, credentials).clear_saved_login(ForgetPreference::Yes);
}

} // namespace moonvale
