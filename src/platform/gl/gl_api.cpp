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
    return complete;
}

} // namespace moonvale::platform::gl
