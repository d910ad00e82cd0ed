#include "launcher/app/forget_saved_login.hpp"

#include "launcher/account/saved_login_store.hpp"
#include "launcher/updates/install_layout.hpp"

namespace moonvale {

Result<void> forget_saved_login(const std::function<Result<std::filesystem::path>()>& install_directory,
                                platform::CredentialStore& credentials) {
    // Made where no launcher ever ran, so that "off" can be written: a
    // failed marker write would count as a failed clearing.
    auto directory = created_install_directory(install_directory);
    if (!directory) {
        return fail(directory.error());
    }
    return open_saved_login_store(*directory, credentials).clear_saved_login(ForgetPreference::Yes);
}

} // namespace moonvale
