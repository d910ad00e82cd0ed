// Feeds arbitrary bytes to the readers of the player records: the JSON forms
// and the line form of Login and GameTicket. Whatever is accepted must come
// back unchanged through the writer, and the records' own reader must agree
// with the general record reader.
#include "launcher/account/records.hpp"
#include "launcher/records/record_json.hpp"
#include "launcher/records/text_pair_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace moonvale;

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

constexpr std::array<FieldSchema, 2> PAIR_FIELDS = {
    {{"username", FieldKind::Text}, {"ticket", FieldKind::Text}}};
constexpr RecordSchema PAIR_SCHEMA{PAIR_FIELDS};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    {
        std::string first;
        std::string second;
        const bool flat = read_text_pair(input, "username", "ticket", first, second);
        const auto general = read_record(input, PAIR_SCHEMA);
        require(flat == general.has_value());
        require(!flat || (general->fields[0].text == first && general->fields[1].text == second));
    }
    if (auto login = parse_login(input)) {
        require(parse_login(write_login_json(*login)) == login);
        (void)is_valid_username(login->username);
        (void)is_valid_password(login->password);
    }
    if (auto ticket = parse_game_ticket(input)) {
        require(parse_game_ticket(write_game_ticket_json(*ticket)) == ticket);
        (void)is_well_formed_ticket(ticket->ticket);
    }
    if (auto login = parse_login_line(input)) {
        require(parse_login(input) == login);
    }
    if (auto ticket = parse_game_ticket_line(input)) {
        require(input.size() <= 1024 && input.back() == '\n');
        const std::string line = game_ticket_line(*ticket);
        require(parse_game_ticket_line(line) == ticket || line.size() > 1024);
    }
    return 0;
}
