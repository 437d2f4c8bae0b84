#include "engine/renderer/frontend/WorldMaterialGeneration.h"

#include <string>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/frontend/WorldWalk.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/sys/GLimp.h"

namespace {

// Settings held at a value for the generation's walk and given back after it.
class HeldSetting {
public:
    HeldSetting(const char* name, const char* value)
        : m_name(name)
        , m_saved(Cvar_FindVar(name)->text)
    {
        Cvar_Set(name, value);
    }
    ~HeldSetting() { Cvar_Set(m_name, m_saved.c_str()); }
    HeldSetting(const HeldSetting&) = delete;
    HeldSetting& operator=(const HeldSetting&) = delete;

private:
    const char* m_name;
    std::string m_saved;
};

} // namespace

void R_GenerateWorldMaterials()
{
    // The visibility sets are held off as well: a walk that only marks the leaves seen from
    // the first view would leave the rest of the world out of every later frame.
    const HeldSetting nocull("r_nocull", "1");
    const HeldSetting drawWorld("r_drawworld", "1");
    const HeldSetting novis("r_novis", "1");
    Log::DefaultLogger().Debug("Generating world materials");
    R_SyncRenderThread();

    ++tr.viewCount;
    trRefdef_t& refdef = tr.refdef;
    const int first = refdef.numDrawSurfaces;
    tr.currentEntity = &R_WorldEntity();
    R_AddWorldToView();
    const viewParms_t& view = tr.viewParms;
    Log::DefaultLogger().Notice("World bounds: min: %f %f %f max: %f %f %f", view.visBounds[0][0],
        view.visBounds[0][1], view.visBounds[0][2], view.visBounds[1][0], view.visBounds[1][1], view.visBounds[1][2]);
    for (int axis = 0; axis < 3; ++axis) {
        materialSystem.worldViewBounds[0][axis] = view.visBounds[0][axis];
        materialSystem.worldViewBounds[1][axis] = view.visBounds[1][axis];
    }

    (void)materialSystem.GenerateWorldMaterials(
        refdef.drawSurfaces + first, static_cast<size_t>(refdef.numDrawSurfaces - first));
    // The view that draws the scene adds its own surfaces.
    refdef.numDrawSurfaces = first;
}
