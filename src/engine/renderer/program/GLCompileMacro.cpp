/*
 * Answers from one table which macros may be switched on together, which need GPU skinning and
 * which vertex attributes they add. A macro takes the next free bit of its program when
 * constructed, and that bit stands for it both in the masks being checked and in the program's
 * active mask. The base class refuses nothing and adds nothing; the template in the header
 * overrides it with lookups by type code.
 */
#include "engine/renderer/program/GLCompileMacro.h"

#include <algorithm>

#include "engine/renderer/program/GLShader.h"
#include "engine/sys/GLimp.h"

namespace {

using enum GLCompileMacroType;

// Attribute bits: 4 attr_QTangent, 16 attr_BoneFactors, 32 attr_Position2, 64 attr_QTangent2.
// A conflict listed on one side only is refused through that side.
constexpr int32_t kNone = -1;
constexpr int32_t Code(GLCompileMacroType type)
{
    return static_cast<int32_t>(type);
}

// Indexed by type code, so the rows must keep the order of the enum.
const std::array<GLCompileMacroInfo, 15> kMacroTypes = {{
    {"USE_BSP_SURFACE", {Code(USE_GRID_DELUXE_MAPPING), kNone}, false, 0},
    {"USE_VERTEX_SKINNING", {Code(USE_VERTEX_ANIMATION), kNone}, true, 16},
    {"USE_VERTEX_ANIMATION", {Code(USE_VERTEX_SKINNING), kNone}, false, 32 | 64},
    {"USE_TCGEN_ENVIRONMENT", {Code(USE_TCGEN_LIGHTMAP), kNone}, false, 4},
    {"USE_TCGEN_LIGHTMAP", {Code(USE_TCGEN_ENVIRONMENT), kNone}, false, 0},
    {"USE_DELUXE_MAPPING", {Code(USE_GRID_DELUXE_MAPPING), Code(USE_GRID_LIGHTING)}, false, 0},
    {"USE_GRID_LIGHTING", {Code(USE_DELUXE_MAPPING), kNone}, false, 0},
    {"USE_GRID_DELUXE_MAPPING", {Code(USE_DELUXE_MAPPING), Code(USE_BSP_SURFACE)}, false, 0},
    {"USE_HEIGHTMAP_IN_NORMALMAP", {kNone, kNone}, false, 0},
    {"USE_RELIEF_MAPPING", {kNone, kNone}, false, 0},
    {"USE_REFLECTIVE_SPECULAR", {Code(USE_PHYSICAL_MAPPING), kNone}, false, 0},
    {"USE_SHADOWING", {kNone, kNone}, false, 0},
    {"LIGHT_DIRECTIONAL", {kNone, kNone}, false, 0},
    {"USE_DEPTH_FADE", {kNone, kNone}, false, 0},
    {"USE_PHYSICAL_MAPPING", {kNone, kNone}, false, 0},
}};

} // namespace

// The bit is computed before registration lengthens the list: with two macros already registered
// it is 1 << 2, which is 4.
GLCompileMacro::GLCompileMacro(GLShader* shader)
    : bit(1 << shader->compileMacros.size())
    , shader(shader)
{
    shader->RegisterCompileMacro(*this);
}

bool GLCompileMacro::HasConflictingMacros(uint32_t, const std::vector<GLCompileMacro*>&) const
{
    return false;
}

bool GLCompileMacro::MissesRequiredMacros(uint32_t, const std::vector<GLCompileMacro*>&) const
{
    return false;
}

uint32_t GLCompileMacro::GetRequiredVertexAttributes() const
{
    return 0;
}

void GLCompileMacro::SetMacro(bool enable)
{
    if (enable)
        shader->activeMacros |= static_cast<uint32_t>(bit);
    else
        shader->activeMacros &= ~static_cast<uint32_t>(bit);
}

const GLCompileMacroInfo& GLSL_CompileMacroInfo(GLCompileMacroType type)
{
    return kMacroTypes[static_cast<size_t>(type)];
}

bool GLSL_MacroConflicts(GLCompileMacroType type, uint32_t mask, const std::vector<GLCompileMacro*>& macros)
{
    const auto& conflicts = GLSL_CompileMacroInfo(type).conflicts;
    // Bits belong to registration positions, so the types are found by walking the macros. kNone
    // equals no type code, and no row lists its own type, so the asking macro needs no exception.
    return std::any_of(macros.begin(), macros.end(), [&](const GLCompileMacro* macro) {
        return (mask & static_cast<uint32_t>(macro->bit))
            && std::find(conflicts.begin(), conflicts.end(), macro->GetType()) != conflicts.end();
    });
}

bool GLSL_MacroUnavailable(GLCompileMacroType type)
{
    return GLSL_CompileMacroInfo(type).needsVertexSkinning && !GLimp_Config2().hasVertexSkinning;
}
