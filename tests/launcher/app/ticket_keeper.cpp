// A stand-in game for the memory scans: keeps the session line the launcher
// writes to its standard input in the file named by MOONVALE_KEPT_LINE, so
// that a test learns the ticket the launcher was holding. Exit status 0 when
// the line was kept.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main() {
    const char* target = std::getenv("MOONVALE_KEPT_LINE");
    if (target == nullptr) {
        return 1;
    }
    std::string line;
    char byte = 0;
    while (line.size() < 1024 && ::read(STDIN_FILENO, &byte, 1) == 1) {
        line.push_back(byte);
        if (byte == '\n') {
            break;
        }
    }
    // Put in place by one rename, so a reader never sees half of it.
    const std::string part = std::string(target) + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        return 1;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    return std::fclose(out) == 0 && written && std::rename(part.c_str(), target) == 0 ? 0 : 1;
}
