#pragma once

#include "tool_result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace moonvale::tools {

// A password stored as scrypt(password, salt) with a random 16-byte salt and
// the cost parameters it was made with, so stored hashes stay checkable when
// the cost of new ones changes. Nothing here holds the password itself.
struct PasswordHash {
    std::string salt_hex;
    std::string hash_hex;
    std::uint64_t cost = 0;        // scrypt N
    std::uint64_t block_size = 0;  // scrypt r
    std::uint64_t parallelism = 0; // scrypt p
};

[[nodiscard]] ToolResult<PasswordHash> hash_password(std::string_view password);

// Recomputes the hash with the stored salt and parameters and compares in
// constant time. False also when the stored record is malformed.
[[nodiscard]] bool password_matches(const PasswordHash& stored, std::string_view password);

// A record that matches no password, checked for names that have no account so
// that a wrong name takes as long to refuse as a wrong password.
[[nodiscard]] const PasswordHash& unknown_account_hash();

} // namespace moonvale::tools
