#include "support/process_memory.hpp"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <unistd.h>

namespace moonvale::testing {

namespace {

constexpr std::size_t BLOCK = 8;
constexpr std::size_t CHUNK = std::size_t{4} << 20;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Adds to `starts` where a copy of the secret would begin for every one of
// its 8-byte blocks found in the data: a whole copy gives one start, a piece
// of at least PIECE bytes at least one.
void find_blocks(std::string_view data, std::uint64_t address, std::string_view secret,
                 std::set<std::uint64_t>& starts) {
    for (std::size_t block = 0; block + BLOCK <= secret.size(); block += BLOCK) {
        const std::string_view needle = secret.substr(block, BLOCK);
        for (std::size_t at = data.find(needle); at != std::string_view::npos;
             at = data.find(needle, at + 1)) {
            starts.insert(address + at - block);
        }
    }
}

} // namespace

MemoryScan scan_process_memory(long long pid, const std::vector<std::string>& secrets) {
    MemoryScan scan;
    std::vector<std::set<std::uint64_t>> starts(secrets.size());
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        return scan;
    }
    std::vector<char> buffer(CHUNK + CHUNK / 4);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w' || end - start > (1ull << 30)) {
            continue;
        }
        // Chunks overlap by more than any secret, so a copy across a border
        // is seen whole in one of them (and counted once by its start).
        bool after_hex_digit = false;
        for (unsigned long long at = start; at < end; at += CHUNK) {
            const auto wanted =
                static_cast<std::size_t>(std::min<unsigned long long>(end - at, buffer.size()));
            const ssize_t got = ::pread(memory, buffer.data(), wanted, static_cast<off_t>(at));
            if (got <= 0) {
                continue;
            }
            scan.read_any = true;
            const std::string_view data(buffer.data(), static_cast<std::size_t>(got));
            for (std::size_t k = 0; k < secrets.size(); ++k) {
                find_blocks(data, at, secrets[k], starts[k]);
            }
            // Hex runs that start in this chunk proper; one that began in the
            // chunk before was taken whole from its overlap.
            const std::size_t own = std::min(data.size(), CHUNK);
            std::size_t p = 0;
            while (after_hex_digit && p < own && is_hex_digit(data[p])) {
                ++p;
            }
            after_hex_digit = is_hex_digit(data[own - 1]);
            while (p < own) {
                if (!is_hex_digit(data[p])) {
                    ++p;
                    continue;
                }
                std::size_t q = p;
                while (q < data.size() && is_hex_digit(data[q])) {
                    ++q;
                }
                if (q - p >= PIECE) {
                    scan.hex_runs.push_back({at + p, std::string(data.substr(p, q - p))});
                }
                p = q;
            }
        }
    }
    ::close(memory);
    for (const auto& found : starts) {
        scan.pieces.push_back(found.size());
    }
    return scan;
}

std::size_t count_pieces(const std::vector<FoundText>& found, std::string_view secret) {
    std::set<std::uint64_t> starts;
    for (const FoundText& text : found) {
        find_blocks(text.text, text.address, secret, starts);
    }
    return starts.size();
}

} // namespace moonvale::testing
