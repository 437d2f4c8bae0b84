/*
 * Prints one line for each model, or for each distinct level of detail of a vertex-animated one,
 * followed by the totals. Byte sizes are split by Whole and Hundredths into the two halves of a
 * "%d.%02d" number.
 */
#include "engine/renderer/model/ListModels.h"

#include <cstring>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"

namespace {

constexpr int kMegabyte = 1048576;

int Whole(int size)
{
    return size / kMegabyte;
}

// Rounds down: 1572864 bytes leave a remainder of 524288, which gives 50 and prints as 1.50.
int Hundredths(int size)
{
    return static_cast<int>(static_cast<int64_t>(size % kMegabyte) * 100 / kMegabyte);
}

void ListLevel(const mdvModel_t& mdv, bool frames)
{
    // A model with a single frame gets no surface lines even when they are asked for; its tags are
    // still listed.
    if (frames && mdv.numFrames > 1) {
        Cmd::CmdBase::Print("\tnumSurfaces = %i", mdv.numSurfaces);
        Cmd::CmdBase::Print("\tnumFrames = %i", mdv.numFrames);
        for (int s = 0; s < mdv.numSurfaces; ++s) {
            const mdvSurface_t& surface = mdv.surfaces[s];
            Cmd::CmdBase::Print("\t\tmesh = '%s'", surface.name);
            Cmd::CmdBase::Print("\t\t\tnumVertexes = %i", surface.numVerts);
            Cmd::CmdBase::Print("\t\t\tnumTriangles = %i", surface.numTriangles);
        }
    }
    Cmd::CmdBase::Print("\t\tnumTags = %i", mdv.numTags);
    for (int t = 0; t < mdv.numTags; ++t)
        Cmd::CmdBase::Print("\t\t\ttagName = '%s'", mdv.tagNames[t].name);
}

} // namespace

void R_ListModelsCmd()
{
    const bool frames = !std::strcmp(Cmd_Argv(1), "frames");
    const ModelTable& table = R_ModelTable();
    int total = 0;
    int count = 0;
    // Handle 0 is what a failed registration answers, so the list starts at 1.
    for (int handle = 1; handle < table.numModels; ++handle) {
        const model_t& model = *table.models[handle];
        const int size = model.dataSize;
        // Added once a model, although every level's line repeats the full size.
        total += size;
        if (model.type != MOD_MDV) {
            Cmd::CmdBase::Print("%d.%02d MB '%s'", Whole(size), Hundredths(size), model.name);
            count++;
            continue;
        }
        for (int lod = 0; lod < MD3_MAX_LODS; ++lod) {
            const mdvModel_t* mdv = model.mdv[lod];
            // A level that shares its predecessor's record is neither printed nor counted.
            if (!mdv || (lod > 0 && mdv == model.mdv[lod - 1]))
                continue;
            Cmd::CmdBase::Print("%d.%02d MB '%s' LOD = %i", Whole(size), Hundredths(size), model.name, lod);
            count++;
            ListLevel(*mdv, frames);
        }
    }
    Cmd::CmdBase::Print(" %d.%02d MB total model memory", Whole(total), Hundredths(total));
    Cmd::CmdBase::Print(" %i total models", count);
}
