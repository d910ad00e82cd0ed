/*
 * Turns the bytes of a signed manifest into a Release or rejects them. open_envelope works in a
 * fixed order: the form of the envelope, the signature over the payload text, the form of the
 * payload, then the field rules, so a payload is parsed only once its signature holds. The
 * file-local predicates supply the field rules for hashes and sizes.
 */
#include "launcher/updates/release.hpp"

#include "launcher/records/constants.hpp"

#include <algorithm>

namespace moonvale {

namespace {

constexpr std::size_t SHA256_HEX_LENGTH = 64;

bool is_lower_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_file_size(std::uint64_t size) {
    return size >= 1 && size <= ARTIFACT_LIMIT;
}

// A patch names its old file and its own file like an artifact does, and is
// never larger than an artifact could be.
bool is_acceptable_patch(const Patch& patch) {
    return is_sha256_text(patch.old_sha256) && is_sha256_text(patch.sha256) && is_file_size(patch.size);
}

bool is_acceptable_artifact(const Artifact& artifact) {
    return is_sha256_text(artifact.sha256) && is_file_size(artifact.size) &&
           std::ranges::all_of(artifact.patches, is_acceptable_patch);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

bool is_sha256_text(std::string_view text) {
    return text.size() == SHA256_HEX_LENGTH && std::ranges::all_of(text, is_lower_hex_digit);
}

std::optional<Release> open_envelope(std::string_view bytes, const Ed25519PublicKey& key) {
    auto envelope = parse_envelope(bytes);
    if (!envelope) {
        return std::nullopt;
    }
    if (!verify_ed25519(key, as_bytes(envelope->payload), envelope->signature)) {
        return std::nullopt;
    }
    auto release = parse_release(envelope->payload);
    if (!release) {
        return std::nullopt;
    }
    // A correctly signed manifest for another platform is refused here, as is a zero revision or
    // launcher build. One bad patch entry rejects the whole release, not just that patch.
    if (release->platform != PLATFORM || release->revision == 0 || release->launcher_build == 0 ||
        !is_acceptable_artifact(release->game) || !is_acceptable_artifact(release->launcher)) {
        return std::nullopt;
    }
    return release;
}

} // namespace moonvale
