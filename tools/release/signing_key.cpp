/*
 * Makes, loads, exports and uses an Ed25519 key through OpenSSL, and converts public keys to and
 * from hexadecimal. A key enters through generate or load, which hand a raw OpenSSL pointer to
 * SigningKey; its deleter frees it once. Temporary buffers that held the secret text are wiped
 * after use, and OpenSSL failures in making, loading, exporting and signing become one-line
 * errors.
 */
#include "signing_key.hpp"

#include "base/hex_text.hpp"
#include "bounded_read.hpp"
#include "hex_text.hpp"

#include <algorithm>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace moonvale::tools {

namespace {

// A PEM secret key of Ed25519 is about 120 bytes; anything much larger is not one.
constexpr std::size_t SECRET_KEY_FILE_LIMIT = 16384;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

ToolResult<SigningKey> SigningKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        return tool_error("cannot generate an Ed25519 key");
    }
    return SigningKey(key);
}

ToolResult<SigningKey> SigningKey::load(const std::filesystem::path& pem_file) {
    auto text = read_bounded(pem_file, SECRET_KEY_FILE_LIMIT);
    if (!text) {
        return tool_error("cannot read secret key '" + pem_file.string() + "': " + text.error());
    }
    // Text over the limit may still contain a secret, so it is wiped before it is refused.
    if (text->size() > SECRET_KEY_FILE_LIMIT) {
        OPENSSL_cleanse(text->data(), text->size());
        return tool_error("'" + pem_file.string() + "' is not an Ed25519 secret key in PEM form");
    }
    // The BIO reads straight from text without copying it, so text must stay unchanged until the
    // key is parsed.
    BioPtr bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // The wipe comes before the checks so that the failing path is covered too.
    OPENSSL_cleanse(text->data(), text->size());
    // The PEM reader also accepts other kinds of key, such as RSA, hence the type test. Freeing a
    // null key does nothing, so both cases share one exit.
    if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return tool_error("'" + pem_file.string() + "' is not an Ed25519 secret key in PEM form");
    }
    return SigningKey(key);
}

ToolResult<std::string> SigningKey::pkcs8_pem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PKCS8PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return tool_error("cannot encode the secret key");
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own memory: the text has to be copied out and wiped before
    // the BIO is freed. The returned copy still holds the secret, and wiping it is up to the
    // caller.
    const long length = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, static_cast<std::size_t>(length));
    OPENSSL_cleanse(data, static_cast<std::size_t>(length));
    return pem;
}

Ed25519PublicKey SigningKey::public_key() const {
    Ed25519PublicKey key{};
    // OpenSSL takes the buffer's capacity in length and puts the number of bytes written there.
    std::size_t length = key.size();
    EVP_PKEY_get_raw_public_key(m_key.get(), key.data(), &length);
    return key;
}

ToolResult<Ed25519Signature> SigningKey::sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    Ed25519Signature signature{};
    std::size_t length = signature.size();
    // A non-null pointer even for an empty message: OpenSSL refuses a null one.
    static const std::uint8_t EMPTY = 0;
    const std::uint8_t* data = message.empty() ? &EMPTY : message.data();
    // The digest is null because Ed25519 does its own hashing, and the message goes in with a
    // single call because OpenSSL offers no piecewise signing for it. Anything but a full 64-byte
    // signature is an error.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, data, message.size()) != 1 ||
        length != signature.size()) {
        return tool_error("cannot sign with the secret key");
    }
    return signature;
}

std::string public_key_hex(const Ed25519PublicKey& key) {
    return to_lower_hex(key);
}

std::optional<Ed25519PublicKey> parse_public_key_hex(std::string_view text) {
    auto bytes = parse_hex(text);
    Ed25519PublicKey key{};
    // The size test protects the copy below into the fixed array: 62 digits would give only 31
    // bytes.
    if (!bytes || bytes->size() != key.size()) {
        return std::nullopt;
    }
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

} // namespace moonvale::tools
