#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale {

// A binary patch that turns an older executable, named by its SHA-256, into
// an artifact: the patch file is a release file like the executables,
// named by its own SHA-256 and size.
struct Patch {
    std::string old_sha256;
    std::string sha256;
    std::uint64_t size = 0;
    friend bool operator==(const Patch&, const Patch&) = default;
};

// An executable named by its SHA-256 (hexadecimal text exactly as the
// manifest gives it) and its size in bytes, with the patches that make it
// from earlier executables (the manifest's optional "patches"; launchers
// that do not know them ignore the key and fetch the whole file).
struct Artifact {
    std::string sha256;
    std::uint64_t size = 0;
    std::vector<Patch> patches = {};
    friend bool operator==(const Artifact&, const Artifact&) = default;
};

// The decoded payload of a signed release manifest.
struct Release {
    std::string version;
    std::string platform;
    std::uint64_t revision = 0;
    std::uint64_t launcher_build = 0;
    Artifact game;
    Artifact launcher;
    friend bool operator==(const Release&, const Release&) = default;
};

// The manifest as served and stored: the Release JSON text and the Ed25519
// signature over its bytes.
struct Envelope {
    std::string payload;
    std::vector<std::uint8_t> signature;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// Record readers with the manifest rules: one JSON value followed only by
// space, tab, LF or CR; every field required, none twice; unknown keys
// ignored; unsigned 64-bit integers without sign, fraction or exponent; a
// record may also be an array of its field values in table order. An
// Artifact's "patches" alone may be left out (in the array form: a third
// value, a list of patches, each an object or [old_sha256, sha256, size]).
// They check only the form, not the field rules of open_envelope.
[[nodiscard]] std::optional<Envelope> parse_envelope(std::string_view json);
[[nodiscard]] std::optional<Release> parse_release(std::string_view json);
[[nodiscard]] std::optional<Artifact> parse_artifact(std::string_view json);

// Compact JSON in table order; what the studio's tools sign and serve. An
// artifact without patches is written without the key.
[[nodiscard]] std::string write_release_json(const Release& release);
[[nodiscard]] std::string write_envelope_json(const Envelope& envelope);

// Plain Ed25519 (RFC 8032) verification; false for a signature that is not
// exactly 64 bytes.
[[nodiscard]] bool verify_ed25519(const Ed25519PublicKey& key, std::span<const std::uint8_t> message,
                                  std::span<const std::uint8_t> signature);

// True when text is a SHA-256 digest as releases write it and files are
// named after it: 64 lower-case hexadecimal digits. Only lower case: the
// file checks compare the text with the lower-case hex of the digest, so
// any other form could never match a file and every run would download the
// whole artifact only to fail.
[[nodiscard]] bool is_sha256_text(std::string_view text);

// Parses the envelope, verifies its signature with the key, parses the
// payload and applies every field rule. nullopt is a rejection; callers turn
// it into Message::ReleaseVerificationFailed or skip the file.
[[nodiscard]] std::optional<Release> open_envelope(std::string_view bytes, const Ed25519PublicKey& key);

// The Release of the newest valid manifest file ("<revision>.json", at most
// MANIFEST_LIMIT bytes, accepted by open_envelope) in the folder, or nullopt.
// Among equal revisions the one listed last wins. Reports nothing.
[[nodiscard]] std::optional<Release> newest_installed_release(const std::filesystem::path& install_directory,
                                                              const Ed25519PublicKey& key);

} // namespace moonvale
