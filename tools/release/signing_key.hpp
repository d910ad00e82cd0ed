#pragma once

#include "launcher/updates/release.hpp"
#include "tool_result.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

using EVP_PKEY = struct evp_pkey_st;

namespace moonvale::tools {

using Ed25519Signature = std::array<std::uint8_t, 64>;

// The studio's Ed25519 release signing key. Owns its OpenSSL key; movable,
// not copyable. Signing is plain Ed25519 (RFC 8032), which is what the
// launcher verifies.
class SigningKey {
  public:
    // A fresh key from the system's random source.
    [[nodiscard]] static ToolResult<SigningKey> generate();
    // Reads a PKCS#8 PEM secret key file (as written by pkcs8_pem) and
    // refuses anything that is not an Ed25519 key.
    [[nodiscard]] static ToolResult<SigningKey> load(const std::filesystem::path& pem_file);

    // The secret key as unencrypted PKCS#8 PEM text.
    [[nodiscard]] ToolResult<std::string> pkcs8_pem() const;
    [[nodiscard]] Ed25519PublicKey public_key() const;
    [[nodiscard]] ToolResult<Ed25519Signature> sign(std::span<const std::uint8_t> message) const;

  private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit SigningKey(EVP_PKEY* key) : m_key(key) {}
    std::unique_ptr<EVP_PKEY, Free> m_key;
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string public_key_hex(const Ed25519PublicKey& key);
// 64 hexadecimal digits of either case; nullopt for anything else.
[[nodiscard]] std::optional<Ed25519PublicKey> parse_public_key_hex(std::string_view text);

} // namespace moonvale::tools
