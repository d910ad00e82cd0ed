/*
 * Keeps user names and password hashes in a map in memory, mirrored in a JSON file. Opening fills
 * the map from the file; after that, password checks read only the map, and adding an account
 * writes a complete new file before the map changes. One mutex guards the map, so a check sees a
 * new account only once it has been saved.
 */
#include "account_store.hpp"

#include "bounded_read.hpp"
#include "launcher/support/atomic_file.hpp"

#include <nlohmann/json.hpp>

namespace moonvale::tools {

namespace {

// Far more accounts than a development service will ever hold.
constexpr std::size_t ACCOUNTS_FILE_LIMIT = 64 * 1024 * 1024;

nlohmann::json to_json(const std::string& username, const PasswordHash& hash) {
    return {{"username", username}, {"salt", hash.salt_hex}, {"hash", hash.hash_hex},
            {"n", hash.cost},       {"r", hash.block_size},  {"p", hash.parallelism}};
}

PasswordHash hash_from_json(const nlohmann::json& entry) {
    return PasswordHash{.salt_hex = entry.at("salt").get<std::string>(),
                        .hash_hex = entry.at("hash").get<std::string>(),
                        .cost = entry.at("n").get<std::uint64_t>(),
                        .block_size = entry.at("r").get<std::uint64_t>(),
                        .parallelism = entry.at("p").get<std::uint64_t>()};
}

} // namespace

ToolResult<std::unique_ptr<AccountStore>> AccountStore::open(std::filesystem::path file) {
    auto store = std::make_unique<AccountStore>(file);
    std::error_code exists_error;
    // Only a definite "not there" gives an empty store. If the existence check itself fails,
    // control goes on to the read, so that unreachable accounts aren't taken for none and
    // overwritten by the next add.
    if (!std::filesystem::exists(file, exists_error) && !exists_error) {
        return store;
    }
    auto text = read_bounded(file, ACCOUNTS_FILE_LIMIT);
    if (!text) {
        return tool_error("cannot read '" + file.string() + "': " + text.error());
    }
    // Bad JSON, a missing key, a wrong type and the throws below all end in the one catch, and the
    // partly filled store is dropped with it.
    try {
        if (text->size() > ACCOUNTS_FILE_LIMIT) {
            throw std::length_error("too large");
        }
        const auto document = nlohmann::json::parse(*text);
        for (const auto& entry : document.at("accounts")) {
            if (!store->m_accounts.emplace(entry.at("username").get<std::string>(), hash_from_json(entry))
                     .second) {
                throw std::invalid_argument("duplicate account");
            }
        }
    } catch (const std::exception&) {
        return tool_error("'" + file.string() +
                          "' is not an accounts file of this service; move it away to start afresh");
    }
    return store;
}

AccountStore::Added AccountStore::add(const std::string& username, const PasswordHash& hash) {
    std::lock_guard lock(m_mutex);
    if (m_accounts.contains(username)) {
        return Added::NameTaken;
    }
    // The change is made on a copy, so a failed save leaves the map as it was. The lock is held
    // across the save; otherwise two adds could start from the same map and the later one would
    // lose the other's account.
    auto updated = m_accounts;
    updated.emplace(username, hash);
    if (!save(updated)) {
        return Added::NotSaved;
    }
    m_accounts = std::move(updated);
    return Added::Created;
}

bool AccountStore::check(const std::string& username, std::string_view password) const {
    std::optional<PasswordHash> stored;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_accounts.find(username); found != m_accounts.end()) {
            // Copied out so that the hashing below runs without the lock and doesn't hold up other
            // requests.
            stored = found->second;
        }
    }
    // An unknown name is still hashed, against a fixed substitute; has_value() below then refuses
    // it even if that hash matches.
    const bool matches = password_matches(stored.value_or(unknown_account_hash()), password);
    return stored.has_value() && matches;
}

bool AccountStore::save(const std::map<std::string, PasswordHash, std::less<>>& accounts) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [username, hash] : accounts) {
        list.push_back(to_json(username, hash));
    }
    const std::string text = nlohmann::json{{"accounts", std::move(list)}}.dump(1) + "\n";
    return write_file_atomically(m_file, text).has_value();
}

} // namespace moonvale::tools
