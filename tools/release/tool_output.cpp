/*
 * Formats the tool's error lines and writes its output.
 */
#include "tool_output.hpp"

#include <cstdio>

namespace moonvale::tools {

void print_error(std::string_view line) {
    // The precision bounds the read, since a string_view need not end in a null byte.
    std::fprintf(stderr, "moonvale-release: %.*s\n", static_cast<int>(line.size()), line.data());
}

int usage_error(std::string_view reason, std::string_view usage) {
    std::fprintf(stderr, "moonvale-release: %.*s; %.*s\n", static_cast<int>(reason.size()), reason.data(),
                 static_cast<int>(usage.size()), usage.data());
    return EXIT_USAGE;
}

bool write_stdout(std::string_view bytes) {
    // Flushing exposes write errors that buffering would otherwise hide.
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

} // namespace moonvale::tools
