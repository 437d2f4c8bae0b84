/*
 * Supplies the text of a GLSL file by name, from the built-in table or from a folder on disk. One
 * file-level mode decides which, and it must be set before the first load, since a load without a
 * mode throws. External files have their names checked, are read whole, get their line ends
 * normalised and are compared with the built-in text of the same name; a difference is only
 * logged, while an empty file is refused.
 */
#include "engine/renderer/program/GLSLShaderText.h"

#include <system_error>

#include "engine/core/log/Log.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/renderer/program/BuiltinShaderSources.h"
#include "engine/renderer/program/GLShader.h"

// Init-only: programs made later in the run read from the same place as those of the start.
Cvar::Cvar<std::string> shaderpath(
    "shaderpath", "path to load GLSL source files at runtime", Cvar::InitOnly | Cvar::Temporary, "");

namespace {

ShaderKind shaderKind = ShaderKind::Unknown;

std::string LoadExternalText(std::string_view fileName)
{
    // The name may come from an #insert line of an external file: like every other name of
    // ours it must stay inside the folder it is read from.
    if (!FS::Path::IsValid(fileName, FS::Path::Directories::Refused))
        throw ShaderException(Str::Format("Invalid shader file name: %s", fileName));
    std::string folder = shaderpath.Get();
    std::string path = folder.empty() ? std::string(fileName) : FS::Path::Build(folder, fileName);
    Log::DefaultLogger().Notice("Loading shader '%s'", path);

    std::error_code err;
    FS::File file = FS::RawPath::OpenMode(path, FS::MODE_READ, err);
    if (err)
        throw ShaderException(Str::Format("Cannot load shader from file %s: %s", path, err.message()));
    std::string text = file.ReadAll(err);
    if (err)
        throw ShaderException(Str::Format("Failed to read shader from file %s: %s", path, err.message()));
    file.Close(err);

    // A file without a built-in counterpart is compared with an empty string, so any text in it is
    // reported as a difference.
    const std::string* builtIn = GLSL_FindBuiltinShader(fileName);
    std::string builtInText = builtIn ? *builtIn : std::string();
    // Both sides are normalised before the comparison, so a copy that differs only in CR LF line
    // ends is not reported.
    GLSL_NormalizeLineEndings(text);
    GLSL_NormalizeLineEndings(builtInText);
    if (text != builtInText)
        Log::DefaultLogger().Warn("Note shader file differs from built-in shader: %s", path);
    // Tested after normalising: a file holding just CR LF has become one LF and passes.
    if (text.empty())
        throw ShaderException(Str::Format("Shader from file is empty: %s", path));
    return text;
}

} // namespace

void GLSL_SetShaderKind(ShaderKind kind)
{
    shaderKind = kind;
}

ShaderKind GLSL_GetShaderKind()
{
    return shaderKind;
}

std::string GLSL_LoadShaderText(std::string_view fileName)
{
    switch (shaderKind) {
    case ShaderKind::BuiltIn: {
        const std::string* text = GLSL_FindBuiltinShader(fileName);
        if (!text)
            throw ShaderException(Str::Format("No shader found for shader: %s", fileName));
        return *text;
    }
    case ShaderKind::External:
        return LoadExternalText(fileName);
    case ShaderKind::Unknown:
        break;
    }
    throw ShaderException("Internal error. ShaderKind not set.");
}

void GLSL_NormalizeLineEndings(std::string& text)
{
    // Compacts in place; the write position never overtakes the read position. For "a\r\nb" the CR
    // is skipped and the LF kept, so 4 characters become 3. Output is not scanned again: "\r\r\n"
    // ends as "\r\n", because its first CR is followed by another CR and stays.
    size_t out = 0;
    for (size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n')
            continue;
        text[out++] = text[in];
    }
    text.resize(out);
}
