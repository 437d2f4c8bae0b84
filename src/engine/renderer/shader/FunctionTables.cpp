/*
 * Stores the function tables and finds them by name or by number. R_KeepShaderTable copies a
 * parsed record and its values to the hunk, then enters the copy both in a list, whose places are
 * the table numbers, and in a hash chain for lookups by name. Both views share one static
 * FunctionTables and point at the same records, so they must be filled and cleared together.
 */
#include "engine/renderer/shader/FunctionTables.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/records/NameHash.h"

namespace {

// Must stay a power of two, since R_NameHash masks with the size less one.
constexpr int kTableHashSize = 1024;

struct FunctionTables {
    shaderTable_t* list[kMaxShaderTables] {};
    int count = 0;
    // Newest first.
    shaderTable_t* hash[kTableHashSize] {};
};

FunctionTables& Tables()
{
    static FunctionTables tables;
    return tables;
}

// Names are kept and compared at most 63 characters long.
void CopyTableName(char (&to)[64], const char* name)
{
    Zk_strncpyz(to, name, sizeof(to));
}

} // namespace

// Only the pointers and the count are reset, so numbering starts again at 0. Table pointers
// obtained earlier must not be used once the hunk memory is released.
void R_ClearShaderTables()
{
    Tables() = FunctionTables {};
}

const shaderTable_t* R_FindShaderTableByName(const char* name)
{
    // The name is cut just as a kept name is; otherwise a longer one would never match its own
    // record.
    char key[64];
    CopyTableName(key, name);
    for (const shaderTable_t* table = Tables().hash[R_NameHash(key, kTableHashSize)]; table; table = table->next) {
        if (!Zk_stricmp(table->name, key))
            return table;
    }
    return nullptr;
}

const shaderTable_t* R_ShaderTableAt(int index)
{
    if (index < 0 || index >= Tables().count)
        return nullptr;
    return Tables().list[index];
}

int R_NumShaderTables()
{
    return Tables().count;
}

void R_KeepShaderTable(const shaderTable_t& parsed, const float* values, int valueCount)
{
    const Log::Logger& logger = Log::DefaultLogger();
    if (R_FindShaderTableByName(parsed.name))
        return;
    logger.Debug("...generating '%s'", parsed.name);
    FunctionTables& tables = Tables();
    // Checked after the search for the name, so a duplicate stays silent even when the list is
    // full.
    if (tables.count == kMaxShaderTables) {
        logger.Warn("GeneratePermanentShaderTable - MAX_SHADER_TABLES hit");
        return;
    }
    const float zero = 0.0f;
    if (valueCount <= 0) {
        logger.Warn("Empty shader table");
        values = &zero;
        valueCount = 1;
    }
    valueCount = std::min(valueCount, kMaxShaderTableValues);

    auto* table = static_cast<shaderTable_t*>(Hunk_Alloc(sizeof(shaderTable_t), 0));
    *table = parsed;
    // Copying the whole record also brought over the caller's index, count and pointers; each is
    // replaced from here on.
    CopyTableName(table->name, parsed.name);
    table->index = static_cast<uint16_t>(tables.count);
    table->valueCount = static_cast<uint16_t>(valueCount);
    table->values = static_cast<float*>(Hunk_Alloc(static_cast<int>(sizeof(float)) * valueCount, 0));
    std::memcpy(table->values, values, sizeof(float) * static_cast<size_t>(valueCount));
    const int bucket = R_NameHash(table->name, kTableHashSize);
    table->next = tables.hash[bucket];
    tables.hash[bucket] = table;
    tables.list[tables.count++] = table;
}
