#include "base/sha256.hpp"

#include <openssl/evp.h>

namespace moonvale {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // With a static digest and a one-shot call this fails only when OpenSSL
    // cannot allocate; the zero digest then matches no artifact.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        digest.fill(0);
    }
    return digest;
}

} // namespace moonvale
