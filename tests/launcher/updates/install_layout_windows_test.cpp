// The install folder under a LOCALAPPDATA with letters outside ASCII, as a
// player named "Zoë Ångström" has it: the path keeps them, and files are
// written into it and read back under the same name.
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/install_layout.hpp"
#include "support/file_text.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

namespace moonvale {
namespace {

TEST(WindowsInstallLayout, NonAsciiUserFolderHoldsTheInstall) {
    testing::TemporaryFolder folder;
    const std::filesystem::path local = folder.path() / L"Zo\u00EB \u00C5ngstr\u00F6m" / "AppData" / "Local";
    const std::u8string local_text = local.u8string();
    const testing::ScopedEnvironment set("LOCALAPPDATA", std::string(local_text.begin(), local_text.end()));
    const auto directory = install_directory();
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(*directory, local / "Moonvale Duels" / "installed" / "windows-x64");
    EXPECT_FALSE(std::filesystem::exists(*directory)) << "nothing is created";

    std::filesystem::create_directories(*directory);
    const std::string content = "{\"revision\":1}";
    ASSERT_TRUE(write_file_atomically(
                    *directory / "1.json",
                    std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))
                    .has_value());
    EXPECT_EQ(testing::read_whole_file(local / L"Moonvale Duels\\installed\\windows-x64\\1.json"), content);
}

TEST(WindowsInstallLayout, NoLocalAppDataIsAFailure) {
    const testing::ScopedEnvironment unset("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(install_directory(), std::unexpected(Message::CheckPermissionsAndFreeSpace));
}

} // namespace
} // namespace moonvale
