#include "engine/renderer/shader/ShaderScripts.h"

#include <vector>

#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/shader/NameHash.h"

// FIXME: the scripts are not read yet; only what is added by hand is indexed.

namespace {

constexpr int kShaderTextHashSize = 2048;

std::vector<const char*>* Buckets()
{
    static std::vector<const char*> buckets[kShaderTextHashSize];
    return buckets;
}

} // namespace

void ScanAndLoadShaderFiles()
{
}

void R_ClearShaderText()
{
    for (int i = 0; i < kShaderTextHashSize; i++)
        Buckets()[i].clear();
}

void R_AddShaderText(const char* position)
{
    const char* text = position;
    const char* name = COM_ParseExt(&text, true);
    std::vector<const char*>& bucket = Buckets()[R_NameHash(name, kShaderTextHashSize)];
    bucket.insert(bucket.begin(), position);
}

const char* R_FindShaderText(const char* name)
{
    for (const char* position : Buckets()[R_NameHash(name, kShaderTextHashSize)]) {
        const char* text = position;
        if (!Zk_stricmp(COM_ParseExt(&text, true), name))
            return position;
    }
    return nullptr;
}
