/*
 * Fills the global function table by expanding the header's list into one lookup per entry, going
 * on past a missing one.
 */
#include "platform/gl/gl_api.hpp"

namespace moonvale::platform::gl {

Api api;

bool load(ProcAddressFunction get_address) {
    bool complete = true;
#define MOONVALE_GL_LOAD(type, name)                                                                         \
    api.name = reinterpret_cast<type>(get_address("gl" #name));                                              \
    complete = complete && api.name != nullptr;
    MOONVALE_GL_FUNCTIONS(MOONVALE_GL_LOAD)
#undef MOONVALE_GL_LOAD
    GLint major = 0, minor = 0;
    if (complete) {
        api.GetIntegerv(GL_MAJOR_VERSION, &major);
        api.GetIntegerv(GL_MINOR_VERSION, &minor);
    }
    // The version is tested first because a non-null address alone does not prove support on every
    // platform. An incomplete table leaves it at 0.0, hence null.
    api.ClipControl = major > 4 || (major == 4 && minor >= 5)
                          ? reinterpret_cast<PFNGLCLIPCONTROLPROC>(get_address("glClipControl"))
                          : nullptr;
    return complete;
}

} // namespace moonvale::platform::gl
