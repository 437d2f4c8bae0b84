/*
 * Splits a skin file's text into words and builds hunk records from them. R_ReadSkinText moves one
 * cursor through the text with CommaParse: the first word of an entry decides its kind, the second
 * names the model or shader. Line ends count as plain blanks, so entries are told apart by the
 * order of words and not by lines. An empty first word ends the reading.
 */
#include "engine/renderer/model/SkinText.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/shader/ShaderTable.h"

namespace {

constexpr int kMaxTokenChars = 1024;

bool IsSeparator(char c)
{
    // Zero counts as a separator too, so the skipping loop must test for the end of the text
    // first.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte >= 0x80;
}

// The type's hash as the entity code looks model entries up by it.
int TypeHash(const char* type)
{
    // Position weights make the order of characters count. "md3_head" sums to 92773; shifted right
    // by 10 that is 90, by 20 it is 0, so the result is 92773 ^ 90 = 92735.
    int hash = 0;
    for (int i = 0; i < MAX_QPATH && type[i]; ++i)
        hash += static_cast<signed char>(type[i]) * (119 + i);
    return hash ^ (hash >> 10) ^ (hash >> 20);
}

template <typename T>
T* HunkRecord()
{
    return static_cast<T*>(Hunk_Alloc(sizeof(T), 0));
}

} // namespace

const char* CommaParse(const char** text)
{
    static char token[kMaxTokenChars];
    const char* at = *text;
    token[0] = '\0';
    while (true) {
        while (*at && IsSeparator(*at))
            at++;
        if (!*at) {
            *text = at;
            return token;
        }
        if (at[0] == '/' && at[1] == '/') {
            while (*at && *at != '\n')
                at++;
            continue;
        }
        if (at[0] == '/' && at[1] == '*') {
            at += 2;
            while (*at && !(at[0] == '*' && at[1] == '/'))
                at++;
            if (*at)
                at += 2;
            continue;
        }
        break;
    }
    int length = 0;
    if (*at == '"') {
        at++;
        for (; *at && *at != '"'; ++at)
            if (length < kMaxTokenChars - 1)
                token[length++] = *at;
        if (*at == '"')
            at++;
        token[length] = '\0';
        *text = at;
        return token;
    }
    // length runs on past the buffer to detect an overlong word: up to 1023 characters are kept,
    // 1024 or more give an empty token. Quoted text is cut at 1023 instead.
    for (; *at && !IsSeparator(*at) && *at != ','; ++at, ++length)
        if (length < kMaxTokenChars)
            token[length] = *at;
    token[length < kMaxTokenChars ? length : 0] = '\0';
    *text = at;
    return token;
}

void R_ReadSkinText(skin_t& skin, const char* text)
{
    bool surfacesWarned = false;
    bool modelsWarned = false;
    while (true) {
        char type[MAX_QPATH];
        // Copied at once, because reading the second word overwrites CommaParse's buffer.
        Zk_strncpyz(type, CommaParse(&text), sizeof type);
        if (!type[0])
            return;
        char surfaceName[MAX_QPATH];
        Zk_strncpyz(surfaceName, type, sizeof surfaceName);
        Zk_strlwr(surfaceName);
        if (*text == ',')
            text++;
        if (!Zk_stricmpn(type, "tag_", 4))
            continue;
        // Read before the slot checks, so a dropped entry still uses up both words and the next
        // pass starts on a first word.
        const char* second = CommaParse(&text);
        if (!Zk_stricmpn(type, "md3_", 4)) {
            if (skin.numModels == kMaxSkinModels) {
                if (!modelsWarned)
                    Log::DefaultLogger().Warn("RE_RegisterSkin: %s has more than %i md3_ lines, the rest are ignored",
                        skin.name, kMaxSkinModels);
                modelsWarned = true;
                continue;
            }
            auto* model = HunkRecord<skinModel_t>();
            Zk_strncpyz(model->type, type, sizeof model->type);
            Zk_strncpyz(model->model, second, sizeof model->model);
            model->hash = TypeHash(model->type);
            skin.models[skin.numModels++] = model;
            continue;
        }
        if (skin.numSurfaces == kMaxSkinSurfaces) {
            if (!surfacesWarned)
                Log::DefaultLogger().Warn("RE_RegisterSkin: %s has more than %i surfaces, the rest are ignored",
                    skin.name, kMaxSkinSurfaces);
            surfacesWarned = true;
            continue;
        }
        auto* surface = HunkRecord<skinSurface_t>();
        Zk_strncpyz(surface->name, surfaceName, sizeof surface->name);
        surface->shader = R_FindShader(second, SHADER_3D_DYNAMIC, RSF_DEFAULT);
        skin.surfaces[skin.numSurfaces++] = surface;
    }
}
