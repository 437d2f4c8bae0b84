/*
 * Turns the scene's entities into draw surfaces for the current view. R_AddEntitySurfaces makes
 * each entity current and sends it on by kind; a model entity first gets its orientation, then
 * goes to the code for its model type. The model paths set the entity's bounds, cull it, light it,
 * find its fog and append its surfaces with a chosen shader. They share tr: the orientation,
 * current entity and counters there must belong to the entity being handled, so the order of these
 * steps matters.
 */
#include "engine/renderer/frontend/EntitySurfaces.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/frontend/DrawSurfaceList.h"
#include "engine/renderer/frontend/WorldWalk.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/Culling.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/view/Projection.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/view/ViewOrientation.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightSampling.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/renderer/world/WorldSurface.h"
#include "engine/sys/GLimp.h"

namespace {

// The first four are bits of an entity's renderFlags; kNoWorldModel is a bit of the scene's
// viewFlags.
constexpr int kThirdPerson = 0x2;
constexpr int kFirstPerson = 0x4;
constexpr int kWrapFrames = 0x80;
constexpr int kNoLod = 0x400;
constexpr int kNoWorldModel = 0x1;
constexpr int kNoLightmap = -1;
constexpr int kAllFrustumPlanes = 0x1f;

// The surface every sprite and every entity without a usable model is drawn as.
int entitySurface = static_cast<int>(SurfaceType::Entity);

// Without a loaded world or a fog array the span is empty, so callers need no null check.
std::span<const fogVolume_t> WorldFogs()
{
    const bspWorld_t* world = R_WorldState().world;
    if (!world || !world->fogs)
        return {};
    return {world->fogs, static_cast<size_t>(world->numFogs)};
}

int FogForBox(const vec3_t bounds[2])
{
    return R_FogForBox(!(tr.refdef.viewFlags & kNoWorldModel), WorldFogs(), bounds);
}

void ClearBounds(trRefEntity_t& entity)
{
    for (vec3_t* bounds : {entity.localBounds, entity.worldBounds}) {
        for (int i = 0; i < 3; ++i)
            bounds[0][i] = bounds[1][i] = 0.0f;
    }
}

// Fills the local box and then has the world box worked out from it through tr.orientation, so the
// entity's orientation must be set first. Culling reads the local box and the fog lookup the world
// box, so this comes before both.
void SetLocalBounds(trRefEntity_t& entity, const vec3_t mins, const vec3_t maxs, float scale = 1.0f)
{
    for (int i = 0; i < 3; ++i) {
        entity.localBounds[0][i] = mins[i] * scale;
        entity.localBounds[1][i] = maxs[i] * scale;
    }
    R_TransformEntityBounds(entity, tr.orientation);
}

// A personal entity (the player's own body in the main view) adds no surfaces but may still
// be lit for the shadows it casts.
bool ShadowsNeedLighting()
{
    return cg_shadows.Get() > 1 && GLimp_Config2().hasTextureFloat;
}

// With no lighting point given, null is passed on and the choice is left to the lighting code.
void LightEntity(trRefEntity_t& entity, bool personal, const float* lightingPoint = nullptr)
{
    if (!personal || ShadowsNeedLighting())
        R_ComputeEntityLighting(tr.refdef, entity, lightingPoint);
}

// The shader variant 1..63 picks an alternative of the shader, when it has one.
shader_t* WithVariant(shader_t* shader, int variant)
{
    // A variant of 0 or less, one past the table, or a slot whose index is 0 leaves the shader as
    // it is.
    if (variant < 1 || variant >= kMaxAltShaders || shader->whenAlternatives[variant].index == 0)
        return shader;
    return R_GetShaderByHandle(shader->whenAlternatives[variant].index);
}

// Null means no skin applies, for a handle below 1 or past the table; the callers then use the
// model's own shaders.
const skin_t* EntitySkin(const refEntity_t& entity)
{
    if (entity.skinHandle < 1 || entity.skinHandle >= R_SkinTable().numSkins)
        return nullptr;
    return R_GetSkinByHandle(entity.skinHandle);
}

// Adds one to the counter that matches the result, so each caller passes the three counters of its
// own model type.
int CullBox(trRefEntity_t& entity, int& in, int& clip, int& out)
{
    const int result = R_CullEntityBox(tr.viewParms, tr.orientation, entity.localBounds);
    (result == kCullInside ? in : result == kCullClip ? clip : out) += 1;
    return result;
}

// The frames' bounding spheres decide when they can; the box decides the rest.
int CullMdv(trRefEntity_t& entity, const mdvModel_t& lod)
{
    frontEndCounters_t& counters = tr.pc;
    const refEntity_t& e = entity.e;
    // The spheres use the frames' stored radii as they are, which fits only unscaled axes;
    // otherwise the box alone decides.
    if (!e.axisNotNormalized) {
        const mdvFrameInfo_t& frame = lod.frames[e.frame];
        const mdvFrameInfo_t& oldFrame = lod.frames[e.oldFrame];
        const int first = R_CullLocalSphere(tr.viewParms, tr.orientation, frame.localOrigin, frame.radius);
        // An entity resting on one frame needs a single sphere test.
        const int second = e.frame == e.oldFrame
            ? first
            : R_CullLocalSphere(tr.viewParms, tr.orientation, oldFrame.localOrigin, oldFrame.radius);
        // Both spheres must agree. One outside and one inside counts as a clip and goes on to the
        // box test.
        if (first == kCullOutside && second == kCullOutside) {
            ++counters.mdvSphereOut;
            return kCullOutside;
        }
        if (first == kCullInside && second == kCullInside) {
            ++counters.mdvSphereIn;
            return kCullInside;
        }
        ++counters.mdvSphereClip;
    }
    return CullBox(entity, counters.mdvBoxIn, counters.mdvBoxClip, counters.mdvBoxOut);
}

void AddMdvSurfaces(trRefEntity_t& entity, const model_t& model, bool personal)
{
    refEntity_t& e = entity.e;
    // Wrapping comes before the level of detail is chosen, as that choice reads the frame. With 10
    // frames, 12 becomes 2, while -1 stays -1 and is caught by the range check below.
    if (e.renderFlags & kWrapFrames) {
        const int frames = model.mdv[0]->numFrames;
        e.frame %= frames;
        e.oldFrame %= frames;
    }
    const int lodIndex = (e.renderFlags & kNoLod) ? 0 : R_ChooseMdvLod(entity, model);
    const mdvModel_t& lod = *model.mdv[lodIndex];
    const auto inRange = [&](int frame) { return frame >= 0 && frame < lod.numFrames; };
    // The frames are checked against the chosen level, before they index its array. One bad frame
    // resets both to 0, so the entity doesn't blend from an unrelated pose.
    if (!inRange(e.frame) || !inRange(e.oldFrame)) {
        Log::DefaultLogger().Debug("R_AddMDVSurfaces: no such frame %d to %d for '%s' (%d)", e.oldFrame, e.frame,
            model.name, lod.numFrames);
        e.frame = 0;
        e.oldFrame = 0;
    }
    const mdvFrameInfo_t& frame = lod.frames[e.frame];
    const mdvFrameInfo_t& oldFrame = lod.frames[e.oldFrame];
    vec3_t mins;
    vec3_t maxs;
    // The box covers both frames, since the entity may be drawn between them.
    for (int i = 0; i < 3; ++i) {
        mins[i] = std::min(frame.bounds[0][i], oldFrame.bounds[0][i]);
        maxs[i] = std::max(frame.bounds[1][i], oldFrame.bounds[1][i]);
    }
    SetLocalBounds(entity, mins, maxs);
    entity.cullResult = CullMdv(entity, lod);
    if (entity.cullResult == kCullOutside)
        return;
    // Lighting comes before the personal return, so that a body which adds no surfaces can still
    // be lit for its shadow.
    LightEntity(entity, personal);
    if (personal)
        return;
    const int fog = FogForBox(entity.worldBounds);
    // Buffered surfaces are used only if the setting is on and this level has them.
    const bool fromBuffers = Cvar_VariableIntegerValueOr("r_vboModels", 1) && lod.numVBOSurfaces > 0;
    const int count = fromBuffers ? lod.numVBOSurfaces : lod.numSurfaces;
    for (int i = 0; i < count; ++i) {
        // The buffered surface leads back to its source surface, which the skin lookup needs; the
        // payload, however, is the type field of the surface really drawn.
        mdvSurface_t& surface = fromBuffers ? *lod.vboSurfaces[i]->mdvSurface : lod.surfaces[i];
        int* payload = fromBuffers ? &lod.vboSurfaces[i]->surfaceType : &surface.surfaceType;
        // A shader set on the entity overrides the skin for all of its surfaces.
        shader_t* shader = e.shaderHandle ? R_GetShaderByHandle(e.shaderHandle)
                                          : R_SkinShaderForSurface(e.skinHandle, surface);
        R_AppendDrawSurface(payload, shader, kNoLightmap, fog, false);
    }
}

// A skin entry of a skeletal model's surface, by index; warned about when it has none.
shader_t* Md5SkinShader(const skin_t& skin, int index)
{
    // An index outside the skin counts as a missing entry, and so does an entry that holds the
    // default shader.
    const skinSurface_t* entry = index >= 0 && index < skin.numSurfaces ? skin.surfaces[index] : nullptr;
    if (!entry || entry->shader == tr.defaultShader) {
        Log::DefaultLogger().Warn("no shader for surface %i in skin %s", index, skin.name);
        return tr.defaultShader;
    }
    // A shader marked as default is reported but still returned, unlike a missing entry.
    if (entry->shader->isDefault)
        Log::DefaultLogger().Warn("shader %s in skin %s not found", entry->shader->name, skin.name);
    return entry->shader;
}

void AddMd5Surfaces(trRefEntity_t& entity, const model_t& model, bool personal)
{
    const refEntity_t& e = entity.e;
    const md5Model_t& md5 = *model.md5;
    // An entity with a skeleton brings bounds for its pose, and its scale applies to them. Without
    // one the model's own bounds are used unscaled.
    if (e.skeleton.type != 0)
        SetLocalBounds(entity, e.skeleton.bounds[0], e.skeleton.bounds[1], e.skeleton.scale);
    else
        SetLocalBounds(entity, md5.bounds[0], md5.bounds[1]);
    entity.cullResult = CullBox(entity, tr.pc.md5BoxIn, tr.pc.md5BoxClip, tr.pc.md5BoxOut);
    if (entity.cullResult == kCullOutside)
        return;
    LightEntity(entity, personal);
    if (personal)
        return;
    const int fog = FogForBox(entity.worldBounds);
    const skin_t* skin = EntitySkin(e);
    // An absolute skeleton can use the buffers only where the hardware skins vertices; otherwise
    // the plain surfaces are appended.
    const bool fromBuffers = Cvar_VariableIntegerValueOr("r_vboModels", 1) && md5.numVBOSurfaces > 0
        && (GLimp_Config2().hasVertexSkinning || e.skeleton.type != kSkeletonAbsolute);
    const int count = fromBuffers ? md5.numVBOSurfaces : md5.numSurfaces;
    for (int i = 0; i < count; ++i) {
        // Buffered surfaces are numbered on their own, so skinIndex gives the skin entry to use;
        // plain surfaces match the skin by position.
        const int index = fromBuffers ? md5.vboSurfaces[i]->skinIndex : i;
        shader_t* shader;
        // The entity's shader comes first, then the skin. The shader variant is looked at only
        // when neither is set.
        if (e.shaderHandle)
            shader = R_GetShaderByHandle(e.shaderHandle);
        else if (skin)
            shader = Md5SkinShader(*skin, index);
        else
            shader = WithVariant(fromBuffers ? md5.vboSurfaces[i]->shader : R_GetShaderByHandle(md5.surfaces[i].shaderIndex),
                e.shaderVariant);
        int* payload = fromBuffers ? reinterpret_cast<int*>(&md5.vboSurfaces[i]->surfaceType)
                                   : reinterpret_cast<int*>(&md5.surfaces[i].surfaceType);
        R_AppendDrawSurface(payload, shader, kNoLightmap, fog, false);
    }
}

// A mesh is matched to a skin entry by name, ignoring case, and then by its index. The name search
// passes over empty entries and those holding the default shader; the default shader is the last
// resort.
shader_t* IqmSkinShader(const skin_t& skin, const srfIQModel_t& mesh, int index)
{
    if (mesh.name) {
        for (int i = 0; i < skin.numSurfaces; ++i) {
            const skinSurface_t* entry = skin.surfaces[i];
            if (entry && entry->shader != tr.defaultShader && !Zk_stricmp(entry->name, mesh.name))
                return entry->shader;
        }
    }
    if (index < skin.numSurfaces && skin.surfaces[index])
        return skin.surfaces[index]->shader;
    return tr.defaultShader;
}

void AddIqmSurfaces(trRefEntity_t& entity, const model_t& model, bool personal)
{
    const refEntity_t& e = entity.e;
    const IQModel_t& iqm = *model.iqm;
    vec3_t mins;
    vec3_t maxs;
    for (int i = 0; i < 3; ++i) {
        mins[i] = iqm.bounds[0][i];
        maxs[i] = iqm.bounds[1][i];
    }
    // The first animation's bounds are six floats, the minimums and then the maximums, so the
    // second corner starts at bounds + 3.
    if (iqm.num_anims > 0 && iqm.anims[0].bounds) {
        const float* bounds = iqm.anims[0].bounds;
        BoundsAdd(mins, maxs, bounds, bounds + 3);
    }
    // The box grows to hold the model, its first animation and the current pose, and only then is
    // the whole scaled.
    BoundsAdd(mins, maxs, e.skeleton.bounds[0], e.skeleton.bounds[1]);
    SetLocalBounds(entity, mins, maxs, e.skeleton.scale);
    entity.cullResult = CullBox(entity, tr.pc.md5BoxIn, tr.pc.md5BoxClip, tr.pc.md5BoxOut);
    // The player's own weapon is drawn even when its bounds leave the view.
    if (entity.cullResult == kCullOutside && !(e.renderFlags & kFirstPerson))
        return;
    LightEntity(entity, personal);
    if (personal)
        return;
    const int fog = FogForBox(entity.worldBounds);
    const skin_t* skin = EntitySkin(e);
    for (int i = 0; i < iqm.num_surfaces; ++i) {
        srfIQModel_t& mesh = iqm.surfaces[i];
        shader_t* shader;
        if (e.shaderHandle)
            shader = R_GetShaderByHandle(e.shaderHandle);
        else if (skin)
            shader = IqmSkinShader(*skin, mesh, i);
        else
            shader = WithVariant(mesh.shader, e.shaderVariant);
        R_AppendDrawSurface(reinterpret_cast<int*>(&mesh.surfaceType), shader, kNoLightmap, fog, false);
    }
}

// There is no personal case here: a submodel in view is lit and added whatever the entity's flags.
void AddBspSurfaces(trRefEntity_t& entity, const model_t& model)
{
    const bspSubmodel_t& submodel = *model.bsp;
    SetLocalBounds(entity, submodel.bounds[0], submodel.bounds[1]);
    // This test uses the world box, unlike the other model types, so it relies on SetLocalBounds
    // having just updated it.
    entity.cullResult = R_CullWorldBox(tr.viewParms, entity.worldBounds);
    if (entity.cullResult == kCullOutside)
        return;
    vec3_t centre;
    for (int i = 0; i < 3; ++i)
        centre[i] = 0.5f * (entity.worldBounds[0][i] + entity.worldBounds[1][i]);
    // The light is sampled at the middle of the world box: a box from 0 to 64 on an axis is lit at
    // 32.
    R_ComputeEntityLighting(tr.refdef, entity, centre);
    const int fog = FogForBox(entity.worldBounds);
    // Culled against the frustum in the entity's frame, and added once a view.
    for (int i = 0; i < submodel.numSurfaces; ++i)
        R_AddWorldDrawSurface(submodel.firstSurface[i], fog, kAllFrustumPlanes);
}

// Sprites are not culled or lit here. The cube around the origin only serves to find the fog:
// radius 8 at 100 spans 92 to 108.
void AddSprite(trRefEntity_t& entity)
{
    const refEntity_t& e = entity.e;
    vec3_t cube[2];
    for (int i = 0; i < 3; ++i) {
        cube[0][i] = e.origin[i] - e.radius;
        cube[1][i] = e.origin[i] + e.radius;
    }
    R_AppendDrawSurface(&entitySurface, R_GetShaderByHandle(e.shaderHandle), kNoLightmap, FogForBox(cube), false);
}

void AddModelEntity(trRefEntity_t& entity, bool personal)
{
    // Bounds and culling below work through tr.orientation, so it must be this entity's before any
    // model code runs.
    R_RotateEntityForViewParms(entity.e, tr.viewParms, tr.orientation);
    model_t* model = R_GetModelByHandle(entity.e.modelHandle);
    tr.currentModel = model;
    // A missing model is shown as the placeholder surface in the default shader, without fog, even
    // for a personal entity; a MOD_BAD one is left out if personal.
    if (!model) {
        R_AppendDrawSurface(&entitySurface, tr.defaultShader, kNoLightmap, 0, false);
        return;
    }
    switch (model->type) {
    case MOD_BAD:
        if (personal)
            return;
        ClearBounds(entity);
        R_AppendDrawSurface(&entitySurface, tr.defaultShader, kNoLightmap, 0, false);
        return;
    case MOD_BSP:
        AddBspSurfaces(entity, *model);
        return;
    case MOD_MDV:
        AddMdvSurfaces(entity, *model, personal);
        return;
    case MOD_MD5:
        AddMd5Surfaces(entity, *model, personal);
        return;
    case MOD_IQM:
        AddIqmSurfaces(entity, *model, personal);
        return;
    }
    // Only a model type that none of the cases handles gets here, as each case returns.
    Sys::Drop("R_AddEntitySurfaces: Bad modeltype");
}

} // namespace

// The larger the model appears, the lower the level. With 4 levels and a scale of 5, a projected
// size of 0.1 gives (1 - 0.5) * 4 = 2, and 0.25 gives -1, which is clamped to 0. A projected size
// of 0 keeps level 0 before the bias.
int R_ChooseMdvLod(const trRefEntity_t& entity, const model_t& model)
{
    if (model.numLods <= 1)
        return 0;
    const mdvModel_t& first = *model.mdv[0];
    // A frame the model lacks is drawn as frame 0, so its size decides.
    const int frame = entity.e.frame >= 0 && entity.e.frame < first.numFrames ? entity.e.frame : 0;
    const float radius = RadiusFromBounds(first.frames[frame].bounds[0], first.frames[frame].bounds[1]);
    const float projected = R_ProjectedSphereSize(tr.viewParms, radius, entity.e.origin);
    int lod = 0;
    if (projected != 0.0f) {
        // The cap of 20 limits how quickly a growing projected size pulls the level down to 0.
        const float scale = std::min(Cvar_VariableValueOr("r_lodScale", 5.0f), 20.0f);
        lod = static_cast<int>((1.0f - scale * projected) * static_cast<float>(model.numLods));
        lod = std::clamp(lod, 0, model.numLods - 1);
    }
    // The bias is added after the first clamp, so the result is clamped again: level 2 with a bias
    // of 3 gives 5, cut to 3 in a model of 4 levels.
    lod += Cvar_VariableIntegerValueOr("r_lodBias", 0);
    return std::max(std::min(lod, model.numLods - 1), 0);
}

void R_AddEntitySurfaces()
{
    const viewParms_t& view = tr.viewParms;
    for (int i = 0; i < tr.refdef.numEntities; ++i) {
        trRefEntity_t& entity = tr.refdef.entities[i];
        // Appended records take their entity and its key field from tr.currentEntity, so it is set
        // before anything is added.
        tr.currentEntity = &entity;
        const int flags = entity.e.renderFlags;
        // First-person entities belong to the player's own view and are left out of portal and
        // mirror views.
        if ((flags & kFirstPerson) && (view.portalLevel > 0 || view.isMirror))
            continue;
        // The player's body counts as personal only at portal level 0; views through a portal add
        // it like any other entity.
        const bool personal = (flags & kThirdPerson) && view.portalLevel == 0;
        // Kind 0 is a model, 1 a sprite and 2 a portal surface; any other value drops.
        switch (entity.e.reType) {
        case 0:
            AddModelEntity(entity, personal);
            break;
        case 1:
            if (!personal)
                AddSprite(entity);
            break;
        case 2:
            // Portal surfaces are found by the portal code.
            break;
        default:
            Sys::Drop("R_AddEntitySurfaces: Bad reType");
        }
    }
    // Surfaces appended after this count as the world's again, with 0 in the key's entity field,
    // instead of going to the last entity.
    tr.currentEntity = &R_WorldEntity();
}
