#pragma once

#include "launcher/screen/canvas.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace moonvale::platform {

// Which pixel layout a decoded image gets.
enum class PngChannels { Rgb, Rgba };

// Decodes a PNG of any colour type and depth into 8-bit RGB or RGBA, rows top
// first. nullopt when the bytes are not a valid PNG.
[[nodiscard]] std::optional<Image> decode_png(std::span<const std::uint8_t> bytes, PngChannels channels);

// Encodes 8-bit RGB or RGBA (by image.channels) as PNG bytes. nullopt when the
// image is inconsistent (pixel count, channels, zero size).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encode_png(const Image& image);

} // namespace moonvale::platform
