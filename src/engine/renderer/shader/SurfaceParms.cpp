/*
 * Translates a surface parameter word into bits of the work shader. SurfaceParm scans
 * kSurfaceParms from the top and ORs the surface and content bits of the first match into the
 * shader. Parameters therefore add up in any order, and none can clear a bit that another has set.
 */
#include "engine/renderer/shader/SurfaceParms.h"

#include <iterator>

#include "engine/core/string/CString.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

// One word with its bits. Words may share bits, as "hint" and "nodraw" do, and a row with no bits,
// such as "stone", still makes its word a valid one.
struct infoParm_t {
    const char* name;
    bool clearSolid;  // kept for the map tools' meaning; the renderer does not use it
    // The two masks are numbered separately: 0x20 is "nomarks" as a surface bit but "water" as a
    // content bit.
    int surfaceBits;
    // Signed, which is why "nodrop" casts its top bit: the bare unsigned literal would be a
    // narrowing error inside the braces.
    int contentBits;
};

// Searched in order: the second "metal" and "glass" rows are never reached.
constexpr infoParm_t kSurfaceParms[] = {
    { "clipmissile", true, 0, 0x80 },
    { "water", true, 0, 0x20 },
    { "slag", true, 0, 0x10 },
    { "lava", true, 0, 0x8 },
    { "playerclip", true, 0, 0x10000 },
    { "monsterclip", true, 0, 0x20000 },
    { "nodrop", true, 0, static_cast<int>(0x80000000u) },
    { "nonsolid", true, 0x4000, 0 },
    { "blood", true, 0, 0x20 },
    { "origin", true, 0, 0x1000000 },
    { "trans", false, 0, 0x20000000 },
    { "translucent", false, 0, 0x20000000 },
    { "detail", false, 0, 0x8000000 },
    { "structural", false, 0, 0x10000000 },
    { "areaportal", true, 0, 0x8000 },
    { "clusterportal", true, 0, 0x100000 },
    { "donotenter", true, 0, 0x200000 },
    { "donotenterlarge", true, 0, 0x400000 },
    { "fog", true, 0, 0x40 },
    { "sky", false, 0x4, 0 },
    { "lightfilter", false, 0x8000, 0 },
    { "alphashadow", false, 0x10000, 0 },
    { "hint", false, 0x80, 0 },
    { "slick", false, 0x2, 0 },
    { "noimpact", false, 0x10, 0 },
    { "nomarks", false, 0x20, 0 },
    { "nooverlays", false, 0x20, 0 },
    { "ladder", false, 0x8, 0 },
    { "nodamage", false, 0x1, 0 },
    { "monsterslick", false, 0x4000000, 0 },
    { "glass", false, 0x200000, 0 },
    { "splash", false, 0x40, 0 },
    { "metal", false, 0x1000, 0 },
    { "metalsteps", false, 0x1000, 0 },
    { "nosteps", false, 0x2000, 0 },
    { "woodsteps", false, 0x40000, 0 },
    { "grasssteps", false, 0x80000, 0 },
    { "gravelsteps", false, 0x100000, 0 },
    { "carpetsteps", false, 0x2000000, 0 },
    { "snowsteps", false, 0x400000, 0 },
    { "roofsteps", false, 0x800000, 0 },
    { "rubble", false, 0x1000000, 0 },
    { "nodraw", false, 0x80, 0 },
    { "pointlight", false, 0x800, 0 },
    { "nolightmap", false, 0x400, 0 },
    { "nodlight", false, 0, 0 },
    { "monsterslicknorth", false, 0x10000000, 0 },
    { "monsterslickeast", false, 0x20000000, 0 },
    { "monsterslicksouth", false, 0x40000000, 0 },
    { "monsterslickwest", false, 0x8000000, 0 },
    { "metal", false, 0, 0 },
    { "stone", false, 0, 0 },
    { "wood", false, 0x40000, 0 },
    { "cardboard", false, 0, 0 },
    { "liquid", false, 0, 0 },
    { "glass", false, 0, 0 },
    { "plastic", false, 0, 0 },
    { "ricochet", false, 0, 0 },
    { "surftype10", false, 0, 0 },
    { "surftype11", false, 0, 0 },
    { "surftype12", false, 0, 0 },
    { "surftype13", false, 0, 0 },
    { "surftype14", false, 0, 0 },
    { "surftype15", false, 0, 0 },
    { "trigger", false, 0, 0 },
    { "flashlight_trigger", false, 0, 0 },
    { "aassolid", false, 0, 0 },
    { "aasobstacle", false, 0, 0 },
    { "nullNormal", false, 0, 0 },
    { "discrete", false, 0, 0 },
};
// The count includes the two rows that are never reached. Adding or removing a row means changing
// this number as well, so a row cannot get lost unnoticed.
static_assert(std::size(kSurfaceParms) == 70);

} // namespace

bool SurfaceParm(const char* name)
{
    for (const infoParm_t& parm : kSurfaceParms) {
        // The comparison gives zero for equal words, so any other value moves on to the next row.
        if (Zk_stricmp(name, parm.name))
            continue;
        shader_t& shader = R_WorkShader().shader;
        // Bits accumulate over calls: "water", "lava" and "nomarks" together leave contentBits
        // with 0x20 | 0x8 = 0x28 and surfaceBits with 0x20, if both were zero before.
        shader.surfaceBits |= parm.surfaceBits;
        shader.contentBits |= parm.contentBits;
        return true;
    }
    // The shader is untouched here and nothing is logged; reacting to an unknown word is up to the
    // caller.
    return false;
}
