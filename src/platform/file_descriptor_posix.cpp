#include "platform/file_descriptor_posix.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace moonvale::platform {

std::error_code last_error() {
    return {errno, std::system_category()};
}

bool path_names(const std::filesystem::path& path, int fd) {
    struct stat opened{};
    struct stat named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace moonvale::platform
