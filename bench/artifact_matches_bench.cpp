// Times artifact_matches on one file: artifact_matches_bench FILE SHA256 SIZE
// [REPEAT]. Prints the best and the median time of one call in seconds and
// the process's peak resident set size in KiB, one "name value" per line.
#include "launcher/updates/artifact_files.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE SHA256 SIZE [REPEAT]\n", argv[0]);
        return 2;
    }
    const moonvale::Artifact artifact{argv[2], std::strtoull(argv[3], nullptr, 10)};
    const int repeat = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;

    std::vector<double> seconds;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool matches = moonvale::artifact_matches(artifact, argv[1]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!matches) {
            std::fprintf(stderr, "artifact does not match\n");
            return 1;
        }
        seconds.push_back(took.count());
    }
    std::sort(seconds.begin(), seconds.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("best %.4f\nmedian %.4f\npeak_rss_kib %ld\n", seconds.front(), seconds[seconds.size() / 2],
                usage.ru_maxrss);
    return 0;
}
