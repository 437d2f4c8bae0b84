/*
 * Turns texels from the client into a registered shader, and answers how large a shader's base
 * image is. Both work through shader handles, where 0 stands for a texture that could not be made.
 */
#include "engine/renderer/shader/ClientTextures.h"

#include "engine/core/log/Log.h"
#include "engine/core/string/Color.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/sys/GLimp.h"

qhandle_t RE_GenerateTexture(const uint8_t* pic, int width, int height)
{
    if (width == 0 || height == 0) {
        Log::DefaultLogger().Warn("RE_GenerateTexture: image size %dx%d is 0", width, height);
        return 0;
    }
    // Never reset: a name stays with the image it was given to for the renderer's life.
    static int count = 0;
    // The number is used up even when the image is then refused, so the next call gets a new name.
    const std::string name = Str::Format("rocket%d", count++);
    // Must come before the image is created, so that the render thread is not at work meanwhile.
    R_SyncRenderThread();
    const uint8_t* levels[] = { pic };
    image_t* image = R_CreateImage(name.c_str(), levels, width, height, 1,
        { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_CLAMP, WRAP_CLAMP } });
    if (!image)
        return 0;
    return R_RegisterShaderFromImage(name.c_str(), image);
}

void RE_GetTextureSize(qhandle_t handle, int* width, int* height)
{
    const shader_t* shader = R_GetShaderByHandle(handle);
    // An empty stage range has no first stage to read, so it counts as having no image.
    const image_t* image = shader->stageList != shader->stageEnd ? shader->stageList->bundles[0].images[0] : nullptr;
    if (!image) {
        Log::DefaultLogger().Debug(
            "%sRE_GetTextureSize: shader %s is missing base image", Color::ToString({ 1.0f, 1.0f, 0.0f, 1.0f }), shader->name);
        return;
    }
    if (width)
        *width = image->width;
    if (height)
        *height = image->height;
}
