/*
 * Keeps track of the active texture unit and of the filter mode for default-filtered images.
 * GL_SelectTexture skips the GL call when glState.currenttmu already names the unit, so that field
 * must follow every change of unit. GL_TextureMode looks a name up in a fixed table, stores its
 * filters for later readers and passes them to the registered function, if there is one.
 */
#include "engine/renderer/gl/TextureUnits.h"

#include <strings.h>

#include <cstdio>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

namespace {

struct FilterMode {
    const char* name;
    TextureFilters filters;
};
constexpr FilterMode kFilterModes[] = {
    { "GL_NEAREST", { GL_NEAREST, GL_NEAREST } },
    { "GL_LINEAR", { GL_LINEAR, GL_LINEAR } },
    { "GL_NEAREST_MIPMAP_NEAREST", { GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST } },
    { "GL_LINEAR_MIPMAP_NEAREST", { GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR } },
    { "GL_NEAREST_MIPMAP_LINEAR", { GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST } },
    { "GL_LINEAR_MIPMAP_LINEAR", { GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR } },
};

struct ModeState {
    std::string name = "GL_LINEAR_MIPMAP_LINEAR";
    TextureFilters filters { GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR };
    void (*apply)(TextureFilters) = nullptr;
};

ModeState& Mode()
{
    static ModeState mode;
    return mode;
}

} // namespace

void GL_SelectTexture(int unit)
{
    if (glState.currenttmu == unit)
        return;
    // Tested only on a change of unit; with 32 units, 0 to 31 pass.
    if (unit < 0 || unit >= GLimp_Config2().maxTextureUnits)
        Sys::Drop("GL_SelectTexture: unit = %i", unit);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    if (R_BackEndLogFileOn()) {
        char comment[64];
        std::snprintf(comment, sizeof(comment), "glActiveTexture( GL_TEXTURE%i )\n", unit);
        GLimp_LogComment(comment);
    }
    glState.currenttmu = unit;
}

TextureFilters GL_TextureFilters()
{
    return Mode().filters;
}

void GL_TextureMode(const char* mode)
{
    for (const FilterMode& row : kFilterModes) {
        if (strcasecmp(row.name, mode) != 0)
            continue;
        ModeState& state = Mode();
        // Stores the table's spelling: "gl_nearest" is reported as "GL_NEAREST".
        state.name = row.name;
        state.filters = row.filters;
        // Called after the state is stored, so GL_TextureFilters already gives the new filters.
        if (state.apply)
            state.apply(row.filters);
        return;
    }
    Log::DefaultLogger().Warn("bad filter name");
}

void GL_SetTextureModeApplier(void (*apply)(TextureFilters filters))
{
    // Registering does not run the function; it gets filters at the next mode change.
    Mode().apply = apply;
}

const std::string& GL_CurrentTextureMode()
{
    return Mode().name;
}
