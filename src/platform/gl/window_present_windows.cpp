#include "platform/gl/window_present.hpp"

namespace moonvale::platform {

// WGL has no copy of a part of the back buffer: frames are swapped whole.
std::unique_ptr<BoxedPresent> open_boxed_present(GLFWwindow*) {
    return nullptr;
}

} // namespace moonvale::platform
