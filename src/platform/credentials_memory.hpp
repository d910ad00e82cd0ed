#pragma once

#include "platform/credential_store.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace moonvale::platform {

// A credential store held in memory, for tests of the logic above the
// store. Each operation can be made to fail on demand, and the store counts
// how often each was called so a test can tell that it was not consulted.
// One call at a time, like every CredentialStore.
class MemoryCredentialStore final : public CredentialStore {
  public:
    enum class Operation { Read, Write, Remove };

    [[nodiscard]] std::expected<std::string, CredentialError> read(std::string_view service,
                                                                   std::string_view user) override;
    [[nodiscard]] std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                                             std::string_view secret) override;
    [[nodiscard]] std::expected<void, CredentialError> remove(std::string_view service,
                                                              std::string_view user) override;

    // From now on the operation reports CredentialError::Failure and changes nothing.
    void fail(Operation operation) { m_failing[index(operation)] = true; }
    // The operation works again.
    void heal(Operation operation) { m_failing[index(operation)] = false; }

    // Direct access to the entries, bypassing failures and counters.
    void put(std::string_view service, std::string_view user, std::string_view secret);
    [[nodiscard]] std::optional<std::string> secret(std::string_view service, std::string_view user) const;
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }

    // How often the operation was called, failed calls included.
    [[nodiscard]] std::size_t calls(Operation operation) const { return m_calls[index(operation)]; }

  private:
    using Key = std::pair<std::string, std::string>;
    static constexpr std::size_t index(Operation operation) { return static_cast<std::size_t>(operation); }
    // Counts the call; true when the operation is told to fail.
    bool begin(Operation operation);

    std::map<Key, std::string> m_entries;
    std::array<bool, 3> m_failing{};
    std::array<std::size_t, 3> m_calls{};
};

} // namespace moonvale::platform
