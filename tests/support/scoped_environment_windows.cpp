#include "base/utf16.hpp"
#include "support/scoped_environment.hpp"

#include <cstdlib>
#include <stdexcept>
#include <windows.h>

namespace moonvale::testing {

namespace {

std::wstring wide(const std::string& text) {
    const auto units = utf16_from_utf8(text);
    if (!units) {
        throw std::runtime_error("not UTF-8: " + text);
    }
    return {units->begin(), units->end()};
}

} // namespace

// The system's environment block, which the launcher's code and every child
// read; the C runtime's copy follows it through _wputenv_s.
std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring key = wide(name);
    const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
    value.resize(length);
    return utf8_from_utf16(reinterpret_cast<const char16_t*>(value.c_str()));
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring key = wide(name);
    // An empty value removes the variable from the C runtime's copy.
    _wputenv_s(key.c_str(), value ? wide(*value).c_str() : L"");
    SetEnvironmentVariableW(key.c_str(), value ? wide(*value).c_str() : nullptr);
}

} // namespace moonvale::testing
