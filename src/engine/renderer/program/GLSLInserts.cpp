#include "engine/renderer/program/GLSLInserts.h"

#include "engine/renderer/program/GLSLShaderText.h"

namespace {

constexpr std::string_view kDirective = "#insert";
constexpr int32_t kInsertLineStep = 10000;

// Only the first token of a line counts, so a directive quoted in a comment stays text.
bool IsDirective(std::string_view line)
{
    size_t at = line.find(kDirective);
    return at != std::string_view::npos && at == line.find_first_not_of(" \t");
}

} // namespace

std::string GLSL_ProcessInserts(std::string_view text, int32_t firstLine)
{
    std::string out;
    int32_t inserts = 0;
    int32_t line = firstLine;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view current = text.substr(start, end - start);
        start = end + 1;
        ++line;
        if (!IsDirective(current)) {
            out.append(current);
            out += '\n';
            continue;
        }
        // The character after the directive separates it from the name; what follows up
        // to the line's end, blanks included, is the name.
        size_t nameStart = current.find(kDirective) + kDirective.size() + 1;
        std::string name(nameStart < current.size() ? current.substr(nameStart) : std::string_view());
        ++inserts;
        out += "#line " + std::to_string(inserts * kInsertLineStep) + " // " + name + ".glsl\n";
        out += GLSL_LoadShaderText(name + ".glsl");
        // A piece without a final line end would put the marker inside its last line.
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += "#line " + std::to_string(line) + "\n";
    }
    return out;
}
