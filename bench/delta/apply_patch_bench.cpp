// moonvale-apply-patch-bench OLD PATCH SIZE OUT: applies PATCH to OLD with
// the launcher's reader into a buffer of SIZE bytes, writes it to OUT and
// prints the seconds apply_binary_patch took. Exit 1 when the reader
// refuses the patch or a file cannot be read or written.
#include "launcher/updates/binary_patch.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    return static_cast<bool>(
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: moonvale-apply-patch-bench OLD PATCH SIZE OUT\n", stderr);
        return 2;
    }
    std::vector<std::uint8_t> old_file;
    std::vector<std::uint8_t> patch;
    if (!read_file(argv[1], old_file) || !read_file(argv[2], patch)) {
        std::fputs("cannot read the old file or the patch\n", stderr);
        return 1;
    }
    std::vector<std::uint8_t> result(std::stoull(argv[3]));
    const auto start = std::chrono::steady_clock::now();
    const bool applied = moonvale::apply_binary_patch(old_file, patch, result);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!applied) {
        std::fputs("the patch was refused\n", stderr);
        return 1;
    }
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size()));
    if (!out.flush()) {
        return 1;
    }
    std::printf("%.4f\n", took.count());
    return 0;
}
