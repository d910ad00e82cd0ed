// Draws the launcher's background picture, window icons (16, 32, 64) and the
// program file's icon images (16, 32, 48, 256) into a folder:
//   moonvale-artwork ASSETS_FOLDER
// The folder must hold DejaVuSans.ttf, used for the title lettering.
#include "scene.hpp"

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    if (!artwork::draw_background(folder / "DejaVuSans.ttf").write_png(folder / "background.png", false)) {
        return 1;
    }
    for (const int size : {16, 32, 48, 64, 256}) {
        if (!artwork::draw_icon(size).write_png(folder / ("icon-" + std::to_string(size) + ".png"), true)) {
            return 1;
        }
    }
    return 0;
}
