#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace artwork {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

[[nodiscard]] constexpr Rgb rgb(int red, int green, int blue) {
    return Rgb{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue)};
}

[[nodiscard]] Rgb mix(Rgb a, Rgb b, float t);

struct Point {
    float x = 0, y = 0;
};

// A floating-point picture with straight-alpha coverage blending; colour
// components are 0..255.
class Raster {
  public:
    Raster(int width, int height, Rgb fill, float alpha = 1.0f);

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }

    [[nodiscard]] Rgb at(int x, int y) const;
    void set(int x, int y, Rgb color, float alpha = 1.0f);
    // Lays colour over the pixel with the given opacity.
    void blend(int x, int y, Rgb color, float opacity);
    // Adds light to the pixel (glows, stars).
    void add(int x, int y, Rgb color, float amount);

    // Fills a polygon with 4 x 4 supersampled coverage.
    void fill_polygon(const std::vector<Point>& corners, Rgb color, float opacity = 1.0f);
    void fill_rect(float x, float y, float w, float h, Rgb color, float opacity = 1.0f);
    void fill_circle(float cx, float cy, float radius, Rgb color, float opacity = 1.0f);
    // Fills everything below the curve y = top(x) (larger y), antialiased per column.
    void fill_below(const std::function<float(float)>& top, Rgb color, float opacity = 1.0f);
    // A four-pointed star with arms of length r and waist 0.4 r.
    void fill_star(float cx, float cy, float r, Rgb color, float opacity = 1.0f);

    // Writes 8-bit RGB (alpha dropped) or RGBA.
    [[nodiscard]] bool write_png(const std::filesystem::path& path, bool with_alpha) const;

  private:
    int m_width;
    int m_height;
    std::vector<Rgb> m_color;
    std::vector<float> m_alpha;
};

} // namespace artwork
