// The credential store on Windows: one generic credential of the current
// user, named by the user, a full stop and the service.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "platform/credential_store.hpp"
#include "platform/utf16.hpp"

#include <memory>
#include <optional>
#include <string>

namespace moonvale::platform {

namespace {

constexpr wchar_t CREDENTIAL_COMMENT[] = L"Saved login of the Moonvale Duels launcher";

struct CredentialFree {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

std::optional<std::wstring> wide(std::string_view text) {
    auto units = utf16_from_utf8(text);
    if (!units) {
        return std::nullopt;
    }
    return std::wstring(units->begin(), units->end());
}

std::optional<std::wstring> target_name(std::string_view service, std::string_view user) {
    std::string name(user);
    name.push_back('.');
    name.append(service);
    return wide(name);
}

class WindowsCredentialStore final : public CredentialStore {
  public:
    std::expected<std::string, CredentialError> read(std::string_view service,
                                                     std::string_view user) override {
        auto target = target_name(service, user);
        if (!target) {
            return std::unexpected(CredentialError::Failure);
        }
        CREDENTIALW* raw = nullptr;
        if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
            return std::unexpected(GetLastError() == ERROR_NOT_FOUND ? CredentialError::NoEntry
                                                                     : CredentialError::Failure);
        }
        std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
        auto text = utf8_from_utf16le_bytes(
            std::span<const std::uint8_t>(credential->CredentialBlob, credential->CredentialBlobSize));
        if (!text) {
            return std::unexpected(CredentialError::Failure);
        }
        return *text;
    }

    std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                               std::string_view secret) override {
        auto target = target_name(service, user);
        auto user_name = wide(user);
        auto blob = utf16le_bytes_from_utf8(secret);
        if (!target || !user_name || !blob || blob->size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
            return std::unexpected(CredentialError::Failure);
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target->data();
        credential.Comment = const_cast<wchar_t*>(CREDENTIAL_COMMENT);
        credential.CredentialBlobSize = static_cast<DWORD>(blob->size());
        credential.CredentialBlob = blob->data();
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.AttributeCount = 0;
        credential.Attributes = nullptr;
        credential.TargetAlias = nullptr;
        credential.UserName = user_name->data();
        if (!CredWriteW(&credential, 0)) {
            return std::unexpected(CredentialError::Failure);
        }
        return {};
    }

    std::expected<void, CredentialError> remove(std::string_view service, std::string_view user) override {
        auto target = target_name(service, user);
        if (!target) {
            return std::unexpected(CredentialError::Failure);
        }
        if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) {
            return std::unexpected(GetLastError() == ERROR_NOT_FOUND ? CredentialError::NoEntry
                                                                     : CredentialError::Failure);
        }
        return {};
    }
};

} // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<WindowsCredentialStore>();
}

} // namespace moonvale::platform
