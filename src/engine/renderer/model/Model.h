#pragma once

#include "engine/core/string/CString.h"

struct bspSubmodel_t;

// The kind of a registered model.
enum modtype_t : int {
    MOD_BAD = 0, // the default entry, or a name that failed to load
    MOD_BSP = 1, // a submodel of the loaded world, "*%d"
    MOD_MDV = 2,
    MOD_MD5 = 3,
    MOD_IQM = 4,
};

inline constexpr int kMaxModels = 1024;

// One registered model; handles index the model table.
struct model_t {
    char name[MAX_QPATH];
    modtype_t type;
    int index; // its own handle
    int dataSize; // bytes shown by the model listing
    union {
        bspSubmodel_t* bsp;
        void* slots[4]; // the other kinds' per-type data
    };
    int numLods;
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
