#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The class of the driver, from its vendor, renderer and version texts.
enum class GLDriverVendor : int32_t {
    Unknown = 0,
    ATI = 1,
    Intel = 2,
    Mesa = 3,
    Nvidia = 4,
};

// The class of the hardware under the driver.
enum class GLHardwareVendor : int32_t {
    Unknown = 0,
    Software = 1,
    Translation = 2,
    Arm = 3,
    ATI = 4,
    Broadcom = 5,
    Intel = 6,
    Nvidia = 7,
};

// The renderer's second GL configuration record: the context, the driver classes and what
// the extension checks decided, rewritten at every renderer start.
struct glconfig2_t {
    bool hasTextureCompressionRGTC = false;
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
    GLDriverVendor driverVendor = GLDriverVendor::Unknown;
    GLHardwareVendor hardwareVendor = GLHardwareVendor::Unknown;
    // Every extension the context lists, blank-separated.
    std::string allExtensions;
    // "GL_" names, blank-separated: in use, and optional ones the driver lacks.
    std::string usedExtensions;
    std::string missingExtensions;
    int32_t maxTextureUnits = 0;
    int32_t maxCubeMapTextureSize = 0;
    char glslVersionText[1024] {};
    // major × 100 + minor, 450 for "4.50".
    int32_t glslVersion = 0;
    int32_t maxVertexUniforms = 0;
    int32_t maxVertexAttribs = 0;
    bool hasVertexSkinning = false;
    // Bones per pass, 0 to 256.
    int32_t maxVertexSkinningBones = 0;
    // Fragment-program limits, read in compatibility contexts only.
    int32_t maxAluInstructions = 0;
    int32_t maxTexIndirections = 0;
    bool hasDrawBuffers = false;
    bool hasInternalFormatQuery2 = false;
    bool hasHalfFloatPixel = false;
    bool hasTextureFloat = false;
    // Blending into GL_RGBA16: -1 not tested, 0 no, 1 yes.
    int32_t rgba16BlendSupport = -1;
    bool hasTextureInteger = false;
    bool hasTextureRG = false;
    bool hasComputeShader = false;
    bool hasBindlessTexture = false;
    bool hasShaderDrawParameters = false;
    bool hasShaderStorageBuffer = false;
    bool hasMultiDrawIndirect = false;
    bool hasIndirectParameters = false;
    bool hasShadingLanguage420Pack = false;
    bool hasExplicitUniformLocation = false;
    bool hasShaderImageLoadStore = false;
    bool hasShaderAtomicCounters = false;
    bool hasShaderAtomicCounterOps = false;
    bool hasShaderSubgroup = false;
    bool subgroupBasic = false;
    bool subgroupVote = false;
    bool subgroupArithmetic = false;
    bool subgroupBallot = false;
    bool subgroupShuffle = false;
    bool subgroupShuffleRelative = false;
    // The GLSL side does not use clustered operations: never set.
    bool subgroupClustered = false;
    bool subgroupQuad = false;
    bool hasMaterialSystem = false;
    bool hasGpuShader4 = false;
    bool hasGpuShader5 = false;
    bool hasTextureGather = false;
    int32_t maxDrawBuffers = 0;
    float maxTextureAnisotropy = 0.0f;
    float textureAnisotropy = 0.0f;
    bool hasTextureAnisotropy = false;
    int32_t maxRenderbufferSize = 0;
    int32_t maxColorAttachments = 0;
    bool hasProgramBinary = false;
    bool hasBufferStorage = false;
    bool hasUniformBufferObject = false;
    bool hasMapBufferRange = false;
    bool hasSync = false;
    bool hasDepthClamp = false;
    bool hasHalfFloatVertex = false;
    // The GLSL feature selection fills these.
    bool realtimeLighting = false;
    bool shadowMapping = false;
    int32_t shadowingMode = 0;
    bool deluxeMapping = false;
    bool normalMapping = false;
    bool specularMapping = false;
    bool physicalMapping = false;
    bool reliefMapping = false;
    bool bloom = false;
    bool motionBlur = false;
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
// Shows the frame: swaps the window's buffers, unless the frame was drawn into the front
// buffer, where it shows without a swap (a swap would show the stale back buffer). The
// renderer's back end passes what its copy of r_drawBuffer says; the form without an
// argument reads r_drawBuffer.
void GLimp_EndFrame(bool drawnToFrontBuffer);
void GLimp_EndFrame();
// True when r_drawBuffer names the front buffer.
[[nodiscard]] bool GLimp_DrawsToFrontBuffer();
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

// The system's error box titled "Tallowmere", over the window when there is one. Shown only
// once SDL's video has started: without a display there is nobody to read it, and SDL would
// only fail. Returns when the box is closed.
void GLimp_ShowErrorBox(std::string_view message);

// Hands the renderer's pending commands over and waits until they ran, so that the GL
// context is current here: what the renderer installed does it, nothing before.
void R_SyncRenderThread();
void GLimp_SetSyncRenderThread(void (*sync)());

// The window's full-screen state; switching it returns false with SDL's error when SDL
// refuses.
[[nodiscard]] bool GLimp_IsFullscreen();
[[nodiscard]] bool GLimp_SwitchFullscreen(bool fullscreen);
void GLimp_SetBordered(bool bordered);
