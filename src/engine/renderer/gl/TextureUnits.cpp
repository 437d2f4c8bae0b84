#include "engine/renderer/gl/TextureUnits.h"

#include <GL/glew.h>
#include <strings.h>

#include <array>

#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"

namespace {

constexpr std::array<const char*, 6> kModes { "GL_NEAREST", "GL_LINEAR", "GL_NEAREST_MIPMAP_NEAREST",
    "GL_LINEAR_MIPMAP_NEAREST", "GL_NEAREST_MIPMAP_LINEAR", "GL_LINEAR_MIPMAP_LINEAR" };

std::string& CurrentMode()
{
    static std::string mode = "GL_LINEAR_MIPMAP_LINEAR";
    return mode;
}

} // namespace

void GL_SelectTexture(int unit)
{
    if (glState.currenttmu == unit)
        return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glState.currenttmu = unit;
}

void GL_TextureMode(const char* mode)
{
    for (const char* name : kModes) {
        if (strcasecmp(name, mode) == 0) {
            CurrentMode() = name;
            return;
        }
    }
    Log::DefaultLogger().Warn("bad filter name");
}

const std::string& GL_CurrentTextureMode()
{
    return CurrentMode();
}
