#pragma once

// For the tests of the studio's publishing: a release key in a file, and
// patch makers that go wrong on purpose. Each maker makes real patches
// (make_binary_patch) except from one old file, where it makes a patch that
// does not give the new file back, or throws.

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "patch_maker.hpp"
#include "release_patches.hpp"
#include "signing_key.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace moonvale::testing {

inline std::string hash_of(std::string_view bytes) {
    return to_lower_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// Writes a fresh release key as "release.pem" (PKCS#8 PEM) into the folder
// and returns its public key.
inline Ed25519PublicKey write_release_key(const TemporaryFolder& folder) {
    auto key = tools::SigningKey::generate();
    auto pem = key ? key->pkcs8_pem() : tools::ToolResult<std::string>(tools::tool_error(key.error()));
    if (!pem) {
        ADD_FAILURE() << "no release key: " << pem.error();
        return {};
    }
    folder.write("release.pem", *pem);
    return key->public_key();
}

// How a maker goes wrong from its faulty old file.
enum class MakerFault {
    FlippedByte,     // the patch is damaged: the reader refuses it
    OtherFilesPatch, // well formed, but it makes a slightly different file
    RuntimeError,    // throws std::runtime_error("suffix sorting failed")
    OutOfMemory,     // throws std::bad_alloc
};

inline tools::PatchMaker faulty_maker(MakerFault fault, std::string faulty_old) {
    return [fault, faulty_old](std::span<const std::uint8_t> old_file,
                               std::span<const std::uint8_t> new_file) {
        std::vector<std::uint8_t> patch = make_binary_patch(old_file, new_file);
        if (!std::ranges::equal(old_file, std::span(reinterpret_cast<const std::uint8_t*>(faulty_old.data()),
                                                    faulty_old.size()))) {
            return patch;
        }
        switch (fault) {
        case MakerFault::FlippedByte:
            patch[patch.size() / 2] ^= 0xff;
            return patch;
        case MakerFault::OtherFilesPatch: {
            std::vector<std::uint8_t> other(new_file.begin(), new_file.end());
            other.back() ^= 0x01;
            return make_binary_patch(old_file, other);
        }
        case MakerFault::RuntimeError:
            throw std::runtime_error("suffix sorting failed");
        case MakerFault::OutOfMemory:
            throw std::bad_alloc();
        }
        return patch;
    };
}

} // namespace moonvale::testing
