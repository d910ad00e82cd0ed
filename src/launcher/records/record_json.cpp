#include "launcher/records/record_json.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace moonvale {

namespace {

using Json = nlohmann::json;

// Where the next JSON value goes.
enum class SlotKind : std::uint8_t { Invalid, Skip, Root, Field, ByteElement, ListItem };

struct Slot {
    SlotKind kind = SlotKind::Invalid;
    const FieldSchema* field = nullptr;
    RecordValue* value = nullptr;
};

enum class FrameShape : std::uint8_t { Object, Array, ByteArray, RecordList };

struct Frame {
    Frame(FrameShape frame_shape, const RecordSchema* frame_schema, RecordValue* frame_value)
        : shape(frame_shape), schema(frame_schema), value(frame_value) {}

    FrameShape shape;
    const RecordSchema* schema; // Object and Array; RecordList: each item's
    RecordValue* value;         // the record being filled, or the byte or list field
    std::size_t next_index = 0; // Array: the field the next element fills
    std::uint64_t seen = 0;     // Object: one bit per field already given
    Slot pending;               // Object: where the value after the last key goes
};

constexpr std::size_t MAX_FIELDS = 64;

// The fields a record must give: one bit per required field of the schema.
std::uint64_t required_fields(const RecordSchema& schema) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        if (!schema.fields[i].optional) {
            bits |= std::uint64_t{1} << i;
        }
    }
    return bits;
}

// How many values the array form needs at least: the fields before the
// first optional one.
std::size_t leading_required_fields(const RecordSchema& schema) {
    std::size_t count = 0;
    while (count < schema.fields.size() && !schema.fields[count].optional) {
        ++count;
    }
    return count;
}

// Optional fields only after every required one, so the array form can
// leave them off its end; a schema of another shape reads nothing.
bool is_well_ordered(const RecordSchema& schema) {
    if (schema.fields.size() > MAX_FIELDS) {
        return false;
    }
    const std::size_t leading = leading_required_fields(schema);
    for (std::size_t i = leading; i < schema.fields.size(); ++i) {
        if (!schema.fields[i].optional) {
            return false;
        }
    }
    for (const FieldSchema& field : schema.fields) {
        const bool nested = field.kind == FieldKind::Record || field.kind == FieldKind::RecordList;
        if (nested && (field.record == nullptr || !is_well_ordered(*field.record))) {
            return false;
        }
    }
    return true;
}

// Consumes nlohmann's parse events and fills a RecordValue, failing at the
// first event that does not fit the schema. The parser itself is iterative,
// so deep nesting in skipped members costs a counter, not stack.
class RecordReader final : public nlohmann::json_sax<Json> {
  public:
    explicit RecordReader(const RecordSchema& schema) : m_schema(schema) {}

    [[nodiscard]] RecordValue take() { return std::move(m_root); }

    bool null() override { return scalar_other(); }
    bool boolean(bool /*value*/) override { return scalar_other(); }
    bool number_integer(number_integer_t /*value*/) override { return scalar_other(); }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return scalar_other(); }
    bool binary(binary_t& /*value*/) override { return false; }

    bool number_unsigned(number_unsigned_t value) override {
        if (m_skip_depth > 0) {
            return true;
        }
        Slot slot = take_slot();
        switch (slot.kind) {
        case SlotKind::Skip:
            return true;
        case SlotKind::Field:
            if (slot.field->kind != FieldKind::Unsigned) {
                return false;
            }
            slot.value->number = value;
            return true;
        case SlotKind::ByteElement:
            if (value > 255) {
                return false;
            }
            slot.value->bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        default:
            return false;
        }
    }

    bool string(string_t& value) override {
        if (m_skip_depth > 0) {
            return true;
        }
        Slot slot = take_slot();
        if (slot.kind == SlotKind::Skip) {
            return true;
        }
        if (slot.kind != SlotKind::Field || slot.field->kind != FieldKind::Text) {
            return false;
        }
        slot.value->text = std::move(value);
        return true;
    }

    bool start_object(std::size_t /*elements*/) override { return open_container(FrameShape::Object); }
    bool start_array(std::size_t /*elements*/) override { return open_container(FrameShape::Array); }

    bool key(string_t& name) override {
        if (m_skip_depth > 0) {
            return true;
        }
        Frame& frame = m_stack.back();
        frame.pending = Slot{SlotKind::Skip};
        const auto& fields = frame.schema->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == name) {
                const std::uint64_t bit = std::uint64_t{1} << i;
                if ((frame.seen & bit) != 0) {
                    return false;
                }
                frame.seen |= bit;
                frame.pending = Slot{SlotKind::Field, &fields[i], &frame.value->fields[i]};
                break;
            }
        }
        return true;
    }

    bool end_object() override {
        if (m_skip_depth > 0) {
            --m_skip_depth;
            return true;
        }
        const Frame& frame = m_stack.back();
        const std::uint64_t required = required_fields(*frame.schema);
        if ((frame.seen & required) != required) {
            return false;
        }
        m_stack.pop_back();
        return true;
    }

    bool end_array() override {
        if (m_skip_depth > 0) {
            --m_skip_depth;
            return true;
        }
        const Frame& frame = m_stack.back();
        if (frame.shape == FrameShape::Array && frame.next_index < leading_required_fields(*frame.schema)) {
            return false;
        }
        m_stack.pop_back();
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

  private:
    // The destination of the value that starts now; advances the frame.
    Slot take_slot() {
        if (m_stack.empty()) {
            if (m_root_taken) {
                return {};
            }
            m_root_taken = true;
            return Slot{SlotKind::Root};
        }
        Frame& frame = m_stack.back();
        switch (frame.shape) {
        case FrameShape::Object:
            return std::exchange(frame.pending, Slot{});
        case FrameShape::Array: {
            const auto& fields = frame.schema->fields;
            if (frame.next_index >= fields.size()) {
                return {};
            }
            const std::size_t i = frame.next_index++;
            return Slot{SlotKind::Field, &fields[i], &frame.value->fields[i]};
        }
        case FrameShape::ByteArray:
            return Slot{SlotKind::ByteElement, nullptr, frame.value};
        case FrameShape::RecordList:
            return Slot{SlotKind::ListItem, nullptr, frame.value};
        }
        return {};
    }

    // An object or array starts: it is skipped, or it holds a record (either
    // shape), the byte values of a Bytes field or the records of a
    // RecordList field (array only).
    bool open_container(FrameShape shape) {
        if (m_skip_depth > 0) {
            ++m_skip_depth;
            return true;
        }
        Slot slot = take_slot();
        const RecordSchema* schema = nullptr;
        RecordValue* value = nullptr;
        switch (slot.kind) {
        case SlotKind::Skip:
            ++m_skip_depth;
            return true;
        case SlotKind::Root:
            schema = &m_schema;
            value = &m_root;
            break;
        case SlotKind::Field:
            if (slot.field->kind == FieldKind::Bytes && shape == FrameShape::Array) {
                m_stack.emplace_back(FrameShape::ByteArray, nullptr, slot.value);
                return true;
            }
            if (slot.field->kind == FieldKind::RecordList && shape == FrameShape::Array) {
                m_stack.emplace_back(FrameShape::RecordList, slot.field->record, slot.value);
                return true;
            }
            if (slot.field->kind != FieldKind::Record) {
                return false;
            }
            schema = slot.field->record;
            value = slot.value;
            break;
        case SlotKind::ListItem:
            schema = m_stack.back().schema;
            value = &slot.value->items.emplace_back();
            break;
        default:
            return false;
        }
        value->fields.resize(schema->fields.size());
        m_stack.emplace_back(shape, schema, value);
        return true;
    }

    // A null, boolean, signed or fractional number: fits only where skipped.
    bool scalar_other() {
        if (m_skip_depth > 0) {
            return true;
        }
        return take_slot().kind == SlotKind::Skip;
    }

    const RecordSchema& m_schema;
    RecordValue m_root;
    std::vector<Frame> m_stack;
    std::size_t m_skip_depth = 0;
    bool m_root_taken = false;
};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

} // namespace

std::optional<RecordValue> read_record(std::string_view json, const RecordSchema& schema) {
    if (!is_well_ordered(schema)) {
        return std::nullopt;
    }
    // The parser would skip a leading byte-order mark and take a NUL byte for
    // the end of the input, accepting anything after it; neither is JSON.
    if (json.starts_with(BYTE_ORDER_MARK) || json.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    RecordReader reader(schema);
    try {
        if (!Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false)) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
    return reader.take();
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(HEX[byte >> 4]);
                out.push_back(HEX[byte & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

std::size_t json_string_length(std::string_view text) noexcept {
    std::size_t length = 2;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            length += 2;
        } else if (byte < 0x20) {
            length += 6;
        } else {
            length += 1;
        }
    }
    return length;
}

} // namespace moonvale
