/*
 * Runs forget_saved_login inside the test process against an in-memory credential store and a
 * temporary folder, so the returned result, the stored entry and the marker file can be compared
 * after a run. A test first puts the store and the folder into a starting state, calls forget()
 * and then reads both back. The failure cases check the reported message and also that the saved
 * entry is still there.
 */
#include "launcher/account/saved_login_store.hpp"
#include "launcher/app/forget_saved_login.hpp"
#include "platform/credentials_memory.hpp"
#include "support/file_text.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace moonvale {
namespace {

using platform::MemoryCredentialStore;

// The install path is only computed here; a test that wants the folder to exist creates it.
// Members are initialised in declaration order, so root has to stay above install, whose
// initialiser calls root.path().
struct ForgetWorld {
    testing::TemporaryFolder root;
    std::filesystem::path install = root.path() / "Moonvale Duels" / "installed" / "windows-x64";
    MemoryCredentialStore credentials;

    [[nodiscard]] Result<void> forget() {
        // The folder goes in as a callable that returns a Result, which lets the last test stand
        // in a lambda whose lookup fails.
        return forget_saved_login([this] { return Result<std::filesystem::path>(install); }, credentials);
    }
    [[nodiscard]] std::optional<std::string> secret() const {
        return credentials.secret(CREDENTIAL_SERVICE, CREDENTIAL_USER);
    }
};

// Whatever the marker said, and also where no launcher ever made the
// folder: afterwards nothing is saved and the checkbox starts unticked.
TEST(ForgetSavedLogin, LeavesNoLoginAndThePreferenceOff) {
    // With nullopt neither the folder nor the marker exists, so the run itself has to create both
    // for the final read to give "off". The last value differs from "on" only by its newline.
    const std::optional<std::string_view> markers[] = {std::nullopt, "on", "signed-out", "off", "on\n"};
    for (const auto& marker : markers) {
        SCOPED_TRACE(marker ? std::string(*marker) : "no marker");
        ForgetWorld world;
        world.credentials.put(CREDENTIAL_SERVICE, CREDENTIAL_USER,
                              R"({"username":"Ann_1","password":"pass word"})");
        if (marker) {
            std::filesystem::create_directories(world.install);
            testing::write_whole_file(world.install / MARKER_FILE_NAME, *marker);
        }
        EXPECT_EQ(world.forget(), Result<void>());
        EXPECT_EQ(world.secret(), std::nullopt);
        EXPECT_EQ(testing::read_whole_file(world.install / MARKER_FILE_NAME), "off");
    }
}

TEST(ForgetSavedLogin, NothingSavedIsDone) {
    ForgetWorld world;
    EXPECT_EQ(world.forget(), Result<void>());
    EXPECT_EQ(world.credentials.size(), 0u);
}

TEST(ForgetSavedLogin, ReportsWhatCouldNotBeDone) {
    ForgetWorld refused;
    refused.credentials.put(CREDENTIAL_SERVICE, CREDENTIAL_USER, "kept");
    refused.credentials.fail(MemoryCredentialStore::Operation::Remove);
    EXPECT_EQ(refused.forget(), Result<void>(fail(Message::CouldNotRemoveSavedLogin)));
    EXPECT_EQ(refused.secret(), "kept");

    // A file where the install folder's parent should be: as in a job, the
    // folder's failure comes first and nothing is touched.
    ForgetWorld blocked;
    testing::write_whole_file(blocked.root.path() / "Moonvale Duels", "a file");
    blocked.credentials.put(CREDENTIAL_SERVICE, CREDENTIAL_USER, "kept");
    EXPECT_EQ(blocked.forget(), Result<void>(fail(Message::CheckPermissionsAndFreeSpace)));
    EXPECT_EQ(blocked.secret(), "kept");

    MemoryCredentialStore credentials;
    EXPECT_EQ(forget_saved_login(
                  [] { return Result<std::filesystem::path>(fail(Message::CheckPermissionsAndFreeSpace)); },
                  credentials),
              Result<void>(fail(Message::CheckPermissionsAndFreeSpace)));
    // A count of zero shows that the folder is resolved before the store is asked to remove the
    // entry.
    EXPECT_EQ(credentials.calls(MemoryCredentialStore::Operation::Remove), 0u);
}

} // namespace
} // namespace moonvale
