#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale {

// The shape of one JSON record: its fields in table order, each a string, an
// unsigned 64-bit integer, an array of byte values (0 to 255), a nested
// record or an array of nested records. A record is accepted as an object
// (any member order, unknown members skipped whatever their value, each
// field exactly once, every field given unless it is optional) or as an
// array of its field values in table order (the optional fields, which come
// last in the table, may be left off the end).
struct RecordSchema;

enum class FieldKind : std::uint8_t { Text, Unsigned, Bytes, Record, RecordList };

struct FieldSchema {
    std::string_view name;
    FieldKind kind;
    const RecordSchema* record = nullptr; // set for FieldKind::Record and RecordList only
    bool optional = false;                // only after every required field
};

struct RecordSchema {
    std::span<const FieldSchema> fields;
};

// A record read against its schema: fields[i] holds the value of the schema's
// i-th field in the member that matches its kind (a RecordList's records in
// items; an optional field left out has its empty value).
struct RecordValue {
    std::string text;
    std::uint64_t number = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<RecordValue> fields;
    std::vector<RecordValue> items;
};

// Reads exactly one JSON value of the schema's shape, followed by nothing but
// JSON white space (space, tab, LF, CR). Strings are decoded (escapes,
// surrogate pairs) and must be valid UTF-8. Unsigned fields accept only a
// plain digit sequence that fits 64 bits: no sign, fraction or exponent.
// nullopt on any error. Pure; any thread.
[[nodiscard]] std::optional<RecordValue> read_record(std::string_view json, const RecordSchema& schema);

// Appends text as a JSON string: quotation marks around it, '"' and '\' with a
// backslash, control characters below 0x20 as \b \t \n \f \r or \u00xx in
// lower-case hex; every other byte (also '/' and non-ASCII) as it is.
void append_json_string(std::string& out, std::string_view text);

// How many bytes append_json_string adds for the text, quotation marks
// included: a buffer reserved to the exact size of a record never grows, so
// it never gives up a block that held a secret.
[[nodiscard]] std::size_t json_string_length(std::string_view text) noexcept;

} // namespace moonvale
