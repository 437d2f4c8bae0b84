/*
 * Turns a driver's compile log into a marked-up listing of the shader source. The log is split
 * into lines, and one of three parsers, chosen by the driver family, reads a line number and
 * perhaps a column or token from a line, or gives nothing. The listing then walks the source with
 * its own counter and puts a marker under the line an entry names. Entries meet source lines by
 * that counter alone, so log and listing have to follow the same "#line" markers. The final report
 * reads the source back from GL and needs a current context.
 */
#include "engine/renderer/program/GLSLCompileReport.h"

#include <GL/glew.h>

#include <charconv>
#include <optional>

#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr std::string_view kDigits = "0123456789";
// The width of a listed line's number and its ": ".
constexpr size_t kNumberWidth = 6;

// The number has to fill the whole text: "12a" and the empty text give nothing, and so does a
// value beyond int32_t such as 99999999999. Blanks are not skipped.
std::optional<int32_t> ParseInt(std::string_view text)
{
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The digit run that starts at position start; empty when there is none.
std::string_view DigitsAt(std::string_view line, size_t start)
{
    if (start >= line.size())
        return {};
    size_t end = line.find_first_not_of(kDigits, start);
    return line.substr(start, (end == std::string_view::npos ? line.size() : end) - start);
}

// "ERROR: 0:12: ..." (AMD/ATI and Intel): the number after the source string number.
std::optional<InfoLogEntry> ParseAmdIntel(std::string_view line)
{
    // In "ERROR: 0:12: x" the first search stops at the 0 at index 7, the second passes that digit
    // run to the colon at 8, and the third finds the 1 at 9, which gives 12. The set is single
    // characters, not a word, so any mix of them is skipped.
    size_t at = line.find_first_not_of("ERO: ");
    if (at == std::string_view::npos)
        return std::nullopt;
    at = line.find_first_not_of(kDigits, at);
    if (at == std::string_view::npos)
        return std::nullopt;
    at = line.find_first_of(kDigits, at);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view digits = DigitsAt(line, at);
    // A number that runs to the very end of the line is not taken; some text must follow it.
    if (at + digits.size() >= line.size())
        return std::nullopt;
    std::optional<int32_t> number = ParseInt(digits);
    if (!number)
        return std::nullopt;
    return InfoLogEntry {*number, -1, {}, std::string(line)};
}

// "0:12(5): error: ..." (Mesa).
std::optional<InfoLogEntry> ParseMesa(std::string_view line)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::optional<int32_t> number = ParseInt(DigitsAt(line, colon + 1));
    if (!number)
        return std::nullopt;
    int32_t column = -1;
    size_t paren = line.find('(');
    if (paren != std::string_view::npos) {
        std::optional<int32_t> parsed = ParseInt(DigitsAt(line, paren + 1));
        if (!parsed)
            return std::nullopt;
        column = *parsed;
    }
    return InfoLogEntry {*number, column, {}, std::string(line)};
}

// "0(12) : error C0000: ... at token "x"" (Nvidia).
std::optional<InfoLogEntry> ParseNvidia(std::string_view line)
{
    size_t paren = line.find('(');
    if (paren == std::string_view::npos)
        return std::nullopt;
    std::string_view digits = DigitsAt(line, paren + 1);
    size_t end = paren + 1 + digits.size();
    if (end >= line.size())
        return std::nullopt;
    std::optional<int32_t> number = ParseInt(digits);
    if (!number)
        return std::nullopt;
    std::string token;
    size_t last = line.rfind('"');
    // The last quote closes the token and the one before it opens it. If no second quote lies at
    // or after the number's end, the text from there up to the single quote is taken. The last >
    // end test keeps the backward search from starting left of the number's end.
    if (last != std::string_view::npos && last >= end) {
        size_t before = last > end ? line.rfind('"', last - 1) : std::string_view::npos;
        if (before != std::string_view::npos && before >= end)
            token = line.substr(before + 1, last - before - 1);
        else
            token = line.substr(end, last - end);
    }
    return InfoLogEntry {*number, -1, std::move(token), std::string(line)};
}

std::string Marker(std::string_view line, const InfoLogEntry& entry)
{
    const size_t length = line.size();
    std::string marker;
    size_t tabs = line.find_first_not_of('\t');
    if (tabs == std::string_view::npos)
        tabs = length;
    // A column inside the line wins over a token. A column at or past the end falls through to the
    // token, and without one to a full row of carets, as an empty line does.
    if (entry.character >= 0 && static_cast<size_t>(entry.character) < length) {
        const size_t column = static_cast<size_t>(entry.character);
        marker.assign(kNumberWidth, '-');
        // Leading tabs are copied as tabs so that the caret keeps in step with the source at any
        // tab width. Column 9 of a line with one tab and 11 characters gives the tab, eight
        // dashes, the caret and one dash.
        marker.append(tabs, '\t');
        size_t at = tabs;
        for (; at < column; ++at)
            marker += '-';
        marker += '^';
        for (++at; at < length; ++at)
            marker += '-';
    } else if (length != 0 && !entry.token.empty()) {
        marker.assign(kNumberWidth, '-');
        marker.append(tabs, '\t');
        size_t at = tabs;
        // Searching on from found + 1 marks overlapping hits too, and the dashes fill the gap up
        // to each hit: "a + a;" with token a gets carets at 0 and 4.
        for (size_t found = line.find(entry.token, tabs); found != std::string_view::npos;
             found = line.find(entry.token, found + 1)) {
            for (; at < found; ++at)
                marker += '-';
            marker += '^';
            at = found + 1;
        }
        for (; at < length; ++at)
            marker += '-';
    } else {
        marker.assign(length + kNumberWidth, '^');
    }
    return marker + "\n" + entry.error + "\n\n";
}

} // namespace

std::vector<InfoLogEntry> GLSL_ParseInfoLog(std::string_view log, GLDriverVendor vendor)
{
    std::vector<InfoLogEntry> entries;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            end = log.size();
        std::string_view line = log.substr(start, end - start);
        start = end + 1;
        std::optional<InfoLogEntry> entry;
        switch (vendor) {
        case GLDriverVendor::ATI:
        case GLDriverVendor::Intel:
            entry = ParseAmdIntel(line);
            break;
        case GLDriverVendor::Mesa:
            entry = ParseMesa(line);
            break;
        case GLDriverVendor::Nvidia:
            entry = ParseNvidia(line);
            break;
        case GLDriverVendor::Unknown:
            // Returning at the first line keeps this to one warning for a log of any length.
            Log::DefaultLogger().Warn("Unable to parse shader info log errors: unknown format");
            return entries;
        }
        if (entry)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string GLSL_AnnotatedSource(std::string_view source, const std::vector<InfoLogEntry>& entries)
{
    std::string listing;
    int32_t counter = 0;
    auto next = entries.begin();
    constexpr std::string_view kLineMarker = "#line ";
    // Text after the last newline is not listed.
    for (size_t start = 0, end; (end = source.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = source.substr(start, end - start);
        if (line.starts_with(kLineMarker)) {
            std::string_view rest = line.substr(kLineMarker.size());
            std::optional<int32_t> number = ParseInt(rest.substr(0, rest.find(' ')));
            if (number)
                counter = *number;
        }
        listing += Str::Format("%4d: ", counter);
        listing.append(line);
        listing += '\n';
        for (; next != entries.end() && next->line == counter; ++next)
            listing += Marker(line, *next);
        ++counter;
    }
    return listing;
}

void GLSL_LogCompileReport(std::string_view programName, uint32_t shader, const std::string& infoLog)
{
    std::vector<InfoLogEntry> entries = GLSL_ParseInfoLog(infoLog, GLimp_Config2().driverVendor);
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::string source(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        glGetShaderSource(shader, length, nullptr, source.data());
        // The length GL reports includes the terminating null, which must not stay in the string
        // as a character.
        source.resize(source.find('\0') == std::string::npos ? source.size() : source.find('\0'));
    }
    Log::DefaultLogger().Warn("Source for shader program %s:\n%s", programName, GLSL_AnnotatedSource(source, entries));
    Log::DefaultLogger().Warn("Compile log:\n%s", infoLog);
}
