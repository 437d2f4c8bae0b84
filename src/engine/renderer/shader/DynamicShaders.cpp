/*
 * Keeps a singly linked list of shader texts in the order they were added, and serves add, forget
 * one and forget all through one entry point. An entry stores no name of its own: its name is the
 * first token of its text, parsed again at each search. The list is shared, unlocked state, and
 * the pointers handed out by R_DynamicShaders last only until their entry is forgotten.
 */
#include "engine/renderer/shader/DynamicShaders.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"

namespace {

dynamicShader_t* firstEntry = nullptr;

const char* Shown(const char* text)
{
    return text ? text : "(null)";
}

// The entry owns its text. Callers read the next pointer before calling this, since it is gone
// afterwards.
void FreeEntry(dynamicShader_t* entry)
{
    std::free(entry->shadertext);
    std::free(entry);
}

// Quoted names may hold escaped quotes.
bool EntryHasName(const dynamicShader_t& entry, const char* name)
{
    // The parser moves this local pointer, so the stored text keeps its start. The comparison
    // ignores case.
    const char* text = entry.shadertext;
    return !Zk_stricmp(COM_ParseEscaped(&text, true), name);
}

// The list keeps its own copy, so the caller may release its text after the call.
char* CopyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        Sys::Error("Z_AllocUninit: Out of memory");
    std::memcpy(copy, text, size);
    return copy;
}

} // namespace

bool RE_LoadDynamicShader(const char* shadername, const char* shadertext)
{
    const char* func = "RE_LoadDynamicShader";
    Log::DefaultLogger().Warn("RE_LoadDynamicShader( name = '%s', text = '%s' )", Shown(shadername), Shown(shadertext));

    if (!shadername && shadertext) {
        Log::DefaultLogger().Warn("%s called with NULL shadername and non-NULL shadertext:\n%s", func, shadertext);
        return false;
    }
    if (!shadername) {
        while (firstEntry) {
            dynamicShader_t* next = firstEntry->next;
            FreeEntry(firstEntry);
            firstEntry = next;
        }
        return true;
    }
    // The terminator has to fit too: with a MAX_QPATH of 64, the longest accepted name has 63
    // characters.
    if (std::strlen(shadername) >= MAX_QPATH) {
        Log::DefaultLogger().Warn("%s Shader name %s%s length longer than MAX_QPATH %d", func, shadername, "", MAX_QPATH);
        return false;
    }

    // Points at the pointer that leads to the current entry, so unlinking the first entry needs no
    // special case. When nothing matches, it ends at the null at the tail, which is where a new
    // entry is hung.
    dynamicShader_t** link = &firstEntry;
    for (; *link; link = &(*link)->next) {
        if (!EntryHasName(**link, shadername))
            continue;
        if (shadertext) {
            Log::DefaultLogger().Warn("%s shader %s already exists!", func, shadername);
            return false;
        }
        dynamicShader_t* found = *link;
        *link = found->next;
        FreeEntry(found);
        return true;
    }

    if (!shadertext || !shadertext[0]) {
        Log::DefaultLogger().Warn("%s new shader %s has NULL shadertext!", func, shadername);
        return false;
    }
    auto* entry = static_cast<dynamicShader_t*>(Z_Malloc(sizeof(dynamicShader_t)));
    entry->shadertext = CopyText(shadertext);
    entry->next = nullptr;
    *link = entry;
    return true;
}

const dynamicShader_t* R_DynamicShaders()
{
    return firstEntry;
}
