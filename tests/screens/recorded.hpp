#pragma once

#include "launcher/screen/recording_canvas.hpp"
#include "launcher/screen/resources.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace moonvale {

// Resources as a RecordingCanvas hands them out: distinct regular and bold fonts.
inline const ScreenResources TEST_RESOURCES{TextureId{7}, FontId{1}, FontId{2}};

// The recorded commands of one kind whose rectangle is exactly `rect`.
inline std::vector<DrawCommand> with_rect(const RecordingCanvas& canvas, CommandKind kind, Rect rect) {
    std::vector<DrawCommand> found;
    for (const DrawCommand& command : canvas.of_kind(kind)) {
        if (command.rect == rect) {
            found.push_back(command);
        }
    }
    return found;
}

// Asserts a text command exactly: position, font, size and colour.
inline void expect_text(const RecordingCanvas& canvas, std::string_view text, Vec2 at, FontRef font,
                        float size, Color color) {
    const auto command = canvas.find_text(text);
    ASSERT_TRUE(command.has_value()) << "no text \"" << text << "\"";
    EXPECT_FLOAT_EQ(command->a.x, at.x) << text;
    EXPECT_FLOAT_EQ(command->a.y, at.y) << text;
    EXPECT_EQ(command->font, font) << text;
    EXPECT_FLOAT_EQ(command->size, size) << text;
    EXPECT_EQ(command->color, color) << text;
}

} // namespace moonvale
