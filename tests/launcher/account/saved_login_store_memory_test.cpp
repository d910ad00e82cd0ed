// What the saved login leaves in memory: the serialised login (the secret
// written to and read from the credential store) and the password read back
// from it must not survive in a block handed back to the heap. Runs in the
// program that watches the heap (support/heap_watch).
#include "launcher/account/saved_login_store.hpp"
#include "launcher/records/record_json.hpp"
#include "platform/credentials_memory.hpp"
#include "support/heap_watch.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

TEST(SavedLoginStoreMemory, SerialisedLoginIsOverwrittenBeforeItsMemoryIsReleased) {
    // Escaping makes the serialised form of the second password half again
    // as long as the password itself.
    for (const std::string password :
         {"correct horse battery staple", R"(q"w"e"r"t"y"u"i"o\p\a\s\d\f\g\h\j\k\l"z"x"c"v\b\n\m)"}) {
        SCOPED_TRACE(password);
        testing::TemporaryFolder folder;
        platform::MemoryCredentialStore credentials;
        auto store = open_saved_login_store(folder.path(), credentials);
        const Login login{"Ann_1", password};
        std::string serialised_password = R"("password":)";
        append_json_string(serialised_password, password);
        // Any piece of the password as it was read back: a reader that grows
        // its buffer gives up blocks holding its first bytes.
        const std::string read_back = password.substr(0, 12);

        testing::HeapWatch watch({serialised_password, read_back});
        const auto saved = store.save_login(login);
        const auto loaded = store.load_saved_login();
        watch.stop();

        ASSERT_EQ(saved, Result<void>());
        ASSERT_EQ(loaded, Result<std::optional<Login>>(login));
        EXPECT_EQ(watch.secrets_released(), 0u);
    }
}

} // namespace
} // namespace moonvale
