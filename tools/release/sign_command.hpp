#pragma once

#include "release_patches.hpp"

#include <span>
#include <string_view>

namespace moonvale::tools {

inline constexpr std::string_view SIGN_USAGE =
    "usage: moonvale-release sign --secret-key FILE --version TEXT --revision N --launcher-build N "
    "--game FILE --launcher FILE [--platform NAME] [--out FILE] "
    "[--earlier-games FILE[,FILE...]] [--earlier-launchers FILE[,FILE...]] [--patch-folder DIR]";

// `moonvale-release sign` on the arguments after the command's name: writes
// the signed manifest to --out or standard output, and the patches `maker`
// makes from the earlier files into --patch-folder before it. A patch that
// the launcher's reader does not turn back into the new file is left out
// with a line on standard error. Returns the exit status: 0, EXIT_FAILED
// with one line on standard error (a fault of the maker included, and then
// nothing is written), or EXIT_USAGE.
[[nodiscard]] int sign_command(std::span<const std::string_view> arguments, const PatchMaker& maker);

} // namespace moonvale::tools
