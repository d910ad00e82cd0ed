/*
 * Checks an Ed25519 signature over a message through OpenSSL's EVP interface, giving false for a
 * wrong signature and for any failure on the way.
 */
#include "launcher/updates/release.hpp"

#include <memory>
#include <openssl/evp.h>

namespace moonvale {

namespace {

constexpr std::size_t SIGNATURE_SIZE = 64;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool verify_ed25519(const Ed25519PublicKey& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
    if (signature.size() != SIGNATURE_SIZE) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!public_key || !context) {
        return false;
    }
    // The digest stays null because Ed25519 does its own hashing; the message is therefore passed
    // whole in the one-shot call below, not in pieces.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
        return false;
    }
    // OpenSSL wants a valid pointer even for an empty message.
    static constexpr std::uint8_t EMPTY = 0;
    const std::uint8_t* data = message.empty() ? &EMPTY : message.data();
    // Only 1 means a valid signature; errors can be negative, so a plain non-zero test would
    // accept them.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

} // namespace moonvale
