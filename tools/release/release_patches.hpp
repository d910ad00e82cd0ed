#pragma once

#include "artifact_input.hpp"
#include "launcher/updates/release.hpp"
#include "patch_maker.hpp"
#include "signing_key.hpp"
#include "tool_result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace moonvale::tools {

// How many earlier releases a new file gets patches from: a player who
// skipped a few updates still downloads only a patch.
inline constexpr std::size_t PATCH_BASES = 4;

// A patch made for a release: its entry in the manifest and its bytes.
// `age` counts releases back from the new one (1: the release before it).
struct MadePatch {
    Patch patch;
    std::string bytes;
    std::size_t age = 0;
};

// The earlier file of a release `age` releases back, read when it is needed
// (nullopt when it can no longer be read: that base is left out).
using PatchBase = std::function<std::optional<ArtifactFile>()>;

// Makes the patch from an old file to a new one: make_binary_patch, or a
// stand-in that tests give.
using PatchMaker = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> old_file,
                                                           std::span<const std::uint8_t> new_file)>;

// Receives one line for standard error about a patch that was left out.
using PatchNote = std::function<void(const std::string& line)>;

// Whether the launcher's reader (apply_binary_patch) makes new_file from
// old_file and the patch.
[[nodiscard]] bool patch_gives_back(std::span<const std::uint8_t> old_file,
                                    std::span<const std::uint8_t> patch,
                                    std::span<const std::uint8_t> new_file);

// Patches that make `target` from each base (newest first), keeping only
// those clearly smaller than the whole file (at most 3/4 of its size) and
// that the launcher's reader turns back into the target. A patch that does
// not is left out and `left_out` told why; a base that is the target itself,
// or repeats an earlier base, gives none. An exception of the maker (memory
// ran out, the suffix sorter or zstd failed) is an error naming the base:
// no patch list is returned then. Only one base is held in memory at a time.
[[nodiscard]] ToolResult<std::vector<MadePatch>> make_patches(const ArtifactFile& target,
                                                              const std::vector<PatchBase>& bases,
                                                              const PatchNote& left_out,
                                                              const PatchMaker& maker = make_binary_patch);

// Lists the patches in the artifact, newest base first.
void list_patches(Artifact& artifact, const std::vector<MadePatch>& patches);

// sign_manifest for the release, leaving out the patches of the oldest bases
// first (of game and launcher alike) while the manifest would be longer than
// a launcher reads. The release is changed to what was signed.
[[nodiscard]] ToolResult<std::string> sign_manifest_fitting(Release& release, std::vector<MadePatch>& game,
                                                            std::vector<MadePatch>& launcher,
                                                            const SigningKey& key);

} // namespace moonvale::tools
