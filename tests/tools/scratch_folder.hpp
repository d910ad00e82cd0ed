#pragma once

#include <string>
#include <string_view>

#include "records/temp_folder.hpp"

namespace moonvale::test {

using testing::read_file;

// A temporary folder whose file names come out as command-line arguments.
class ScratchFolder : public testing::TempFolder {
public:
    [[nodiscard]] std::string operator/(std::string_view name) const { return (path() / name).string(); }
};

} // namespace moonvale::test
