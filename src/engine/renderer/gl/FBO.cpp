/*
 * Keeps the table of named framebuffer objects and wraps the GL calls that create, bind, fill,
 * check and delete them. The records live on the hunk and the table holds pointers to them in
 * creation order. Binding goes through glState.currentFBO, which spares repeated GL calls but is
 * right only while other code that binds directly puts the binding back. The attach functions act
 * on whatever framebuffer is bound, so a record is created, then bound, then given its
 * attachments, then checked.
 */
#include "engine/renderer/gl/FBO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

RendererFBOs rendererFBOs;

namespace {

std::vector<FBO_t*>& Table()
{
    static std::vector<FBO_t*> table;
    return table;
}

// The six cube-map faces have consecutive enum values, so +5 is the last face and +6 is already
// refused.
bool IsAttachableTarget(GLenum target)
{
    return target == GL_TEXTURE_2D
        || (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_POSITIVE_X + 5);
}

// Null means a status without a text here; R_CheckFBO then prints the number in hex.
const char* StatusText(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "Framebuffer incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "Framebuffer incomplete, missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "Framebuffer incomplete, attached images must have same dimensions";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "Framebuffer incomplete, attached images must have same format";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Framebuffer incomplete, missing draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Framebuffer incomplete, missing read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "Unsupported framebuffer format";
    default:
        return nullptr;
    }
}

// Takes the name by reference and zeroes it, so a second call for the same field does nothing.
void DeleteRenderbuffer(GLuint& name)
{
    if (name)
        glDeleteRenderbuffers(1, &name);
    name = 0;
}

} // namespace

const std::vector<FBO_t*>& R_FBOTable()
{
    return Table();
}

void R_ResetFBOTable()
{
    // The room reserved covers the whole limit, so adding records never moves the table.
    // rendererFBOs is cleared along with it because its pointers name the same records.
    Table().clear();
    Table().reserve(kMaxFBOs);
    rendererFBOs = {};
}

FBO_t* R_CreateFBO(const char* name, int width, int height)
{
    // The array holds the terminator too: 63 characters fit, 64 do not. This guards the strcpy
    // below, and all the checks run before anything is allocated or added.
    if (std::strlen(name) >= sizeof(FBO_t::name))
        Sys::Drop("R_CreateFBO: \"%s\" is too long", name);
    int largest = GLimp_Config2().maxRenderbufferSize;
    if (width < 1 || width > largest)
        Sys::Drop("R_CreateFBO: bad width %i", width);
    if (height < 1 || height > largest)
        Sys::Drop("R_CreateFBO: bad height %i", height);
    std::vector<FBO_t*>& table = Table();
    if (table.size() >= kMaxFBOs)
        Sys::Drop("R_CreateFBO: MAX_FBOS hit");

    // The record is zeroed after allocation because a 0 in a buffer field means that no
    // renderbuffer exists yet, which R_CreateFBODepthBuffer and the shutdown rely on.
    auto* fbo = static_cast<FBO_t*>(ri.Hunk_Alloc(sizeof(FBO_t), 0));
    *fbo = {};
    std::strcpy(fbo->name, name);
    // Read before the push, so the index is the record's own position in the table.
    fbo->index = static_cast<int>(table.size());
    fbo->width = width;
    fbo->height = height;
    // This only reserves a name; GL makes the framebuffer object itself when the name is first
    // bound.
    glGenFramebuffers(1, &fbo->frameBuffer);
    table.push_back(fbo);
    return fbo;
}

void R_BindFBO(FBO_t* fbo)
{
    if (!fbo) {
        R_BindNullFBO();
        return;
    }
    // On the stack: binds come many times a frame, and the marker mostly goes nowhere.
    char marker[sizeof(FBO_t::name) + 32];
    // The longest marker is 15 characters before the name, 63 of name and 7 after it, 85 in all,
    // so it fits in the 96 bytes with its terminator. It is logged before the cache test, so
    // repeated binds show up in the log as well.
    std::snprintf(marker, sizeof(marker), "--- R_BindFBO( %s ) ---\n", fbo->name);
    GLimp_LogComment(marker);
    if (glState.currentFBO == fbo)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo->frameBuffer);
    glState.currentFBO = fbo;
}

void R_BindNullFBO()
{
    GLimp_LogComment("--- R_BindNullFBO ---\n");
    // A null currentFBO stands for the default framebuffer, so there is nothing to undo.
    if (!glState.currentFBO)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glState.currentFBO = nullptr;
}

void R_AttachFBOTexture2D(GLenum target, GLuint texture)
{
    if (!IsAttachableTarget(target)) {
        Log::DefaultLogger().Warn("R_AttachFBOTexture2D: invalid target %i", static_cast<int>(target));
        return;
    }
    if (GLimp_Config2().maxColorAttachments < 1) {
        Log::DefaultLogger().Warn("R_AttachFBOTexture2D: invalid attachment index %i", 0);
        return;
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
}

void R_AttachFBOTexture3D(GLuint texture, int layer)
{
    if (GLimp_Config2().maxColorAttachments < 1) {
        Log::DefaultLogger().Warn("R_AttachFBOTexture3D: invalid attachment index %i", 0);
        return;
    }
    // The layer picks one depth slice of the 3-D texture at mip level 0.
    glFramebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, texture, 0, layer);
}

void R_AttachFBOTexturePackedDepthStencil(GLuint texture)
{
    // One texture serves both attachment points, so its format has to carry depth and stencil
    // together.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
}

void R_CreateFBODepthBuffer(FBO_t* fbo)
{
    fbo->depthFormat = GL_DEPTH_COMPONENT24;
    // A renderbuffer stays attached when its storage is replaced, so only a new one needs
    // attaching. That first time the record must be the bound framebuffer, since the attach call
    // below works on the binding and not on the record.
    bool attach = fbo->depthBuffer == 0;
    if (attach)
        glGenRenderbuffers(1, &fbo->depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, fbo->depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, fbo->depthFormat, fbo->width, fbo->height);
    if (attach)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fbo->depthBuffer);
    GL_CHECK_ERRORS();
}

bool R_CheckFBO(const FBO_t* fbo)
{
    GLint previous = 0;
    // Asks GL and not glState, so a framebuffer that was bound directly is restored too.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // Behind the cache's back, but the binding is put back before anything else runs.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo->frameBuffer);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    if (const char* text = StatusText(status))
        Log::DefaultLogger().Warn("R_CheckFBO: (%s) %s", fbo->name, text);
    else
        Log::DefaultLogger().Warn("R_CheckFBO: (%s) unknown error 0x%X", fbo->name, status);
    return false;
}

void R_ShutdownFBOs()
{
    Log::DefaultLogger().Debug("------- R_ShutdownFBOs -------");
    // Unbinding first keeps glState from pointing at a record whose framebuffer is about to be
    // deleted.
    R_BindNullFBO();
    int colorBuffers = std::min(GLimp_Config2().maxColorAttachments, kMaxColorBuffers);
    for (FBO_t* fbo : Table()) {
        for (int i = 0; i < colorBuffers; ++i)
            DeleteRenderbuffer(fbo->colorBuffers[static_cast<size_t>(i)]);
        DeleteRenderbuffer(fbo->depthBuffer);
        DeleteRenderbuffer(fbo->stencilBuffer);
        if (fbo->frameBuffer)
            glDeleteFramebuffers(1, &fbo->frameBuffer);
        fbo->frameBuffer = 0;
    }
    // Comes last: the records are the only place the GL names are kept, and the loop above needs
    // the table.
    R_ResetFBOTable();
}

void R_ListFBOsCmd()
{
    Cmd::CmdBase::Print("             size       name");
    Cmd::CmdBase::Print("----------------------------------------------------------");
    for (const FBO_t* fbo : Table())
        Cmd::CmdBase::Print("  %4i: %4i %4i %s", fbo->index, fbo->width, fbo->height, fbo->name);
    Cmd::CmdBase::Print(" %i FBOs", static_cast<int>(Table().size()));
}
