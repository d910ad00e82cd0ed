#include "launcher/updates/content_range.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace moonvale {
namespace {

// The decimal number text starts with, which must be followed by the
// separator (or end the text when there is none); text keeps what follows
// the separator. Digits only (no sign, no space), at least one, within 64
// bits.
std::optional<std::uint64_t> take_number(std::string_view& text, std::optional<char> separator) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [after, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || after == text.data()) {
        return std::nullopt;
    }
    const bool ends_right = separator ? after != end && *after == *separator : after == end;
    if (!ends_right) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(after - text.data()) + (separator ? 1 : 0));
    return value;
}

} // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    // Range units are compared without regard to case ("Bytes" is bytes).
    constexpr std::string_view UNIT = "bytes ";
    if (value.size() < UNIT.size() ||
        !std::ranges::equal(value.substr(0, UNIT.size()), UNIT, [](char theirs, char ours) {
            return std::tolower(static_cast<unsigned char>(theirs)) == ours;
        })) {
        return std::nullopt;
    }
    value.remove_prefix(UNIT.size());
    const auto first = take_number(value, '-');
    const auto last = first ? take_number(value, '/') : std::nullopt;
    const auto complete = last ? take_number(value, std::nullopt) : std::nullopt;
    if (!complete || *first > *last || *last >= *complete) {
        return std::nullopt;
    }
    return ContentRange{.first = *first, .last = *last, .complete = *complete};
}

} // namespace moonvale
