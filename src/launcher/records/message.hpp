#pragma once

#include <cstdint>
#include <string_view>

namespace moonvale {

// One of the program's fixed user-facing texts: every failure message and
// every status text the launcher can show. A Message can only name one of
// these texts; no text is ever built at run time.
enum class Message : std::uint8_t {
    // Form checks.
    EnterPlayerName,
    EnterGamePassword,
    UseAtLeastEightCharacters,
    PasswordsDoNotMatch,
    // Sign-in and account creation.
    CheckUsernameAndPassword,
    CheckNameCaseAndPassword,
    UsernameTaken,
    TooManyAttempts,
    SignInServiceUnavailable,
    CannotReachSignInService,
    // Saved login.
    SavedLoginUnavailable,
    CouldNotSaveLogin,
    CouldNotRemoveSavedLogin,
    SavedLoginExpired,
    // Updates and downloads.
    CannotReachUpdateService,
    SessionExpiredSignInAgain,
    ReleaseUnavailable,
    DownloadInterrupted,
    ReleaseVerificationFailed,
    CheckPermissionsAndFreeSpace,
    // Starting programs.
    CouldNotStartUpdate,
    CouldNotTransferSession,
    SessionExpiredPleaseLogIn,
    // Status texts shown while a job runs.
    SigningIn,
    CreatingAccount,
    LoggingOut,
    CheckingForUpdates,
    VerifyingGameFiles,
    DownloadingGame,
    UpdatingLauncher,
    RestartingLauncher,
};

inline constexpr std::size_t MESSAGE_COUNT = static_cast<std::size_t>(Message::RestartingLauncher) + 1;

// The exact text of a message, as the player sees it.
[[nodiscard]] std::string_view text(Message message);

} // namespace moonvale
