/*
 * Maps each Message to its fixed English text by using the enum value as the index into one table.
 */
#include "launcher/records/message.hpp"

#include <array>

namespace moonvale {

namespace {

// The order must match the enum: UsernameTaken is 6 and picks the seventh entry. A surplus entry
// fails to compile, but a missing one compiles and leaves the last slot an empty view.
constexpr std::array<std::string_view, MESSAGE_COUNT> TEXTS = {
    "Enter your player name.",
    "Enter your game password.",
    "Use at least 8 characters for your password.",
    "Passwords do not match.",
    "Check your username and password.",
    "Check your name, case and password.",
    "Username taken. Choose another or log in.",
    "Too many attempts. Wait a minute.",
    "Sign-in service unavailable.",
    "Cannot reach the sign-in service.",
    "Saved login unavailable. Please sign in.",
    "Could not save login on this device.",
    "Could not remove the saved login.",
    "Saved login expired. Please sign in.",
    "Cannot reach the update service.",
    "Session expired. Sign in again.",
    "Release unavailable. Try again.",
    "Download interrupted. Try again.",
    "Release verification failed.",
    "Check permissions and free space.",
    "Could not start the update.",
    "Could not transfer the session.",
    "Session expired. Please log in.",
    "Signing in",
    "Creating account",
    "Logging out",
    "Checking for updates",
    "Verifying game files",
    "Downloading game",
    "Updating launcher",
    "Restarting launcher",
};

} // namespace

std::string_view text(Message message) {
    // Needs a declared enumerator, as the value is the index. The view refers to a literal, so
    // callers may keep it.
    return TEXTS[static_cast<std::size_t>(message)];
}

} // namespace moonvale
