#pragma once

#include <GL/glew.h>

#include <array>
#include <vector>

// Named framebuffer objects: the table the renderer start fills, their creation with the
// size limits of the driver, the cached binding, attachments and the completeness check.
// All of it runs on the thread that holds the GL context.

inline constexpr int kMaxFBOs = 64;
inline constexpr int kMaxColorBuffers = 16;

// Allocated on the hunk and never freed one by one.
struct FBO_t {
    char name[64];
    int index;
    GLuint frameBuffer;
    // Only the first entries, up to the driver's colour attachments, take part.
    std::array<GLuint, kMaxColorBuffers> colorBuffers;
    GLuint depthBuffer;
    GLenum depthFormat;
    GLuint stencilBuffer;
    int width;
    int height;
};

// The framebuffers of the renderer start, by name. Null when their condition did not hold.
struct RendererFBOs {
    FBO_t* mainFBO[2] = {};
    FBO_t* depthtile1FBO = nullptr;
    FBO_t* depthtile2FBO = nullptr;
    FBO_t* lighttileFBO = nullptr;
    FBO_t* shadowMapFBO[5] = {};
    FBO_t* sunShadowMapFBO[5] = {};
    FBO_t* portalRenderFBO = nullptr;
    FBO_t* contrastRenderFBO = nullptr;
    FBO_t* bloomRenderFBO[2] = {};
};

extern RendererFBOs rendererFBOs;

// Every framebuffer made since the last start, in creation order.
[[nodiscard]] const std::vector<FBO_t*>& R_FBOTable();

// Forgets every record without touching GL: the start of a new table.
void R_ResetFBOTable();

// A new record with its GL framebuffer name; nothing is bound. Drops for a name of 64
// characters or more, a side below 1 or above the largest renderbuffer, or a full table.
FBO_t* R_CreateFBO(const char* name, int width, int height);
// Null binds the default framebuffer. GL is called only when the binding changes.
void R_BindFBO(FBO_t* fbo);
void R_BindNullFBO();
// Attach to the bound framebuffer's colour attachment 0, level 0. A target other than
// GL_TEXTURE_2D or a cube-map face warns and attaches nothing.
void R_AttachFBOTexture2D(GLenum target, GLuint texture);
void R_AttachFBOTexture3D(GLuint texture, int layer);
// As the depth and the stencil attachment of the bound framebuffer.
void R_AttachFBOTexturePackedDepthStencil(GLuint texture);
// A 24-bit depth renderbuffer of the framebuffer's size for the bound record: made and
// attached the first time, given storage again afterwards.
void R_CreateFBODepthBuffer(FBO_t* fbo);
// Whether the framebuffer is complete, with a warning naming what is wrong when it is not.
// The framebuffer bound before stays bound.
bool R_CheckFBO(const FBO_t* fbo);

// Renderer start: empties the table and makes the framebuffers of the window, the tiled
// lights, the shadow maps and the bloom that the GL configuration asks for.
void R_InitFBOs();
// Renderer shut-down: deletes every GL framebuffer and renderbuffer of the table.
void R_ShutdownFBOs();
// "listFBOs".
void R_ListFBOsCmd();
