#pragma once

#include "engine/core/string/CString.h"

struct bspSubmodel_t;
struct mdvModel_t;
struct md5Model_t;
struct IQModel_t;

// The kind of a registered model.
enum modtype_t : int {
    MOD_BAD = 0, // the default entry, or a name that failed to load
    MOD_BSP = 1, // a submodel of the loaded world, "*%d"
    MOD_MDV = 2, // vertex-animated, from one to four MD3 files
    MOD_MD5 = 3,
    MOD_IQM = 4,
};

inline constexpr int kMaxModels = 1024;
// Levels of detail of a vertex-animated model: slot 0 the most detailed.
inline constexpr int MD3_MAX_LODS = 4;

// One registered model; handles index the model table.
struct model_t {
    char name[MAX_QPATH];
    modtype_t type;
    int index; // its own handle
    int dataSize; // bytes shown by the model listing
    // The kinds share one area; the skeletal kinds use its first pointer.
    union {
        bspSubmodel_t* bsp;
        mdvModel_t* mdv[MD3_MAX_LODS];
        md5Model_t* md5;
        IQModel_t* iqm;
    };
    int numLods; // MDV slots in use
};

struct ModelTable {
    model_t* models[kMaxModels] {};
    int numModels = 0;
};

[[nodiscard]] ModelTable& R_ModelTable();

// Renderer start: empties the table and appends the default entry, handle 0.
void R_InitModels();

// A zeroed hunk record appended to the table with its index and name (cut to 63 characters);
// null when the table is full.
[[nodiscard]] model_t* R_AllocModel(const char* name);

// Handles outside the table warn and give the default model.
[[nodiscard]] model_t* R_GetModelByHandle(int handle);
