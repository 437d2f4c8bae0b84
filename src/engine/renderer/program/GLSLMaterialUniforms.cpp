/*
 * Walks the program's uniforms once for the record and the defines, then the old text to drop its
 * uniform lines, then the uniforms again to declare the global ones. The parts grow in separate
 * strings and are joined at the end, in an order that matters.
 */
#include "engine/renderer/program/GLSLMaterialUniforms.h"

#include "engine/renderer/program/GLShader.h"

namespace {

std::string ArraySuffix(const GLUniform& uniform)
{
    // Length 0 marks a uniform that is no array.
    if (uniform.arrayLength == 0)
        return {};
    return "[ " + std::to_string(uniform.arrayLength) + " ]";
}

} // namespace

std::string GLSL_ProcessMaterialUniforms(const GLShader& program, std::string_view text)
{
    std::string record = "\nstruct Material {\n";
    static constexpr std::string_view kBlock
        = "layout(std430, binding = 0) readonly buffer materialsSSBO {\n  Material materials[];\n};\n\n";
    std::string defines;
    std::string body;

    for (const GLUniform* entry : program.uniforms) {
        const GLUniform& uniform = *entry;
        if (uniform.global)
            continue;
        // A texture member holds the 64-bit bindless handle; the sources make the sampler
        // from the "_initial" define.
        record += uniform.isTexture ? "  uvec2 " + uniform.name : "  " + uniform.type + " " + uniform.name;
        record += ArraySuffix(uniform) + ";\n";
        // std430 puts the next member of a vec3 on a 16-byte boundary only with this word.
        if (uniform.std430Size == 3)
            record += "  int " + uniform.name + "_padding;\n";
        // For a texture u_ColorMap the result is u_ColorMap_initial, standing for uvec2(
        // materials[baseInstance].u_ColorMap ); other members keep their plain name.
        defines += "#define " + uniform.name;
        if (uniform.isTexture)
            defines += "_initial uvec2(";
        defines += " materials[baseInstance]." + uniform.name;
        if (uniform.isTexture)
            defines += " )";
        defines += "\n";
    }
    for (uint32_t i = 0; i < program.padding; ++i)
        record += "  int material_padding" + std::to_string(i) + ";\n";
    record += "};\n\n";
    defines += "\n";

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Both may stand anywhere in the line, so a comment holding them goes too, while a
        // declaration split over two lines stays.
        if (line.find("uniform") != std::string_view::npos && line.find(';') != std::string_view::npos)
            continue;
        body.append(line);
        body += '\n';
    }

    // The loop above dropped these declarations with the others, so they are written anew from the
    // uniform list.
    for (const GLUniform* entry : program.uniforms) {
        const GLUniform& uniform = *entry;
        if (uniform.global)
            defines += "uniform " + uniform.type + " " + uniform.name + ArraySuffix(uniform) + ";\n";
    }
    defines += "\n";

    // The defines reuse the member names; placed before the record they would rewrite its members.
    return "#define USE_MATERIAL_SYSTEM\n" + record + std::string(kBlock) + defines + body;
}
