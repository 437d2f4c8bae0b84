#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MD5Parse.h"
#include "engine/renderer/model/MD5Split.h"

// MD5 meshes come in downloaded packages: the text side of a load, the cut into GPU passes
// and the bone factors must stay inside what the text declared whatever it holds. The first
// byte picks the GPU bone limit, as small limits reach the pass rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(64);
        return true;
    }();
    (void)started;
    if (size < 1 || size > (1 << 20))
        return 0;
    const int maxBones = 1 + data[0] % 16;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Hunk_Clear();
    try {
        md5Model_t md5 {};
        const char* cursor = text.c_str();
        if (!R_ParseMD5Version(&cursor, "fuzz") || !R_ParseMD5(md5, &cursor, "fuzz"))
            return 0;
        for (int s = 0; s < md5.numSurfaces; ++s) {
            const md5Surface_t& surface = md5.surfaces[s];
            std::vector<uint16_t> factors(4 * static_cast<size_t>(surface.numVerts));
            for (const MD5Pass& pass : R_SplitMD5Surface(surface, maxBones, "fuzz"))
                R_MD5BoneFactors(surface, pass.boneRemap, factors.data());
        }
    } catch (const Sys::DropErr&) {
    }
    return 0;
}
