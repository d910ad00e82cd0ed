/*
 * Declares a table of OpenGL function pointers, built from a single macro list of type and name
 * pairs. The list is expanded once here to declare the members and once in load() to look each of
 * them up, so the two cannot drift apart. Drawing code calls through the global table, which holds
 * only nulls until load() has run with a context current. A function that the program can do
 * without stays out of the list, since a missing listed one makes load() fail.
 */
#pragma once

#include <GL/glcorearb.h>

namespace moonvale::platform::gl {

// The OpenGL 3.3 core entry points the drawing layer uses, loaded at run time
// through the window system (no link-time GL symbols beyond 1.1 on Windows).
#define MOONVALE_GL_FUNCTIONS(X)                                                                             \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                 \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                   \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                             \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                           \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                     \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                             \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                             \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                               \
    X(PFNGLCLEARPROC, Clear)                                                                                 \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                       \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                 \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                 \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                   \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                       \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                 \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                   \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                               \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                       \
    X(PFNGLDISABLEPROC, Disable)                                                                             \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                       \
    X(PFNGLENABLEPROC, Enable)                                                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                             \
    X(PFNGLFINISHPROC, Finish)                                                                               \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                             \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                   \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                       \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                             \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                           \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                     \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                             \
    X(PFNGLGETERRORPROC, GetError)                                                                           \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                   \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                     \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                       \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                     \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                     \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                       \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                     \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)                               \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                   \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                       \
    X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, TexImage2DMultisample)                                                 \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                 \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                                               \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                         \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                         \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                         \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                                                         \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                     \
    X(PFNGLVIEWPORTPROC, Viewport)

// Member names drop the "gl" prefix, which load() puts back when it asks for the address:
// BindBuffer is looked up as glBindBuffer. The pointers are plain members without a check of their
// own, so a call made before a successful load() goes through null. To use a further 3.3 function,
// add one line to the list above; its type must match the function exactly, because load() casts
// the address and the compiler cannot notice a mismatch.
struct Api {
// The null default matters for the global table: until load() runs, an entry reads as absent
// rather than as a stray address. The macro is removed again right after its single use, so that
// it does not leak into the files that include this header.
#define MOONVALE_GL_MEMBER(type, name) type name = nullptr;
    // Expands to one declaration per list entry, for example "PFNGLCLEARPROC Clear = nullptr;".
    // The order of the list fixes only the order of the members and of the lookups; nothing here
    // depends on it.
    MOONVALE_GL_FUNCTIONS(MOONVALE_GL_MEMBER)
#undef MOONVALE_GL_MEMBER
    // OpenGL 4.5; null where the context is older.
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;
};

// The loaded entry points of the current context. Main thread only.
extern Api api;

// Loads every entry point through `get_address` (glfwGetProcAddress). False
// when one of 3.3 is missing; the table is then unusable. Needs the context
// current, which tells whether the later ones exist.
using ProcAddressFunction = void (*(*)(const char*))();
// Must succeed before anything is called through the table. The version is read through the
// freshly loaded GetIntegerv, so the listed functions are fetched first and the optional one last.
// ClipControl does not affect the result: a 3.3 or 4.4 context returns true with it null, and
// callers have to test it before each use, while a 4.5 context has it looked up. Calling load()
// again overwrites every entry, so the table describes one context at a time.
[[nodiscard]] bool load(ProcAddressFunction get_address);

} // namespace moonvale::platform::gl
