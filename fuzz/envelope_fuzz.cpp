// Feeds arbitrary bytes to open_envelope, the reader of the signed release
// manifest. A key pair made at start-up lets inputs reach past the signature
// check: every input that reads as an Envelope is also tried with its payload
// signed by that key, so the Release reader and the field rules get fuzzed
// too. An accepted Release must come back unchanged through the writers.
#include "launcher/updates/release.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <string_view>

using namespace moonvale;

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

EVP_PKEY* g_key = nullptr;
Ed25519PublicKey g_public{};

std::vector<std::uint8_t> sign(std::string_view message) {
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    static constexpr unsigned char EMPTY = 0;
    const auto* bytes = message.empty() ? &EMPTY : reinterpret_cast<const unsigned char*>(message.data());
    require(context != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, g_key) == 1 &&
            EVP_DigestSign(context, signature.data(), &length, bytes, message.size()) == 1);
    EVP_MD_CTX_free(context);
    return signature;
}

void check_accepted(const Release& release) {
    require(release.revision != 0 && release.launcher_build != 0 && release.platform == "windows-x64");
    const std::string payload = write_release_json(release);
    require(parse_release(payload) == release);
    const std::string resigned = write_envelope_json(Envelope{payload, sign(payload)});
    require(open_envelope(resigned, g_public) == release);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    g_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::size_t length = g_public.size();
    require(g_key != nullptr && EVP_PKEY_get_raw_public_key(g_key, g_public.data(), &length) == 1);
    std::atexit([] { EVP_PKEY_free(g_key); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto release = open_envelope(input, g_public)) {
        require(parse_envelope(input).has_value());
        check_accepted(*release);
    }
    if (auto envelope = parse_envelope(input)) {
        require(parse_envelope(write_envelope_json(*envelope)) == envelope);
        Envelope signed_envelope{envelope->payload, sign(envelope->payload)};
        if (auto release = open_envelope(write_envelope_json(signed_envelope), g_public)) {
            check_accepted(*release);
        }
    }
    return 0;
}
