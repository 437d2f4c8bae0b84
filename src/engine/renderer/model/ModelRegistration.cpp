#include "engine/renderer/model/ModelRegistration.h"

#include <cstring>
#include <string>
#include <system_error>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/model/LoadMD3.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelFiles.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr char kIQMMagic[] = "INTERQUAKEMODEL";

// A handle when the file named so loads as a skeletal model, else 0.
int LoadSkeletal(model_t& model, const char* name)
{
    std::error_code err;
    std::string contents = R_ReadModelFile(name, err);
    if (err)
        return 0;
    if (contents.size() >= 10 && !Zk_stricmpn(contents.c_str(), "MD5Version", 10)) {
        if (R_LoadMD5(&model, contents.data(), name))
            return model.index;
    } else if (contents.size() >= sizeof kIQMMagic - 1 && !Zk_stricmpn(contents.c_str(), kIQMMagic, sizeof kIQMMagic - 1)) {
        if (R_LoadIQModel(&model, contents.data(), static_cast<int>(contents.size()), name))
            return model.index;
    }
    return 0;
}

// The file of one level of detail: _1 … _3 replace the extension, and the last character
// becomes "3" for every level (names ending in md3 keep theirs).
std::string LodFileName(const char* name, int lod)
{
    std::string file = name;
    if (lod > 0) {
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos)
            file.resize(dot);
        file += "_" + std::to_string(lod) + ".md3";
    }
    file.back() = '3';
    return file;
}

// Every slot the entity code reads holds a loaded level: an empty one takes the nearest
// loaded level, the more detailed of two as near.
void FillEmptyLods(model_t& model, const bool (&loaded)[MD3_MAX_LODS])
{
    for (int slot = 0; slot < model.numLods; ++slot) {
        if (loaded[slot])
            continue;
        for (int distance = 1; distance < MD3_MAX_LODS; ++distance) {
            if (slot - distance >= 0 && loaded[slot - distance]) {
                model.mdv[slot] = model.mdv[slot - distance];
                break;
            }
            if (slot + distance < MD3_MAX_LODS && loaded[slot + distance]) {
                model.mdv[slot] = model.mdv[slot + distance];
                break;
            }
        }
    }
}

// True when at least one level loaded.
bool SearchMD3(model_t& model, const char* name)
{
    bool loaded[MD3_MAX_LODS] {};
    int numLoaded = 0;
    for (int lod = MD3_MAX_LODS - 1; lod >= 0; --lod) {
        std::error_code err;
        const std::string contents = R_ReadModelFile(LodFileName(name, lod), err);
        if (err)
            continue;
        if (contents.size() < 4 || std::memcmp(contents.data(), "IDP3", 4) != 0) {
            Log::DefaultLogger().Warn("RE_RegisterModel: unknown fileid for %s", name);
            return false;
        }
        if (R_LoadMD3(&model, lod, contents.data(), contents.size(), name)) {
            loaded[lod] = true;
            model.numLods++;
            numLoaded++;
            continue;
        }
        if (lod == 0 || numLoaded == 0)
            return false;
        model.numLods += lod;
        break;
    }
    if (numLoaded == 0)
        return false;
    FillEmptyLods(model, loaded);
    return true;
}

} // namespace

int RE_RegisterModel(const char* name)
{
    if (!name || !name[0]) {
        Log::DefaultLogger().Notice("RE_RegisterModel: NULL name");
        return 0;
    }
    if (std::strlen(name) >= MAX_QPATH) {
        Log::DefaultLogger().Notice("Model name exceeds MAX_QPATH");
        return 0;
    }
    ModelTable& table = R_ModelTable();
    for (int handle = 1; handle < table.numModels; ++handle) {
        const model_t& known = *table.models[handle];
        if (!std::strcmp(known.name, name))
            return known.type == MOD_BAD ? 0 : handle;
    }
    if (table.numModels == kMaxModels) {
        Log::DefaultLogger().Warn("RE_RegisterModel: R_AllocModel() failed for '%s'", name);
        return 0;
    }
    model_t& model = *R_AllocModel(name);
    R_SyncRenderThread();
    model.numLods = 0;

    if (std::strstr(name, ".iqm") || std::strstr(name, ".md5mesh")) {
        if (const int handle = LoadSkeletal(model, name))
            return handle;
        // What a failed skeletal load left must not pass for a level of detail.
        model.type = MOD_BAD;
        model.dataSize = 0;
        for (mdvModel_t*& slot : model.mdv)
            slot = nullptr;
    }
    if (SearchMD3(model, name))
        return model.index;
    model.type = MOD_BAD;
    return 0;
}
