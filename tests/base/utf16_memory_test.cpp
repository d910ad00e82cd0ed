// The UTF-16 conversions carry the saved login to and from the Windows
// credential store: no block they hand back to the heap may still hold it.
// Runs in a program of its own that watches the heap (support/heap_watch).
#include "base/utf16.hpp"
#include "support/heap_watch.hpp"

#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

TEST(Utf16Memory, SecretIsOverwrittenInEveryBufferTheConversionsRelease) {
    // Letters of one, two and four UTF-8 bytes, so that sizes differ between
    // the forms.
    const std::string secret = "{\"password\":\"s\xC3\xA9same \xF0\x9F\x97\x9D open\"}";
    const auto units = utf16_from_utf8(secret);
    ASSERT_TRUE(units);
    std::string utf16le;
    for (const char16_t unit : *units) {
        utf16le.push_back(static_cast<char>(unit & 0xFF));
        utf16le.push_back(static_cast<char>(unit >> 8));
    }

    testing::HeapWatch watch({secret, utf16le});
    const auto blob = utf16le_bytes_from_utf8(secret);
    ASSERT_TRUE(blob);
    const auto text = utf8_from_utf16le_bytes(*blob);
    watch.stop();

    EXPECT_EQ(text, secret);
    EXPECT_EQ(watch.secrets_released(), 0u);
}

} // namespace
} // namespace moonvale
