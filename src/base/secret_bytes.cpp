#include "base/secret_bytes.hpp"

#include <openssl/crypto.h>

namespace moonvale {

void wipe_secret(std::string& text) noexcept {
    // The whole capacity: bytes past size() may still hold an earlier,
    // longer value of the same buffer.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void wipe_secret_from(std::string& text, std::size_t size) noexcept {
    if (size >= text.size()) {
        return;
    }
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data() + size, text.size() - size);
    text.resize(size);
}

void reserve_secret(std::string& text, std::size_t capacity) {
    if (text.capacity() >= capacity) {
        return;
    }
    std::string larger;
    larger.reserve(capacity);
    larger.assign(text);
    wipe_secret(text);
    text.swap(larger);
}

void wipe_secret(std::vector<char>& bytes) noexcept {
    bytes.resize(bytes.capacity());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace moonvale
