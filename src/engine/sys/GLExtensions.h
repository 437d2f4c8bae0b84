#pragma once

#include <GL/glew.h>

// What GLimp_CheckExtension is told of an extension; the bits combine.
enum GLExtensionFlag : int {
    ExtOptional = 0,
    // Absence is fatal.
    ExtRequired = 2,
    // Part of core OpenGL: present in a core-profile context even when the driver does not
    // list it.
    ExtCore = 4,
    ExtRequiredCore = 6,
};

// The framebuffer entry points the renderer calls: the core ones, or those of
// EXT_framebuffer_object on drivers that lack ARB_framebuffer_object.
struct GLFramebufferFunctions {
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
    PFNGLGENERATEMIPMAPPROC generateMipmap = nullptr;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
};

[[nodiscard]] const GLFramebufferFunctions& GLimp_FramebufferFunctions();

// Whether the renderer uses the extension (name without "GL_"): listed by the driver (or
// part of a core context), and enabled by the player; logs the outcome and records the
// name as used or missing. A missing required extension is fatal.
[[nodiscard]] bool GLimp_CheckExtension(int flags, bool listed, const char* name, bool enabled);

// Reads the context's own list of extensions into allExtensions of glconfig2_t: the indexed
// names in a GL 3+ context, the GL_EXTENSIONS text otherwise.
void GLimp_ReadExtensionList();

// Decides which optional features the renderer uses, from allExtensions, the settings and
// the driver workarounds, and reads the driver's limits: fills glconfig2_t and the
// framebuffer entry points. Fatal when a required extension is missing.
void GLimp_InitExtensions();
