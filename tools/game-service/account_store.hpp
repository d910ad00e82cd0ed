#pragma once

#include "password_hash.hpp"
#include "tool_result.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace moonvale::tools {

// The accounts of the development service, kept in one JSON file that is
// rewritten atomically on every change. Names are case-sensitive. Safe to
// use from the server's request threads at once.
class AccountStore {
  public:
    // Reads the file (a missing file is an empty store). A file that cannot
    // be read or understood is an error: the store never starts over on top
    // of accounts it could not read.
    [[nodiscard]] static ToolResult<std::unique_ptr<AccountStore>> open(std::filesystem::path file);

    enum class Added { Created, NameTaken, NotSaved };
    // Adds an account and saves the file; nothing changes unless the save
    // succeeded.
    [[nodiscard]] Added add(const std::string& username, const PasswordHash& hash);

    // Whether the name has an account and the password is its password. A
    // name without an account costs the same hashing work as a wrong password.
    [[nodiscard]] bool check(const std::string& username, std::string_view password) const;

    explicit AccountStore(std::filesystem::path file) : m_file(std::move(file)) {}

  private:
    [[nodiscard]] bool save(const std::map<std::string, PasswordHash, std::less<>>& accounts) const;

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::map<std::string, PasswordHash, std::less<>> m_accounts;
};

} // namespace moonvale::tools
