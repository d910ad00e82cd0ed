// The yardstick for the launcher's start-up and idle cost: the same GLFW
// window (title, size, 4x multisampling, OpenGL 3.3 core), the background
// artwork as one texture on a full-window quad, and nothing else.
//
//   minimal-window ARTWORK.png capture OUT.png   draw one frame, write it, end
//   minimal-window ARTWORK.png run SECONDS       draw at 60 frames a second
// GLFW brings in GL/gl.h, which the extension header must follow.
// clang-format off
#define GL_GLEXT_PROTOTYPES
#include <GLFW/glfw3.h>
#include <GL/glext.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spng.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// After a successful decode, rgb holds width * height * 3 bytes with no padding between rows, top
// row first.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A false result can leave picture partly filled, since its size is set before the pixels are
// decoded.
bool decode(const char* file, Picture& picture) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr header{};
    std::size_t size = 0;
    // The header must parse before the size is asked for; the size is for three bytes a pixel, so
    // a 1000 x 600 picture needs 1,800,000 bytes whatever colour type the file uses.
    bool ok = spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
    if (ok) {
        picture.width = header.width;
        picture.height = header.height;
        picture.rgb.resize(size);
        ok = spng_decode_image(ctx, picture.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

bool encode(const char* file, std::uint32_t width, std::uint32_t height,
            const std::vector<std::uint8_t>& rgba) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Must be set before encoding starts, or there is no internal buffer for spng_get_png_buffer
    // to hand over.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &header);
    int error = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    // Ownership of the finished buffer passes to this function, so it is released with std::free
    // and not by spng_ctx_free.
    void* png = error == 0 ? spng_get_png_buffer(ctx, &length, &error) : nullptr;
    bool ok = png != nullptr;
    if (ok) {
        std::ofstream out(file, std::ios::binary);
        out.write(static_cast<const char*>(png), static_cast<std::streamsize>(length));
        ok = static_cast<bool>(out);
        std::free(png);
    }
    spng_ctx_free(ctx);
    return ok;
}

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Builds the quad from gl_VertexID alone, so no vertex buffer is needed. Vertices 0 to 3 become
// corners (0,0), (1,0), (0,1) and (1,1). Vertex 2 lands at (-1, 1), the top left of the window,
// with uv (0, 0): the vertical flip is needed because the picture's first row is its top one.
const char* VERTEX = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
const char* FRAGMENT = R"(#version 330 core
in vec2 uv;
uniform sampler2D artwork;
out vec4 colour;
void main() { colour = texture(artwork, uv); })";

// Returns the frame just drawn as RGBA rows, top row first. Call it before the buffers are
// swapped, because the back buffer's content is undefined afterwards.
std::vector<std::uint8_t> read_frame(int width, int height) {
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Resolves the window's multisampled pixels into the single-sample renderbuffer; a resolving
    // blit needs source and destination rectangles of the same size.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Without this switch glReadPixels would read the window instead of the resolved copy.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    std::vector<std::uint8_t> bottom_up(static_cast<std::size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<std::uint8_t> rows(bottom_up.size());
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // OpenGL returns the bottom row first. At 1000 x 600, output row 0 is copied from row 599, at
    // byte 2,396,000.
    for (int y = 0; y < height; ++y) {
        std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * stride), stride,
                    rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
    }
    return rows;
}

} // namespace

// Exits with 2 for a wrong argument count and 1 when a checked step fails.
int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string mode = argv[2];
    if (!glfwInit()) {
        return 1;
    }
    // Hints only affect windows created after them.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, 4);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1000, 600, "Quorl  |  Moonvale Duels", nullptr, nullptr);
    if (!window) {
        return 1;
    }
    // The OpenGL calls below and the swap interval all act on the current context.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    Picture picture;
    if (!decode(argv[1], picture)) {
        return 1;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are packed at three bytes a pixel. The default alignment of 4 would expect 3004 bytes
    // for a 1001-pixel row that holds 3003, skewing the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, static_cast<GLsizei>(picture.width),
                 static_cast<GLsizei>(picture.height), 0, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, VERTEX));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, FRAGMENT));
    // The artwork sampler keeps its initial value 0, which matches the default texture unit the
    // texture is bound to.
    glLinkProgram(program);
    // The core profile refuses to draw without a bound vertex array, even an empty one.
    GLuint vertex_array = 0;
    glGenVertexArrays(1, &vertex_array);

    const auto frame_time = std::chrono::microseconds(16667);
    const auto start = std::chrono::steady_clock::now();
    // A mode other than "run" gets zero seconds, and so does text that atof cannot read; the loop
    // then ends after one frame.
    const auto run_for =
        mode == "run" ? std::chrono::duration<double>(std::atof(argv[3])) : std::chrono::duration<double>(0);
    auto next = start;
    int status = 0;
    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        int width = 0, height = 0;
        // Asked for every frame, in pixels, so the viewport follows resizing and display scaling.
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(8 / 255.0f, 27 / 255.0f, 42 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vertex_array);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (mode == "capture") {
            status = encode(argv[3], static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            read_frame(width, height))
                         ? 0
                         : 1;
            break;
        }
        glfwSwapBuffers(window);
        if (std::chrono::steady_clock::now() - start >= run_for) {
            break;
        }
        // Deadlines advance from the start time, not from now, so a late frame shortens the next
        // sleep instead of shifting the whole schedule.
        next += frame_time;
        std::this_thread::sleep_until(next);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
