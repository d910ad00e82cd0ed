#include "password_hash.hpp"

#include "base/hex_text.hpp"
#include "hex_text.hpp"

#include <array>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace moonvale::tools {

namespace {

// The interactive-login parameters: 16 MiB of memory and a few tens of
// milliseconds per check.
constexpr std::uint64_t COST = 16384;
constexpr std::uint64_t BLOCK_SIZE = 8;
constexpr std::uint64_t PARALLELISM = 1;
constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t HASH_BYTES = 32;
// Bounds on stored parameters, so a damaged accounts file cannot make one
// check take unbounded memory or time.
constexpr std::uint64_t MAX_COST = 1U << 20;
constexpr std::uint64_t MAX_BLOCK_SIZE = 32;
constexpr std::uint64_t MAX_PARALLELISM = 16;
constexpr std::uint64_t MAX_MEMORY = 1ULL << 30;

using HashBytes = std::array<std::uint8_t, HASH_BYTES>;

bool derive(std::string_view password, std::span<const std::uint8_t> salt, std::uint64_t cost,
            std::uint64_t block_size, std::uint64_t parallelism, HashBytes& out) {
    return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost, block_size,
                          parallelism, MAX_MEMORY, out.data(), out.size()) == 1;
}

} // namespace

ToolResult<PasswordHash> hash_password(std::string_view password) {
    std::array<std::uint8_t, SALT_BYTES> salt{};
    HashBytes hash{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !derive(password, salt, COST, BLOCK_SIZE, PARALLELISM, hash)) {
        return tool_error("cannot hash a password");
    }
    return PasswordHash{.salt_hex = to_lower_hex(salt),
                        .hash_hex = to_lower_hex(hash),
                        .cost = COST,
                        .block_size = BLOCK_SIZE,
                        .parallelism = PARALLELISM};
}

bool password_matches(const PasswordHash& stored, std::string_view password) {
    auto salt = parse_hex(stored.salt_hex);
    auto expected = parse_hex(stored.hash_hex);
    if (!salt || !expected || expected->size() != HASH_BYTES || stored.cost > MAX_COST ||
        stored.block_size > MAX_BLOCK_SIZE || stored.parallelism > MAX_PARALLELISM) {
        return false;
    }
    HashBytes actual{};
    if (!derive(password, *salt, stored.cost, stored.block_size, stored.parallelism, actual)) {
        return false;
    }
    return CRYPTO_memcmp(actual.data(), expected->data(), HASH_BYTES) == 0;
}

const PasswordHash& unknown_account_hash() {
    // The hash is of no password (all zero bytes cannot come out of scrypt in
    // practice); only the work of computing it matters.
    static const PasswordHash hash{.salt_hex = std::string(2 * SALT_BYTES, '0'),
                                   .hash_hex = std::string(2 * HASH_BYTES, '0'),
                                   .cost = COST,
                                   .block_size = BLOCK_SIZE,
                                   .parallelism = PARALLELISM};
    return hash;
}

} // namespace moonvale::tools
