// Arial and Arial Bold come from fontconfig's matches on Linux, read whole
// by the system resources.
#include "platform/gl/system_fonts.hpp"
#include "platform/gl/system_resources.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace moonvale::platform {
namespace {

TEST(SystemResourcesTest, ArialIsLookedUpThroughFontconfig) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf")) {
        GTEST_SKIP() << "fonts-liberation is not installed";
    }
    const auto regular = find_system_font("arial.ttf");
    const auto bold = find_system_font("arialbd.ttf");
    ASSERT_TRUE(regular.has_value());
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(regular->filename(), "LiberationSans-Regular.ttf");
    EXPECT_EQ(bold->filename(), "LiberationSans-Bold.ttf");

    const auto bytes = make_system_resources()->read_system_font("arial.ttf");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), std::filesystem::file_size(*regular));
}

} // namespace
} // namespace moonvale::platform
