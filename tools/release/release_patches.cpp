/*
 * Turns earlier versions of a file into checked patches and fits them into a signed manifest. Each
 * base is read, patched against the target and tried with the launcher's own reader before its
 * patch is accepted with an age. The signing loop then lists the patches in the release and drops
 * the oldest age until signing succeeds or no patch is left. The patch vectors and the release are
 * changed together, so afterwards both describe what was signed.
 */
#include "release_patches.hpp"

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/binary_patch.hpp"
#include "manifest_signing.hpp"
#include "patch_maker.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <span>

namespace moonvale::tools {

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Clearly smaller: a patch that saves less than a quarter of the download
// is not worth the work of applying it.
bool is_worth_keeping(std::size_t patch_size, std::uint64_t whole_size) {
    // Dividing first keeps the product from overflowing and rounds down: a whole of 10 bytes
    // allows a patch of at most 6, and a whole under 4 bytes allows none.
    return patch_size > 0 && patch_size <= whole_size / 4 * 3;
}

// The age of the oldest patch of either list, 0 when both are empty.
std::size_t oldest_age(const std::vector<MadePatch>& game, const std::vector<MadePatch>& launcher) {
    std::size_t oldest = 0;
    for (const auto* list : {&game, &launcher}) {
        for (const MadePatch& made : *list) {
            oldest = std::max(oldest, made.age);
        }
    }
    return oldest;
}

} // namespace

bool patch_gives_back(std::span<const std::uint8_t> old_file, std::span<const std::uint8_t> patch,
                      std::span<const std::uint8_t> new_file) {
    // The reader fills a buffer of exactly the new file's size, so the size has to be known
    // beforehand.
    std::vector<std::uint8_t> result(new_file.size());
    return apply_binary_patch(old_file, patch, result) && std::ranges::equal(result, new_file);
}

ToolResult<std::vector<MadePatch>> make_patches(const ArtifactFile& target,
                                                const std::vector<PatchBase>& bases,
                                                const PatchNote& left_out, const PatchMaker& maker) {
    std::vector<MadePatch> made;
    // Starting with the target's own hash makes a base identical to the target count as a repeat.
    std::set<std::string> seen{target.artifact.sha256};
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const std::optional<ArtifactFile> base = bases[i]();
        // The null test comes first because the hash is read through base. The hash is recorded
        // before the patch is made, so a repeated base is not tried again even when its first
        // patch was dropped.
        if (!base || !seen.insert(base->artifact.sha256).second) {
            continue;
        }
        const std::string names = "the patch from " + base->artifact.sha256 + " to " + target.artifact.sha256;
        std::vector<std::uint8_t> patch;
        bool keep = false;
        try {
            patch = maker(bytes_of(base->bytes), bytes_of(target.bytes));
            // The cheap size test runs first, so a patch that is too large is never applied.
            keep = is_worth_keeping(patch.size(), target.artifact.size);
            if (keep && !patch_gives_back(bytes_of(base->bytes), patch, bytes_of(target.bytes))) {
                left_out(names + " does not give the new file back; it is left out");
                keep = false;
            }
        } catch (const std::exception& failure) {
            return tool_error("cannot make " + names + ": " + failure.what());
        }
        if (!keep) {
            continue;
        }
        // The age comes from the position in bases, and skipped entries still count: if bases[1]
        // is a repeat, the patch from bases[2] still has age 3. That keeps ages comparable between
        // the game and launcher lists.
        made.push_back(MadePatch{
            .patch = Patch{.old_sha256 = base->artifact.sha256,
                           .sha256 = to_lower_hex(sha256(patch)),
                           .size = patch.size()},
            .bytes = std::string(patch.begin(), patch.end()),
            .age = i + 1,
        });
    }
    return made;
}

void list_patches(Artifact& artifact, const std::vector<MadePatch>& patches) {
    artifact.patches.clear();
    for (const MadePatch& made : patches) {
        artifact.patches.push_back(made.patch);
    }
}

ToolResult<std::string> sign_manifest_fitting(Release& release, std::vector<MadePatch>& game,
                                              std::vector<MadePatch>& launcher, const SigningKey& key) {
    // Each failed pass removes at least one patch, so the loop ends. With game ages 1, 2, 4 and
    // launcher ages 1, 3, the passes drop 4, then 3, then 2, then both of age 1. An error is
    // returned only from an attempt without patches.
    for (;;) {
        list_patches(release.game, game);
        list_patches(release.launcher, launcher);
        auto manifest = sign_manifest(release, key);
        const std::size_t oldest = oldest_age(game, launcher);
        // Without patches the manifest is refused for its own reasons.
        if (manifest || oldest == 0) {
            return manifest;
        }
        const auto is_oldest = [oldest](const MadePatch& made) { return made.age == oldest; };
        std::erase_if(game, is_oldest);
        std::erase_if(launcher, is_oldest);
    }
}

} // namespace moonvale::tools
