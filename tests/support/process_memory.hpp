#pragma once

// What another process holds in its writable memory, read through
// /proc/PID/maps and /proc/PID/mem. Root reads the memory of any process, a
// non-dumpable one included. Linux only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale::testing {

// Text found at an address of the process.
struct FoundText {
    std::uint64_t address = 0;
    std::string text;
};

// One pass over every readable and writable mapping of the process (those
// over 1 GiB, the sanitizers' shadow reserves, left out).
struct MemoryScan {
    // For each secret asked for, the places that hold a piece of it at
    // least PIECE bytes long.
    std::vector<std::size_t> pieces;
    // Every run of at least PIECE hexadecimal digits, for secrets that are
    // only learnt after the scan (count_pieces below).
    std::vector<FoundText> hex_runs;
    // Whether any memory could be read at all.
    bool read_any = false;
};

// A piece as long as this always holds one of the secret's 8-byte blocks.
constexpr std::size_t PIECE = 15;

[[nodiscard]] MemoryScan scan_process_memory(long long pid, const std::vector<std::string>& secrets);

// The places among the found texts that hold a piece of the secret.
[[nodiscard]] std::size_t count_pieces(const std::vector<FoundText>& found, std::string_view secret);

} // namespace moonvale::testing
