#pragma once

#include <array>
#include <cstdint>
#include <vector>

class GLShader;

// A preprocessor switch of a program's sources that selects a permutation. A part of its
// program object: it registers with the program when constructed, and its bit is its
// registration position.
class GLCompileMacro {
public:
    // A pointer, so that a program object deriving from its macros names its own part
    // unambiguously.
    explicit GLCompileMacro(GLShader* shader);
    GLCompileMacro(const GLCompileMacro&) = delete;
    GLCompileMacro& operator=(const GLCompileMacro&) = delete;

    [[nodiscard]] virtual const char* GetName() const = 0;
    // Stored in the program binary cache: the codes are part of its format.
    [[nodiscard]] virtual int32_t GetType() const = 0;
    // Whether a macro of the list that the mask switches on is one this macro refuses.
    [[nodiscard]] virtual bool HasConflictingMacros(uint32_t mask, const std::vector<GLCompileMacro*>& macros) const;
    // Whether the macro cannot be used at all with this GL.
    [[nodiscard]] virtual bool MissesRequiredMacros(uint32_t mask, const std::vector<GLCompileMacro*>& macros) const;
    [[nodiscard]] virtual uint32_t GetRequiredVertexAttributes() const;
    virtual ~GLCompileMacro() = default;

    // Switches the macro on or off in the program's active mask.
    void SetMacro(bool enable);

    const int32_t bit;
    GLShader* const shader;
};

// The fifteen macro types, by their codes.
enum class GLCompileMacroType : int32_t {
    USE_BSP_SURFACE = 0,
    USE_VERTEX_SKINNING = 1,
    USE_VERTEX_ANIMATION = 2,
    USE_TCGEN_ENVIRONMENT = 3,
    USE_TCGEN_LIGHTMAP = 4,
    USE_DELUXE_MAPPING = 5,
    USE_GRID_LIGHTING = 6,
    USE_GRID_DELUXE_MAPPING = 7,
    USE_HEIGHTMAP_IN_NORMALMAP = 8,
    USE_RELIEF_MAPPING = 9,
    USE_REFLECTIVE_SPECULAR = 10,
    USE_SHADOWING = 11,
    LIGHT_DIRECTIONAL = 12,
    USE_DEPTH_FADE = 13,
    USE_PHYSICAL_MAPPING = 14,
};

// What a macro type is: its GLSL name, the types it refuses beside it, whether it needs
// vertex skinning, and the vertex attributes it adds.
struct GLCompileMacroInfo {
    const char* name;
    // At most two; the rest are -1.
    std::array<int32_t, 2> conflicts;
    bool needsVertexSkinning;
    uint32_t vertexAttributes;
};

[[nodiscard]] const GLCompileMacroInfo& GLSL_CompileMacroInfo(GLCompileMacroType type);

// One macro type as a program's part.
template <GLCompileMacroType Type>
class GLCompileMacroOf : public GLCompileMacro {
public:
    using GLCompileMacro::GLCompileMacro;

    [[nodiscard]] const char* GetName() const override { return GLSL_CompileMacroInfo(Type).name; }
    [[nodiscard]] int32_t GetType() const override { return static_cast<int32_t>(Type); }
    [[nodiscard]] bool HasConflictingMacros(uint32_t mask, const std::vector<GLCompileMacro*>& macros) const override;
    [[nodiscard]] bool MissesRequiredMacros(uint32_t mask, const std::vector<GLCompileMacro*>& macros) const override;
    [[nodiscard]] uint32_t GetRequiredVertexAttributes() const override
    {
        return GLSL_CompileMacroInfo(Type).vertexAttributes;
    }
};

// The shared checks of a macro type, so that the template stays small.
[[nodiscard]] bool GLSL_MacroConflicts(
    GLCompileMacroType type, uint32_t mask, const std::vector<GLCompileMacro*>& macros);
[[nodiscard]] bool GLSL_MacroUnavailable(GLCompileMacroType type);

template <GLCompileMacroType Type>
bool GLCompileMacroOf<Type>::HasConflictingMacros(uint32_t mask, const std::vector<GLCompileMacro*>& macros) const
{
    return GLSL_MacroConflicts(Type, mask, macros);
}

template <GLCompileMacroType Type>
bool GLCompileMacroOf<Type>::MissesRequiredMacros(uint32_t, const std::vector<GLCompileMacro*>&) const
{
    return GLSL_MacroUnavailable(Type);
}

using GLCompileMacro_USE_BSP_SURFACE = GLCompileMacroOf<GLCompileMacroType::USE_BSP_SURFACE>;
using GLCompileMacro_USE_VERTEX_SKINNING = GLCompileMacroOf<GLCompileMacroType::USE_VERTEX_SKINNING>;
using GLCompileMacro_USE_VERTEX_ANIMATION = GLCompileMacroOf<GLCompileMacroType::USE_VERTEX_ANIMATION>;
using GLCompileMacro_USE_TCGEN_ENVIRONMENT = GLCompileMacroOf<GLCompileMacroType::USE_TCGEN_ENVIRONMENT>;
using GLCompileMacro_USE_TCGEN_LIGHTMAP = GLCompileMacroOf<GLCompileMacroType::USE_TCGEN_LIGHTMAP>;
using GLCompileMacro_USE_DELUXE_MAPPING = GLCompileMacroOf<GLCompileMacroType::USE_DELUXE_MAPPING>;
using GLCompileMacro_USE_GRID_LIGHTING = GLCompileMacroOf<GLCompileMacroType::USE_GRID_LIGHTING>;
using GLCompileMacro_USE_GRID_DELUXE_MAPPING = GLCompileMacroOf<GLCompileMacroType::USE_GRID_DELUXE_MAPPING>;
using GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP = GLCompileMacroOf<GLCompileMacroType::USE_HEIGHTMAP_IN_NORMALMAP>;
using GLCompileMacro_USE_RELIEF_MAPPING = GLCompileMacroOf<GLCompileMacroType::USE_RELIEF_MAPPING>;
using GLCompileMacro_USE_REFLECTIVE_SPECULAR = GLCompileMacroOf<GLCompileMacroType::USE_REFLECTIVE_SPECULAR>;
using GLCompileMacro_USE_SHADOWING = GLCompileMacroOf<GLCompileMacroType::USE_SHADOWING>;
using GLCompileMacro_LIGHT_DIRECTIONAL = GLCompileMacroOf<GLCompileMacroType::LIGHT_DIRECTIONAL>;
using GLCompileMacro_USE_DEPTH_FADE = GLCompileMacroOf<GLCompileMacroType::USE_DEPTH_FADE>;
using GLCompileMacro_USE_PHYSICAL_MAPPING = GLCompileMacroOf<GLCompileMacroType::USE_PHYSICAL_MAPPING>;
