/*
 * Parses a JSON object or array holding two strings in one forward pass, decoding straight into
 * the caller's strings. read_text_pair empties and reserves those strings, then picks read_object
 * or read_array by the opening bracket. Both drive one shared Cursor, whose position moves only
 * forward, so a failed step ends the whole read instead of trying another form. Members with other
 * names go through skip_value, which checks their syntax as strictly but stores nothing. Success
 * also requires that only white space follows the closing bracket.
 */
#include "launcher/records/text_pair_json.hpp"

#include "base/hex_text.hpp"
#include "base/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

namespace moonvale {

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over the input that checks JSON as RFC 8259 writes it, with the
// one extra rule of the general record reader: a number too large for a
// double is refused.
class Cursor {
  public:
    explicit Cursor(std::string_view input) : m_in(input) {}

    void skip_space() {
        while (m_at < m_in.size() && is_json_space(m_in[m_at])) {
            ++m_at;
        }
    }
    [[nodiscard]] bool at(char c) const { return m_at < m_in.size() && m_in[m_at] == c; }
    [[nodiscard]] bool take(char c) {
        if (!at(c)) {
            return false;
        }
        ++m_at;
        return true;
    }
    [[nodiscard]] bool at_end() const { return m_at == m_in.size(); }

    // A string; its decoded bytes are appended to out unless out is null.
    bool string(std::string* out);
    // A member's name and its colon, with the white space around them.
    bool member_name(std::string* name) {
        skip_space();
        if (!string(name)) {
            return false;
        }
        skip_space();
        return take(':');
    }
    // Any one value, nested containers included, without keeping anything.
    bool skip_value();

  private:
    // Expects the backslash to be consumed already; string() does that before calling.
    bool escape(std::string* out);
    bool utf8_sequence(std::string* out);
    bool number();
    bool scalar();

    std::string_view m_in;
    // Index of the next unread byte. It never passes m_in.size(), which keeps the subtraction in
    // escape() from wrapping and substr(m_at) from throwing.
    std::size_t m_at = 0;
};

// Returns true only once the closing quotation mark is consumed. On failure the bytes decoded so
// far stay in out, and the cursor stays where it stopped.
bool Cursor::string(std::string* out) {
    if (!take('"')) {
        return false;
    }
    while (m_at < m_in.size()) {
        const char c = m_in[m_at];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            ++m_at;
            return true;
        }
        if (c == '\\') {
            ++m_at;
            if (!escape(out)) {
                return false;
            }
        } else if (byte < 0x20) {
            // JSON allows control characters inside a string only in escaped form.
            return false;
        } else if (byte < 0x80) {
            if (out != nullptr) {
                out->push_back(c);
            }
            ++m_at;
        } else if (!utf8_sequence(out)) {
            return false;
        }
    }
    return false;
}

bool Cursor::escape(std::string* out) {
    if (m_at >= m_in.size()) {
        return false;
    }
    const char c = m_in[m_at++];
    char plain = 0;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        plain = c;
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u':
        break;
    default:
        return false;
    }
    if (c != 'u') {
        if (out != nullptr) {
            out->push_back(plain);
        }
        return true;
    }
    // Reads exactly four hex digits at the cursor; both halves of a surrogate pair go through it.
    const auto four_hex = [this](std::uint32_t& value) {
        if (m_in.size() - m_at < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit_value(m_in[m_at++]);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    std::uint32_t code = 0;
    if (!four_hex(code)) {
        return false;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) {
        return false; // a low surrogate without its high one
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        std::uint32_t low = 0;
        if (!take('\\') || !take('u') || !four_hex(low) || low < 0xDC00 || low > 0xDFFF) {
            return false;
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out != nullptr) {
        append_code_point(*out, code);
    }
    return true;
}

// One multi-byte UTF-8 character, no overlong form, surrogate or code point
// beyond U+10FFFF.
bool Cursor::utf8_sequence(std::string* out) {
    const std::size_t start = m_at;
    // Decoding moves m_at past the character, so the bytes from start to m_at are the checked
    // sequence and can be copied unchanged.
    if (!decode_code_point(m_in, m_at)) {
        return false;
    }
    if (out != nullptr) {
        out->append(m_in.substr(start, m_at - start));
    }
    return true;
}

// Walks the JSON grammar first, because std::from_chars alone would also take forms JSON forbids,
// such as "01", "1." or "inf". The conversion afterwards only settles whether the value fits a
// double.
bool Cursor::number() {
    const std::size_t start = m_at;
    (void)take('-');
    if (take('0')) {
        // a leading zero stands alone
    } else if (m_at < m_in.size() && m_in[m_at] >= '1' && m_in[m_at] <= '9') {
        while (m_at < m_in.size() && is_digit(m_in[m_at])) {
            ++m_at;
        }
    } else {
        return false;
    }
    const std::size_t integer_end = m_at;
    // Without a '.', fraction_start and fraction_end stay equal, so the fraction is empty for the
    // zero count below.
    std::size_t fraction_start = m_at;
    if (take('.')) {
        fraction_start = m_at;
        if (m_at >= m_in.size() || !is_digit(m_in[m_at])) {
            return false;
        }
        while (m_at < m_in.size() && is_digit(m_in[m_at])) {
            ++m_at;
        }
    }
    const std::size_t fraction_end = m_at;
    std::int64_t exponent = 0;
    if (take('e') || take('E')) {
        bool negative = false;
        if (!take('+')) {
            negative = take('-');
        }
        if (m_at >= m_in.size() || !is_digit(m_in[m_at])) {
            return false;
        }
        while (m_at < m_in.size() && is_digit(m_in[m_at])) {
            // Further digits are consumed but no longer counted, so the exponent stops at
            // 9,999,999 at most and cannot overflow however long the text is.
            if (exponent < 1'000'000) {
                exponent = exponent * 10 + (m_in[m_at] - '0');
            }
            ++m_at;
        }
        exponent = negative ? -exponent : exponent;
    }
    double value = 0;
    const char* first = m_in.data() + start;
    const auto [end, error] = std::from_chars(first, m_in.data() + m_at, value);
    if (error != std::errc::result_out_of_range) {
        return error == std::errc{} && end == m_in.data() + m_at;
    }
    // Out of range: too small (taken as zero) or too large (refused). The
    // decimal exponent of the first significant digit tells which.
    const std::size_t integer_start = m_in[start] == '-' ? start + 1 : start;
    // Power of ten of the first significant digit, before the exponent is applied. 123.4e400 has
    // three integer digits, giving 2, and 2 + 400 is not negative, so it is refused. 0.00012e-400
    // has three zeros after the point, giving -4, and -404 is negative, so it is accepted.
    std::int64_t magnitude = 0;
    if (m_in[integer_start] != '0') {
        magnitude = static_cast<std::int64_t>(integer_end - integer_start) - 1;
    } else {
        std::size_t zeros = fraction_start;
        while (zeros < fraction_end && m_in[zeros] == '0') {
            ++zeros;
        }
        magnitude = -static_cast<std::int64_t>(zeros - fraction_start) - 1;
    }
    return magnitude + exponent < 0;
}

bool Cursor::scalar() {
    if (at('"')) {
        return string(nullptr);
    }
    // Matches only the word itself: in "truex" the x is left over, and the caller rejects it
    // because it expects a comma, a closing bracket or the end.
    for (const std::string_view word : {"true", "false", "null"}) {
        if (m_in.substr(m_at).starts_with(word)) {
            m_at += word.size();
            return true;
        }
    }
    return number();
}

// Nesting is tracked in a vector instead of by recursion, so deep input uses heap memory and not
// call stack. For {"a":[1,2]} it pushes '{', reads the name, pushes '[', passes 1, the comma and
// 2, then pops at ']' and at '}' and returns.
bool Cursor::skip_value() {
    // The containers still open, innermost last: '{' or '['.
    std::vector<char> open;
    for (;;) {
        // A value starts here.
        skip_space();
        if (take('{')) {
            skip_space();
            if (!take('}')) {
                open.push_back('{');
                // The name is read here so that the outer loop can always resume at the start of a
                // value.
                if (!member_name(nullptr)) {
                    return false;
                }
                continue;
            }
        } else if (take('[')) {
            skip_space();
            if (!take(']')) {
                open.push_back('[');
                continue;
            }
        } else if (!scalar()) {
            return false;
        }
        // A value has ended: close what ends with it, or go on to the next.
        for (;;) {
            // The outermost value is complete; white space after it is left to the caller.
            if (open.empty()) {
                return true;
            }
            skip_space();
            if (take(',')) {
                // After a comma an object needs another name, an array just another value. A
                // trailing comma therefore fails: "[1,]" goes back to scalar(), which finds no
                // value at ']'.
                if (open.back() == '{' && !member_name(nullptr)) {
                    return false;
                }
                break;
            }
            if (!take(open.back() == '{' ? '}' : ']')) {
                return false;
            }
            open.pop_back();
        }
    }
}

// Expects the opening brace to be consumed. The two names must differ: with equal ones the search
// below settles on the second index, seen[0] is never set, and the object is refused.
bool read_object(Cursor& in, const std::string_view (&names)[2], std::string* (&values)[2]) {
    bool seen[2] = {false, false};
    std::string key;
    do {
        // string() appends, so the previous member's name has to be emptied first.
        key.clear();
        if (!in.member_name(&key)) {
            return false;
        }
        in.skip_space();
        int field = -1;
        for (int i = 0; i < 2; ++i) {
            // The comparison uses the decoded name, so a name written with escapes still matches.
            if (key == names[i]) {
                field = i;
            }
        }
        if (field < 0) {
            if (!in.skip_value()) {
                // A repeated field is refused before its value is read; otherwise its text would
                // be appended to the first one's.
                return false;
            }
        } else if (seen[field] || !in.at('"') || !in.string(values[field])) {
            return false;
        } else {
            seen[field] = true;
        }
        in.skip_space();
    } while (in.take(','));
    // An empty object never gets this far, since the first pass of the loop already demands a
    // name.
    return in.take('}') && seen[0] && seen[1];
}

// The array form: exactly two strings.
bool read_array(Cursor& in, std::string* (&values)[2]) {
    for (std::size_t i = 0; i < 2; ++i) {
        in.skip_space();
        if (i > 0) {
            if (!in.take(',')) {
                return false;
            }
            in.skip_space();
        }
        if (!in.at('"') || !in.string(values[i])) {
            return false;
        }
    }
    // A third element fails here, because a comma stands where the closing bracket must be.
    in.skip_space();
    return in.take(']');
}

} // namespace

// first and second must be different strings, and json must not view into either, as both are
// cleared before parsing starts.
bool read_text_pair(std::string_view json, std::string_view first_name, std::string_view second_name,
                    std::string& first, std::string& second) {
    for (std::string* value : {&first, &second}) {
        value->clear();
        value->reserve(json.size());
    }
    Cursor in(json);
    in.skip_space();
    if (in.take('{')) {
        const std::string_view names[2] = {first_name, second_name};
        std::string* values[2] = {&first, &second};
        if (!read_object(in, names, values)) {
            return false;
        }
    } else if (in.take('[')) {
        std::string* values[2] = {&first, &second};
        if (!read_array(in, values)) {
            return false;
        }
    } else {
        return false;
    }
    in.skip_space();
    return in.at_end();
}

} // namespace moonvale
