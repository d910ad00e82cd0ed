// The launcher's "--forget-saved-login" as an uninstaller runs it, against a
// real Secret Service (gnome-keyring in a private D-Bus session set up by
// with-keyring.sh), or against a bus that has none.
#include "launcher/account/saved_login_store.hpp"
#include "platform/credentials_secret_service.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

namespace moonvale {
namespace {

using namespace std::chrono_literals;

constexpr int EXIT_SAVED_LOGIN_NOT_REMOVED = 3;

// A saved login of a player in a local data folder of the test's own, which
// the launcher started by the test takes as its LOCALAPPDATA.
struct SavedLoginWorld {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment local_app_data{"LOCALAPPDATA", folder.path().string()};
    std::filesystem::path install = folder.path() / "Moonvale Duels" / "installed" / "windows-x64";
    std::unique_ptr<platform::CredentialStore> credentials = platform::make_system_credential_store();

    [[nodiscard]] std::optional<int> run_launcher() {
        testing::ChildProcess launcher(MOONVALE_LAUNCHER_PATH, {"--forget-saved-login"});
        return launcher.wait(60s);
    }
    [[nodiscard]] std::string marker() const { return testing::read_whole_file(install / MARKER_FILE_NAME); }
};

TEST(ForgetSavedLoginMode, ClearsTheKeyringEntryAndTheMarker) {
    SavedLoginWorld world;
    std::filesystem::create_directories(world.install);
    auto store = open_saved_login_store(world.install, *world.credentials);
    ASSERT_EQ(store.save_login(Login{"Ann_1", "pass word"}), Result<void>());
    ASSERT_TRUE(world.credentials->read(CREDENTIAL_SERVICE, CREDENTIAL_USER).has_value());

    // No display: a launcher that opened its window would end with 1.
    EXPECT_EQ(world.run_launcher(), 0);
    EXPECT_EQ(world.credentials->read(CREDENTIAL_SERVICE, CREDENTIAL_USER),
              std::unexpected(platform::CredentialError::NoEntry));
    EXPECT_EQ(world.marker(), "off");
    EXPECT_FALSE(store.has_saved_login());

    // Once more with nothing left to remove.
    EXPECT_EQ(world.run_launcher(), 0);
}

// Run on a bus without a Secret Service: the entry cannot be deleted, and
// the status says so.
TEST(ForgetSavedLoginMode, TellsWhenTheCredentialStoreFails) {
    SavedLoginWorld world;
    EXPECT_EQ(world.run_launcher(), EXIT_SAVED_LOGIN_NOT_REMOVED);
}

} // namespace
} // namespace moonvale
