/*
 * Turns a Range header into inclusive byte positions within a file of known size. Syntax is judged
 * before the size is looked at, so a malformed range gives nullopt even for an empty file.
 */
#include "byte_range.hpp"

#include <algorithm>
#include <charconv>

namespace moonvale::tools {
namespace {

// A decimal number filling the whole text; nullopt for an empty text.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [after, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first non-digit, so "12x" is caught by the end check and a number
    // over 64 bits by the error.
    if (text.empty() || error != std::errc{} || after != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::variant<ByteRange, Unsatisfiable>> requested_range(std::string_view header,
                                                                      std::uint64_t size) {
    constexpr std::string_view UNIT = "bytes=";
    if (!header.starts_with(UNIT)) {
        return std::nullopt;
    }
    header.remove_prefix(UNIT.size());
    const auto dash = header.find('-');
    if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view first_text = header.substr(0, dash);
    const std::string_view last_text = header.substr(dash + 1);
    if (first_text.empty()) {
        const auto suffix = whole_number(last_text);
        if (!suffix) {
            return std::nullopt;
        }
        if (*suffix == 0 || size == 0) {
            return Unsatisfiable{};
        }
        // With size 1000, suffix 200 gives 800 to 999. Suffix 5000 is cut to 1000 and gives 0 to
        // 999; uncut, the unsigned subtraction would wrap.
        return ByteRange{.first = size - std::min(*suffix, size), .last = size - 1};
    }
    const auto first = whole_number(first_text);
    // An open end becomes the largest number, which the clamp at the end turns into the last byte.
    const auto last = last_text.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : whole_number(last_text);
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    // This also catches size 0, so size - 1 below can't wrap.
    if (*first >= size) {
        return Unsatisfiable{};
    }
    return ByteRange{.first = *first, .last = std::min(*last, size - 1)};
}

} // namespace moonvale::tools
