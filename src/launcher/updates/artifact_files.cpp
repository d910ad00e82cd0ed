#include "launcher/updates/artifact_files.hpp"

#include "launcher/common/constants.hpp"
#include "platform/file_system.hpp"

#include <fstream>
#include <memory>
#include <new>
#include <openssl/evp.h>
#include <string>

namespace moonvale {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // With a static digest and a one-shot call this fails only when OpenSSL
    // cannot allocate; the zero digest then matches no artifact.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        digest.fill(0);
    }
    return digest;
}

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(HEX[byte >> 4]);
        text.push_back(HEX[byte & 0x0F]);
    }
    return text;
}

std::filesystem::path executable_path(const std::filesystem::path& install_directory,
                                      const Artifact& artifact) {
    return install_directory / (artifact.sha256 + ".exe");
}

bool artifact_matches(const Artifact& artifact, const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size != artifact.size) {
        return false;
    }
    // Artifacts of an accepted release are never larger; a bigger size is no
    // reason to try a huge allocation.
    if (size > ARTIFACT_LIMIT) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> content(new (std::nothrow) std::uint8_t[size]);
    if (!content) {
        return false;
    }
    std::ifstream file;
    // Unbuffered: the one read goes straight into the buffer of exactly the
    // expected size, without a copy through the stream's own buffer.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::binary);
    if (!file) {
        return false;
    }
    const auto want = static_cast<std::streamsize>(size);
    file.read(reinterpret_cast<char*>(content.get()), want);
    if (file.gcount() != want) {
        return false;
    }
    const Sha256Digest digest = sha256({content.get(), size});
    return to_lower_hex(digest) == artifact.sha256;
}

std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t pid) {
    std::filesystem::path temporary = target;
    temporary.replace_extension("." + std::to_string(pid) + ".part");
    return temporary;
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::span<const std::uint8_t> bytes) {
    const std::filesystem::path temporary = temporary_path(target, platform::current_process_id());
    auto file = platform::NewFile::create(temporary);
    if (!file) {
        return std::unexpected(file.error());
    }
    std::error_code error = file->write_all(bytes);
    if (!error) {
        error = file->flush_to_storage();
    }
    if (!error) {
        error = file->close();
    }
    if (!error) {
        std::filesystem::rename(temporary, target, error);
    }
    if (error) {
        (void)file->close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(error);
    }
    // The rename is only durable once the folder's entry is on stable storage.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (std::error_code flush_error = platform::flush_directory(folder)) {
        return std::unexpected(flush_error);
    }
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes) {
    return write_file_atomically(target, as_bytes(bytes));
}

} // namespace moonvale
