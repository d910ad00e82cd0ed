#pragma once

#include "launcher/screen/recording_canvas.hpp"
#include "launcher/screen/resources.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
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

// A command in a few words, for comparing the order of drawing: its kind and
// its rectangle or text.
inline std::string describe(const DrawCommand& command) {
    std::ostringstream out;
    const auto rect = [&](const char* kind) {
        out << kind << ' ' << command.rect.x << ' ' << command.rect.y << ' ' << command.rect.w << ' '
            << command.rect.h;
    };
    switch (command.kind) {
    case CommandKind::FillRect:
        rect("fill");
        break;
    case CommandKind::OutlineRect:
        rect("outline");
        break;
    case CommandKind::Texture:
        rect("texture");
        break;
    case CommandKind::Text:
        out << "text " << command.text;
        break;
    case CommandKind::Line:
        out << "line";
        break;
    case CommandKind::Triangle:
        out << "triangle";
        break;
    case CommandKind::FillCircle:
        out << "circle";
        break;
    case CommandKind::Clear:
        out << "clear";
        break;
    case CommandKind::SetCamera:
        out << "camera";
        break;
    case CommandKind::ResetCamera:
        out << "reset camera";
        break;
    }
    return out.str();
}

inline std::vector<std::string> describe(const std::vector<DrawCommand>& commands, std::size_t from = 0,
                                         std::size_t count = SIZE_MAX) {
    std::vector<std::string> described;
    for (std::size_t i = from; i < commands.size() && described.size() < count; ++i) {
        described.push_back(describe(commands[i]));
    }
    return described;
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
