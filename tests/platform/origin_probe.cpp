// origin-probe: a program that, like many games, loads a library of its own
// from "lib" beside its file (through the run path $ORIGIN/lib) and reads a
// data file beside its file. It writes to the file named by its first
// argument three lines: the program file the system runs it from, the
// library's answer and the first line of "game-data.txt".
#include "origin_probe_library.hpp"

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string data;
    std::getline(std::ifstream(program.parent_path() / "game-data.txt"), data);
    std::ofstream(argv[1]) << program.string() << '\n'
                           << origin_probe_library_answer() << '\n'
                           << data << '\n';
    return 0;
}
