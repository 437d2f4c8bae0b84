/*
 * Builds the renderer's framebuffers from images that must already exist in builtinImages, and
 * stores each one in rendererFBOs for later passes. R_InitFBOs resets the table, syncs the render
 * thread and then creates the main, light tile, shadow, portal and bloom targets, the optional
 * ones only when glconfig2_t enables them. The helpers rely on the current framebuffer binding:
 * create, bind, attach, check, in that order. The null framebuffer is bound at the end, so later
 * drawing does not land in the last target made.
 */
#include <GL/glew.h>

#include <cstdio>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kShadowModeEVSM = 6;

// A feature whose image is missing attaches nothing: R_CheckFBO then names the framebuffer.
GLuint TextureOf(const image_t* image)
{
    return image ? image->glTexture : 0;
}

// Made, bound and given its colour image; the caller adds the rest and checks it.
FBO_t* ColorTarget(const char* name, int width, int height, const image_t* image)
{
    // The bind has to come before the attachment: the attach call is given no framebuffer and
    // works on the bound one.
    FBO_t* fbo = R_CreateFBO(name, width, height);
    R_BindFBO(fbo);
    R_AttachFBOTexture2D(GL_TEXTURE_2D, TextureOf(image));
    return fbo;
}

// The framebuffer takes its size from the uploaded image, so the two cannot differ. A missing
// image gives 0 by 0 and texture 0, and the check still runs.
FBO_t* SizedAs(const char* name, const image_t* image)
{
    int width = image ? image->uploadWidth : 0;
    int height = image ? image->uploadHeight : 0;
    FBO_t* fbo = ColorTarget(name, width, height, image);
    R_CheckFBO(fbo);
    return fbo;
}

void CreateShadowMapFBOs(const glconfig2_t& config2)
{
    const ShadowMapSizes& sizes = R_ShadowMapSizes();
    char name[64];
    for (int i = 0; i < kShadowMapSizes; ++i) {
        int size = sizes.shadowMapSize[static_cast<size_t>(i)];
        std::snprintf(name, sizeof(name), "_shadowMap%d", i);
        FBO_t* fbo = ColorTarget(name, size, size, builtinImages.shadowMapFBOImage[i]);
        R_CreateFBODepthBuffer(fbo);
        R_CheckFBO(fbo);
        rendererFBOs.shadowMapFBO[i] = fbo;
    }
    // Only the sun maps can be depth images, and only when both the shadow mode and the cvar ask
    // for it. The loop above gives its maps a colour image and a separate depth buffer in every
    // mode.
    bool depthOnly = config2.shadowingMode == kShadowModeEVSM && Cvar_VariableValue("r_evsmPostProcess") != 0.0f;
    for (int i = 0; i < kShadowMapSizes; ++i) {
        int size = sizes.sunShadowMapSize[static_cast<size_t>(i)];
        std::snprintf(name, sizeof(name), "_sunShadowMap%d", i);
        const image_t* image = builtinImages.sunShadowMapFBOImage[i];
        FBO_t* fbo = nullptr;
        if (depthOnly) {
            // The map is a depth image then: its own depth attachment, with no colour.
            fbo = R_CreateFBO(name, size, size);
            R_BindFBO(fbo);
            // The map itself takes the depth attachment here, which is why this branch makes no
            // depth buffer of its own.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, TextureOf(image), 0);
            // The framebuffer's own draw and read buffers, not the window's that the state
            // cache keeps.
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        } else {
            fbo = ColorTarget(name, size, size, image);
            R_CreateFBODepthBuffer(fbo);
        }
        R_CheckFBO(fbo);
        rendererFBOs.sunShadowMapFBO[i] = fbo;
    }
}

} // namespace

void R_InitFBOs()
{
    Log::DefaultLogger().Debug("------- R_InitFBOs -------");
    R_ResetFBOTable();
    GL_CHECK_ERRORS();
    R_SyncRenderThread();

    const glconfig2_t& config2 = GLimp_Config2();
    int width = GLimp_Config().vidWidth;
    int height = GLimp_Config().vidHeight;

    const char* mainNames[] = { "_main[0]", "_main[1]" };
    for (int i = 0; i < 2; ++i) {
        FBO_t* fbo = ColorTarget(mainNames[i], width, height, builtinImages.currentRenderImage[i]);
        // Both main framebuffers share this one depth image, so depth written while drawing to one
        // is still there after switching to the other.
        R_AttachFBOTexturePackedDepthStencil(TextureOf(builtinImages.currentDepthImage));
        R_CheckFBO(fbo);
        rendererFBOs.mainFBO[i] = fbo;
    }

    if (config2.realtimeLighting && r_realtimeLightingRenderer.Get() == 1) {
        rendererFBOs.depthtile1FBO = SizedAs("_depthtile1", builtinImages.depthtile1RenderImage);
        rendererFBOs.depthtile2FBO = SizedAs("_depthtile2", builtinImages.depthtile2RenderImage);
        const image_t* lighttile = builtinImages.lighttileRenderImage;
        // ColorTarget would attach the image as a 2D texture; this one is attached as a 3D
        // texture, at layer 0, so the steps are written out.
        FBO_t* fbo = R_CreateFBO(
            "_lighttile", lighttile ? lighttile->uploadWidth : 0, lighttile ? lighttile->uploadHeight : 0);
        R_BindFBO(fbo);
        R_AttachFBOTexture3D(TextureOf(lighttile), 0);
        R_CheckFBO(fbo);
        rendererFBOs.lighttileFBO = fbo;
    }

    if (config2.shadowMapping)
        CreateShadowMapFBOs(config2);

    rendererFBOs.portalRenderFBO = ColorTarget("_portalRender", width, height, builtinImages.portalRenderImage);
    R_CheckFBO(rendererFBOs.portalRenderFBO);

    if (config2.bloom) {
        // The cast drops the fraction: a 1366 by 768 window gives 341 by 192, not 342.
        int quarterWidth = static_cast<int>(width * 0.25f);
        int quarterHeight = static_cast<int>(height * 0.25f);
        rendererFBOs.contrastRenderFBO
            = ColorTarget("_contrastRender", quarterWidth, quarterHeight, builtinImages.contrastRenderFBOImage);
        R_CheckFBO(rendererFBOs.contrastRenderFBO);
        const char* bloomNames[] = { "_bloomRender0", "_bloomRender1" };
        for (int i = 0; i < 2; ++i) {
            FBO_t* fbo = ColorTarget(bloomNames[i], quarterWidth, quarterHeight, builtinImages.bloomRenderFBOImage[i]);
            R_CheckFBO(fbo);
            rendererFBOs.bloomRenderFBO[i] = fbo;
        }
    }

    GL_CHECK_ERRORS();
    R_BindNullFBO();
}
