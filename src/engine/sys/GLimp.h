#pragma once

#include <cstdint>
#include <string>

// The one SDL window of the renderer and its OpenGL context. Main thread only. SDL's own
// headers stay out of here: only this library's sources see them.

struct SDL_Window;

enum class GLProfile : int32_t {
    Undefined = 0,
    Compatibility = 1,
    Core = 2,
};

// What a context is asked to be or turned out to be; major 0 means no context is recorded.
struct GLContextDescription {
    int32_t major = 0;
    int32_t minor = 0;
    GLProfile profile = GLProfile::Undefined;
    // 24 (8 bits per colour channel) or 16 (4 bits are asked for).
    int32_t colorBits = 0;

    friend bool operator==(const GLContextDescription&, const GLContextDescription&) = default;
};

enum class GLDriverType : int32_t {
    Integrated = 0,
    Standalone = 1,
    OpenGL3 = 2,
    Mesa = 3,
};

enum class GLHardwareType : int32_t {
    Generic = 0,
    AtiR300 = 1,
};

// The renderer's GL configuration record; the window and the context negotiation fill it.
struct glconfig_t {
    // GL_RENDERER without a final line feed.
    char rendererText[1024] {};
    char vendorText[1024] {};
    char versionText[1024] {};
    int32_t maxTextureSize = 0;
    int32_t colorBits = 0;
    GLDriverType driverType = GLDriverType::Integrated;
    GLHardwareType hardwareType = GLHardwareType::Generic;
    int32_t textureCompression = 0;
    int32_t displayIndex = 0;
    float displayAspect = 0.0f;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    // 0 until the first window exists.
    int32_t vidWidth = 0;
    int32_t vidHeight = 0;
    bool smpActive = false;
};

// The context fields of the renderer's second GL configuration record; the capability
// fields join them with the extension checks.
struct glconfig2_t {
    // 0.0 while the highest available context was not looked for.
    int32_t highestMajor = 0;
    int32_t highestMinor = 0;
    // The chosen context's version.
    int32_t requestedMajor = 0;
    int32_t requestedMinor = 0;
    // Parsed from GL_VERSION.
    int32_t providedMajor = 0;
    int32_t providedMinor = 0;
    bool coreProfile = false;
    bool forwardCompatible = false;
};

glconfig_t& GLimp_Config();
glconfig2_t& GLimp_Config2();

// "24-bit OpenGL 3.2 core".
[[nodiscard]] std::string GLimp_ContextDescription(const GLContextDescription& context);

[[nodiscard]] bool GLimp_CreateWindow(bool fullscreen, bool bordered, const GLContextDescription& context);
// Makes sure a window fit for the context, the current size and the two flags exists: the
// same size and context only switch full screen and border.
[[nodiscard]] bool GLimp_SetWindowMode(bool fullscreen, bool bordered, const GLContextDescription& context);
void GLimp_DestroyWindow();
void GLimp_EndFrame();
void GLimp_Minimize();
// Fills r_availableModes from the window's display; always reports success.
bool GLimp_DetectAvailableModes();

struct GLimpMode {
    int width;
    int height;
};
// Closest to the display's aspect first; within 0.001 of each other, the smaller first.
[[nodiscard]] int GLimp_CompareModes(const GLimpMode& a, const GLimpMode& b);
void GLimp_SetSwapInterval(int32_t interval);

// Null while there is no window.
[[nodiscard]] SDL_Window* GLimp_Window();

// Waits for the render thread and takes the GL context back. There is no render thread yet,
// so there is nothing to wait for.
void R_SyncRenderThread();
