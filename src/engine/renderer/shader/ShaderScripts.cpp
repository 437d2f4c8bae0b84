#include "engine/renderer/shader/ShaderScripts.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/records/NameHash.h"
#include "engine/renderer/shader/detail/ScriptComments.h"

namespace {

constexpr int kShaderTextHashSize = 2048;
// Script paths are kept in the engine's 64-byte path records.
constexpr size_t kMaxScriptPath = 63;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

std::vector<const char*>* Buckets()
{
    static std::vector<const char*> buckets[kShaderTextHashSize];
    return buckets;
}

bool IsToken(const char* token, const char* expected)
{
    return !std::strcmp(token, expected);
}

// Every definition and table of the text opens a block that closes before the text ends.
bool HasBalancedBraces(const char* text)
{
    while (true) {
        // Names are read as blank-separated words, as the index reads them: script names
        // hold characters such as '#' that split a token of the general tokenizer.
        const char* token = COM_ParseEscaped(&text, true);
        if (!token[0])
            return true;
        if (IsToken(token, "table") && !COM_ParseEscaped(&text, true)[0])
            return true;
        if (!IsToken(COM_ParseEscaped(&text, true), "{"))
            return false;
        for (int depth = 1; depth > 0;) {
            token = COM_ParseEscaped(&text, true);
            if (!token[0])
                return false;
            if (IsToken(token, "{"))
                depth++;
            else if (IsToken(token, "}"))
                depth--;
        }
    }
}

// The accepted file texts, in listing order.
std::vector<std::string> ReadScripts(const std::vector<std::string>& listing, ShaderFileReader read)
{
    std::vector<std::string> scripts;
    for (const std::string& name : listing) {
        if (!Str::IsISuffix(".shader", name))
            continue;
        const std::string path = "scripts/" + name;
        if (path.size() > kMaxScriptPath) {
            Logger().Warn("shader file name %s is too long, skipped", path.c_str());
            continue;
        }
        Logger().Debug("loading '%s' shader file", path.c_str());
        std::error_code err;
        std::string text = read(path, err);
        if (err) {
            Logger().Warn("Couldn't load shader file %s", path.c_str());
            continue;
        }
        // The joined text is one C string: a file ends at its first terminator.
        text.resize(std::strlen(text.c_str()));
        if (!HasBalancedBraces(text.c_str())) {
            Logger().Warn("Bad shader file %s has incorrect syntax.", path.c_str());
            continue;
        }
        scripts.push_back(std::move(text));
    }
    return scripts;
}

// Later-listed scripts first, each followed by a newline, on the hunk.
char* JoinScripts(const std::vector<std::string>& scripts)
{
    size_t total = 1;
    for (const std::string& script : scripts)
        total += script.size() + 2;
    char* joined = static_cast<char*>(Hunk_Alloc(static_cast<int>(total), 0));
    char* end = joined;
    for (auto script = scripts.rbegin(); script != scripts.rend(); ++script) {
        std::memcpy(end, script->data(), script->size());
        end += script->size();
        *end++ = '\n';
    }
    *end = '\0';
    return joined;
}

// "//" to the end of the line and "/*" to the next "*/" (or the end) go; quotes do not
// protect them.
void RemoveComments(char* text)
{
    char* out = text;
    for (const char* in = text; *in;) {
        const char* after = SkipScriptComment(in);
        if (after != in) {
            in = after;
            continue;
        }
        *out++ = *in++;
    }
    *out = '\0';
}

// The table whose name was read; the cursor stands before its block.
void ParseTable(const char* name, const char** text)
{
    shaderTable_t parsed;
    Zk_strncpyz(parsed.name, name, sizeof(parsed.name));
    static float values[kMaxShaderTableValues];
    int count = 0;
    bool full = false;
    int depth = 0;
    bool opened = false;
    while (!opened || depth > 0) {
        const char* token = COM_ParseEscaped(text, true);
        if (!token[0])
            break;
        if (IsToken(token, "{")) {
            depth++;
            opened = true;
        } else if (IsToken(token, "}")) {
            depth--;
        } else if (IsToken(token, ",")) {
        } else if (!Zk_stricmp(token, "snap")) {
            parsed.snap = 1;
        } else if (!Zk_stricmp(token, "clamp")) {
            parsed.clamp = 1;
        } else if (full) {
            // Past the limit the block is still read to its end, so that its numbers are not
            // taken for definitions.
        } else if (count == kMaxShaderTableValues) {
            Logger().Warn("FUNCTABLE_SIZE hit");
            full = true;
        } else {
            values[count++] = static_cast<float>(std::atof(token));
        }
    }
    R_KeepShaderTable(parsed, values, count);
}

void IndexText(const char* text)
{
    while (true) {
        const char* position = text;
        const char* token = COM_ParseEscaped(&text, true);
        if (!token[0])
            return;
        if (!Zk_stricmp(token, "table")) {
            char name[64];
            Zk_strncpyz(name, COM_ParseEscaped(&text, true), sizeof(name));
            ParseTable(name, &text);
            continue;
        }
        Buckets()[R_NameHash(token, kShaderTextHashSize)].push_back(position);
        if (!SkipBracedSection(&text))
            return;
    }
}

std::string ReadPakFile(const std::string& path, std::error_code& err)
{
    return FS::PakPath::ReadFile(path, err);
}

} // namespace

void ScanAndLoadShaderFiles()
{
    std::vector<std::string> listing;
    for (const std::string& name : FS::PakPath::ListFiles("scripts"))
        listing.push_back(name);
    R_LoadShaderScripts(listing, &ReadPakFile);
}

void R_LoadShaderScripts(const std::vector<std::string>& listing, ShaderFileReader read)
{
    Logger().Debug("----- ScanAndLoadShaderFiles -----");
    R_ClearShaderText();
    const std::vector<std::string> scripts = ReadScripts(listing, read);
    char* joined = JoinScripts(scripts);
    for (char* c = joined; *c; c++) {
        if (*c == '\\')
            *c = '/';
    }
    RemoveComments(joined);
    IndexText(joined);
}

void R_ClearShaderText()
{
    for (int i = 0; i < kShaderTextHashSize; i++)
        Buckets()[i].clear();
    R_ClearShaderTables();
}

void R_AddShaderText(const char* position)
{
    const char* text = position;
    const char* name = COM_ParseEscaped(&text, true);
    std::vector<const char*>& bucket = Buckets()[R_NameHash(name, kShaderTextHashSize)];
    bucket.insert(bucket.begin(), position);
}

const char* R_FindShaderText(const char* name)
{
    for (const char* position : Buckets()[R_NameHash(name, kShaderTextHashSize)]) {
        const char* text = position;
        if (!Zk_stricmp(COM_ParseEscaped(&text, true), name))
            return position;
    }
    return nullptr;
}

std::vector<std::string> R_ShaderTextNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kShaderTextHashSize; i++) {
        for (const char* position : Buckets()[i]) {
            const char* text = position;
            names.emplace_back(COM_ParseEscaped(&text, true));
        }
    }
    return names;
}
