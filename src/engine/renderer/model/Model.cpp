/*
 * Keeps the table of registered models, whose handles follow the order of registration.
 * R_InitModels must run before any lookup, as it puts the default model in slot 0, the fallback
 * for bad handles.
 */
#include "engine/renderer/model/Model.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"

ModelTable& R_ModelTable()
{
    static ModelTable table;
    return table;
}

void R_InitModels()
{
    // Only the pointers are dropped here; the records themselves belong to the hunk.
    R_ModelTable() = {};
    model_t* defaultModel = R_AllocModel("");
    defaultModel->type = MOD_BAD;
}

model_t* R_AllocModel(const char* name)
{
    ModelTable& table = R_ModelTable();
    if (table.numModels == kMaxModels)
        return nullptr;
    auto* model = static_cast<model_t*>(Hunk_Alloc(sizeof(model_t), 0));
    Zk_strncpyz(model->name, name, sizeof model->name);
    model->index = table.numModels;
    table.models[table.numModels++] = model;
    return model;
}

model_t* R_GetModelByHandle(int handle)
{
    ModelTable& table = R_ModelTable();
    if (handle < 0 || handle >= table.numModels) {
        Log::DefaultLogger().Warn("R_GetModelByHandle: index=%d out of range", handle);
        return table.models[0];
    }
    return table.models[handle];
}
