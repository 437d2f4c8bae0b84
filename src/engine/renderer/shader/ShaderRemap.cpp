/*
 * Redirects the shaders of one name to another shader by setting their remapTarget. Both names are
 * resolved first, registering them if needed, and every refusal returns before any shader is
 * changed.
 */
#include "engine/renderer/shader/ShaderRemap.h"

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/records/NameHash.h"
#include "engine/renderer/shader/ShaderTable.h"

namespace {

// The first shader of the name whatever its type, else the one registering it gives.
shader_t* FindAnyType(const char* name)
{
    char strippedName[MAX_QPATH];
    COM_StripExtensionQPath(name, strippedName);
    ShaderTable& table = R_ShaderTable();
    // Bucket and comparison both use the stripped name, so "r/wall.tga" finds what was registered
    // as "r/wall".
    for (shader_t* shader = table.hashTable[R_NameHash(strippedName, kShaderHashSize)]; shader;
         shader = shader->hashNext) {
        if (!Zk_stricmp(shader->name, strippedName))
            return shader;
    }
    return R_GetShaderByHandle(RE_RegisterShader(name, RSF_DEFAULT));
}

} // namespace

void R_RemapShader(const char* oldShader, const char* newShader, const char*)
{
    const ShaderTable& table = R_ShaderTable();
    shader_t* from = FindAnyType(oldShader);
    // A name that cannot be loaded may come back as the default shader, which therefore counts as
    // not found.
    if (!from || from == table.defaultShader) {
        Log::DefaultLogger().Warn("R_RemapShader: shader %s not found", oldShader);
        return;
    }
    shader_t* to = FindAnyType(newShader);
    if (!to || to == table.defaultShader) {
        Log::DefaultLogger().Warn("R_RemapShader: new shader %s not found", newShader);
        return;
    }
    if (from->autoSpriteMode != to->autoSpriteMode) {
        Log::DefaultLogger().Warn("R_RemapShader: shaders %s and %s have different autoSprite modes", oldShader, newShader);
        return;
    }

    char strippedName[MAX_QPATH];
    COM_StripExtensionQPath(oldShader, strippedName);
    // One name can have several shaders of different types in the chain, so the walk does not stop
    // at the first match. A shader that is itself the target gets null, which keeps it from
    // pointing at itself.
    for (shader_t* shader = table.hashTable[R_NameHash(strippedName, kShaderHashSize)]; shader;
         shader = shader->hashNext) {
        if (!Zk_stricmp(shader->name, strippedName))
            shader->remapTarget = shader == to ? nullptr : to;
    }
}
