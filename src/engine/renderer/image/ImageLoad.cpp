#include "engine/renderer/image/ImageLoad.h"

#include <string>
#include <unordered_map>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"

namespace {

std::unordered_map<std::string, imageReader_t>& Readers()
{
    static std::unordered_map<std::string, imageReader_t> readers;
    return readers;
}

} // namespace

void R_SetImageFileReader(std::string_view name, imageReader_t reader)
{
    Readers()[std::string(name)] = reader;
}

void R_ClearImageFileReaders()
{
    Readers().clear();
}

void R_LoadImage(const char** text, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers,
    int32_t* numMips, imageParameters_t* parameters)
{
    *pic = nullptr;
    *width = 0;
    *height = 0;

    const char* token = COM_ParseExt(text, false);
    if (!token[0]) {
        Log::DefaultLogger().Warn("NULL parameter for R_LoadImage");
        return;
    }
    char name[MAX_QPATH];
    Zk_strncpyz(name, token, sizeof(name));

    auto found = Readers().find(name);
    if (found == Readers().end())
        return;
    found->second(name, pic, width, height, numLayers, numMips, parameters, 255);
}
