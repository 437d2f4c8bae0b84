/*
 * Keeps the map's entity text and takes the light grid spacing, ambient light, lightmap kinds,
 * overbright settings and shader remaps from its first entity. R_LoadEntities sets the default
 * grid, copies the text to the hunk and lets ReadWorldspawn hand key and value pairs to ReadKey,
 * which writes them to the world record and the shared render state. R_GetEntityToken walks the
 * same text with a cursor kept in the world record, so its callers share one position.
 */
#include "engine/renderer/world/WorldEntities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/shader/ShaderRemap.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/world/WorldState.h"

namespace {

constexpr int kTokenSize = 1024;

char* HunkText(const char* text, std::size_t length)
{
    auto* copy = static_cast<char*>(Hunk_Alloc(static_cast<int>(length + 1), 0));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void EnableDeluxeMaps()
{
    Log::DefaultLogger().Debug("map features directional light mapping");
    // With deluxe mapping disabled in the renderer the message is still logged, but the flag is
    // set to false.
    R_WorldState().worldHasDeluxeMaps = R_WorldState().deluxeMappingEnabled;
}

// Splits "old;new" at the ';'; false when there is none.
bool SplitRemap(char* value, const char*& second)
{
    char* semicolon = std::strchr(value, ';');
    if (!semicolon)
        return false;
    *semicolon = '\0';
    // Points into the value's own buffer, which now holds two strings.
    second = semicolon + 1;
    return true;
}

// False when the scan of worldspawn must stop.
bool ReadKey(bspWorld_t& world, const char* key, char* value)
{
    const char* second = nullptr;
    // Matched as a prefix and by case, so "vertexremapshader2" counts too. The value is checked
    // for its ';' and nothing is remapped.
    if (std::strncmp(key, "vertexremapshader", 17) == 0) {
        if (!SplitRemap(value, second)) {
            Log::DefaultLogger().Warn("no semi colon in vertexshaderremap '%s'", value);
            return false;
        }
        return true;
    }
    if (std::strncmp(key, "remapshader", 11) == 0) {
        if (!SplitRemap(value, second)) {
            Log::DefaultLogger().Warn("no semi colon in shaderremap '%s'", value);
            return false;
        }
        R_RemapShader(value, second, "0");
        return true;
    }
    // Numbers that are missing keep their value: "32 16" leaves the third at 128.
    if (!Zk_stricmp(key, "gridsize")) {
        (void)std::sscanf(value, "%f %f %f", &world.lightGridSize[0], &world.lightGridSize[1], &world.lightGridSize[2]);
        return true;
    }
    if (!Zk_stricmp(key, "_color") || !Zk_stricmp(key, "ambientColor")) {
        // A positive r_forceAmbient wins over the map's own colour.
        if (Cvar_VariableValueOr("r_forceAmbient", 0.125f) <= 0.0f) {
            vec3_t& ambient = R_WorldState().worldAmbientLight;
            (void)std::sscanf(value, "%f %f %f", &ambient[0], &ambient[1], &ambient[2]);
            const float scale = Cvar_VariableValueOr("r_ambientScale", 1.0f);
            for (float& component : ambient)
                component *= scale;
        }
        return true;
    }
    if (!Zk_stricmp(key, "deluxeMapping")) {
        if (!Zk_stricmp(value, "1"))
            EnableDeluxeMaps();
        return true;
    }
    if (!Zk_stricmp(key, "mapOverBrightBits")) {
        // Clamped as a double before the cast, since an int could not hold a huge number; "2.9"
        // becomes 2, "7" becomes 3 and text that is no number becomes 0.
        const double bits = std::clamp(std::strtod(value, nullptr), 0.0, 3.0);
        R_Overbright().mapOverBrightBits = static_cast<int>(bits);
        return true;
    }
    if (!Zk_stricmp(key, "forceLegacyOverBrightClamping")) {
        if (!Zk_stricmp(value, "1"))
            R_Overbright().legacyOverBrightClamping = true;
        return true;
    }
    if (!Zk_stricmp(key, "_zolvi2_cmdline")) {
        if (std::strstr(value, "-deluxe"))
            EnableDeluxeMaps();
        return true;
    }
    if (!Zk_stricmp(key, "hdrRGBE")) {
        if (!Zk_stricmp(value, "1")) {
            Log::DefaultLogger().Debug("map features HDR light mapping");
            R_WorldState().worldHasHdrLightmaps = true;
        }
        return true;
    }
    if (!Zk_stricmp(key, "classname") && Zk_stricmp(value, "worldspawn"))
        Log::DefaultLogger().Warn("expected worldspawn found '%s'", value);
    return true;
}

void ReadWorldspawn(bspWorld_t& world)
{
    const char* cursor = world.entityString;
    char key[kTokenSize];
    char value[kTokenSize];
    for (;;) {
        const char* token = COM_ParseExt(&cursor, true);
        if (!*token) {
            Log::DefaultLogger().Warn("unexpected end of entities string while parsing worldspawn");
            return;
        }
        if (!std::strcmp(token, "{"))
            continue;
        // The first closing brace ends worldspawn, and the entities after it are left to
        // R_GetEntityToken.
        if (!std::strcmp(token, "}"))
            return;
        // Copied into local buffers, since SplitRemap writes into the value.
        Zk_strncpyz(key, token, sizeof key);
        Zk_strncpyz(value, COM_ParseExt(&cursor, false), sizeof value);
        if (!*value)
            continue;
        if (!ReadKey(world, key, value))
            return;
    }
}

} // namespace

void R_LoadEntities(bspWorld_t& world, std::span<const std::byte> lump, std::string_view override)
{
    Log::DefaultLogger().Debug("...loading entities");
    // Set first, as the gridsize key overwrites them.
    world.lightGridSize[0] = 64;
    world.lightGridSize[1] = 64;
    world.lightGridSize[2] = 128;
    if (!override.empty()) {
        world.entityString = HunkText(override.data(), override.size());
    } else {
        const auto* text = reinterpret_cast<const char*>(lump.data());
        // The lump may lack a NUL, so its size bounds the search.
        world.entityString = HunkText(text, text ? strnlen(text, lump.size()) : 0);
    }
    world.entityParsePoint = world.entityString;
    ReadWorldspawn(world);
}

bool R_GetEntityToken(char* buffer, int size)
{
    bspWorld_t& world = R_WorldRecord();
    if (!world.entityString) {
        Zk_strncpyz(buffer, "", size);
        return false;
    }
    const char* token = COM_ParseExt(&world.entityParsePoint, true);
    Zk_strncpyz(buffer, token, size);
    // An empty token ends the walk only if the cursor is null too; an empty token inside the text
    // is passed on with true.
    if (!world.entityParsePoint && !*token) {
        world.entityParsePoint = world.entityString;
        return false;
    }
    return true;
}
