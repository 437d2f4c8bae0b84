/*
 * Prints the loaded shaders as an aligned table, one row per stage, with a caption above and
 * totals below. R_ShaderList_f takes the pattern and the order from the command's arguments, then
 * walks the shader table once. Column widths come from the longest name in each name list, so a
 * longer name added there widens its column. A type, sort or stage number without a name leaves
 * its cell blank and is reported in a debug message instead.
 */
#include "engine/renderer/shader/ListShaders.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Filter.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"

namespace {

// These lists are indexed by the number stored in the shader or stage, so the order of their
// entries must follow that numbering.
constexpr const char* kShaderTypeNames[] = { "2D", "3D_DYNAMIC", "3D_STATIC", "LIGHT" };
constexpr const char* kSortNames[] = { "BAD", "PORTAL", "DEPTH", "ENV_FOG", "OPAQUE", "ENV_NOFOG", "DECAL",
    "SEE_THROUGH", "BANNER", "FOG", "UNDERWATER", "WATER", "FAR", "MEDIUM", "CLOSE", "BLEND0", "BLEND1", "BLEND2",
    "BLEND3", "BLEND6", "ALMOST_NEAREST", "NEAREST", "POST_PROCESS" };
constexpr const char* kStageTypeNames[] = { "COLORMAP", "GLOWMAP", "DIFFUSEMAP", "NORMALMAP", "HEIGHTMAP",
    "PHYSICALMAP", "SPECULARMAP", "REFLECTIONMAP", "REFRACTIONMAP", "DISPERSIONMAP", "SKYBOXMAP", "SCREENMAP",
    "PORTALMAP", "HEATHAZEMAP", "LIQUIDMAP", "LIGHTMAP", "STYLELIGHTMAP", "STYLECOLORMAP", "COLLAPSE_COLORMAP",
    "COLLAPSE_DIFFUSEMAP", "COLLAPSE_REFLECTIONMAP", "ATTENUATIONMAP_XY", "ATTENUATIONMAP_XZ" };

// Gives null for a negative value or one past the list, which callers must replace before building
// a cell from it.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int value)
{
    return value >= 0 && value < static_cast<int>(N) ? names[value] : nullptr;
}

// The caption counts too, so a list of short names still leaves room for its heading. The sort
// column becomes 14 wide: "shaderSort" has 10 characters, "ALMOST_NEAREST" has 14.
template <size_t N>
size_t ColumnWidth(const char* caption, const char* const (&names)[N])
{
    size_t width = std::string(caption).size();
    for (const char* name : names)
        width = std::max(width, std::string(name).size());
    return width;
}

// Left-aligned in its width, then one blank.
std::string Cell(const std::string& text, size_t width)
{
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ') + ' ';
}

// The range is checked before the conversion because turning an out-of-range float into an int is
// undefined. 16.0 gives "BLEND1" and 16.5 gives null, as does NaN, which differs even from its own
// floor.
const char* SortName(float sort)
{
    // Only whole values have names; a script may give any number.
    if (sort != std::floor(sort) || sort < 0.0f || sort >= static_cast<float>(std::size(kSortNames)))
        return nullptr;
    return kSortNames[static_cast<int>(sort)];
}

} // namespace

void R_ShaderList_f()
{
    const char* pattern = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
    // Only the presence of a second argument counts; its text is not read.
    const bool sorted = Cmd_Argc() > 2;

    const size_t kNumWidth = 5;
    const size_t typeWidth = ColumnWidth("shaderType", kShaderTypeNames);
    const size_t sortWidth = ColumnWidth("shaderSort", kSortNames);
    const size_t stageWidth = ColumnWidth("stageType", kStageTypeNames);
    const size_t lightWidth = std::string("interactLight").size();

    const std::string caption = Cell("num", kNumWidth) + Cell("shaderType", typeWidth) + Cell("shaderSort", sortWidth)
        + Cell("stageType", stageWidth) + Cell("interactLight", lightWidth) + "stageNumber:shaderName";
    const std::string dashes(caption.size(), '-');
    Log::Notice("%s", dashes);
    Log::Notice("%s", caption);
    Log::Notice("%s", dashes);

    const ShaderTable& table = R_ShaderTable();
    int totalStages = 0;
    int largest = 0;
    for (int i = 0; i < table.numShaders; ++i) {
        // The number column shows i, so it is a handle in one order and a sort position in the
        // other.
        const shader_t* shader = sorted ? table.sortedShaders[i] : table.shaders[i];
        if (!shader || (pattern && !Com_Filter(pattern, shader->name, 0)))
            continue;

        const char* type = NameOf(kShaderTypeNames, shader->shaderType);
        if (!type) {
            Log::DefaultLogger().Debug("Undocumented shader type %i for shader %s", shader->shaderType, shader->name);
            type = "";
        }
        const char* sort = SortName(shader->shaderSort);
        if (!sort) {
            Log::DefaultLogger().Debug("Undocumented shader sort %f for shader %s", shader->shaderSort, shader->name);
            sort = "";
        }
        // Built once per shader and repeated on each stage row, so every row can be read or
        // filtered by itself.
        const std::string front = Cell(std::to_string(i), kNumWidth) + Cell(type, typeWidth) + Cell(sort, sortWidth);
        const std::string light = Cell(shader->interactLight ? "INTERACTLIGHT" : "", lightWidth);
        const std::string name = std::string(shader->name) + (shader->isDefault ? " (DEFAULTED)" : "");

        // stageEnd points one past the last stage, so equal pointers mean a shader without stages.
        const int numStages = static_cast<int>(shader->stageEnd - shader->stageList);
        if (numStages <= 0) {
            // Such a shader still gets a row, with "-" for its stage number, but adds nothing to
            // the stage totals.
            Log::Notice("%s%s%s-:%s", front, Cell("", stageWidth), light, name);
            continue;
        }
        for (int j = 0; j < numStages; ++j) {
            const int stageType = shader->stageList[j].stageType;
            const char* stageName = NameOf(kStageTypeNames, stageType);
            if (!stageName) {
                Log::DefaultLogger().Debug(
                    "Undocumented stage type %i for shader stage %s:%d", stageType, shader->name, j);
                stageName = "";
            }
            Log::Notice("%s%s%s%d:%s", front, Cell(stageName, stageWidth), light, j, name);
        }
        // Reached only by shaders that passed the pattern, so the stage total and the largest
        // count cover the listed ones, while numShaders below counts hidden ones as well.
        totalStages += numStages;
        largest = std::max(largest, numStages);
    }

    Log::Notice("%s", dashes);
    Log::Notice("%i total shaders, %i total stages, largest shader has %i stages", table.numShaders, totalStages,
        largest);
    Log::Notice("%s", dashes);
}
