#pragma once

#include "base/sha256.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace moonvale {

// SHA-256 computed piece by piece, so a download can be hashed while its
// chunks are still in the cache. Same digest as sha256() over the whole.
class Sha256Stream {
  public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    // False when the hash could not be set up or updated; the digest is then
    // unavailable.
    bool update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; ends the stream.
    [[nodiscard]] std::optional<Sha256Digest> finish();

  private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_ok = false;
};

} // namespace moonvale
