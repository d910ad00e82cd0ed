// A shared object planted where a program might load it: when anything
// loads it, it leaves the file "planted-module-loaded" beside itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leave_mark() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&leave_mark), &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    std::string mark(info.dli_fname);
    mark = mark.substr(0, mark.find_last_of('/') + 1) + "planted-module-loaded";
    const int file = open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (file >= 0) {
        close(file);
    }
}

} // namespace
