/*
 * Turns material names into shaders and keeps them in one table indexed by handle. A request first
 * searches the lookup chains; on a miss it is built in the single shared work shader, from a
 * script definition if there is one, else straight from the image of that name.
 * MakeShaderPermanent then copies the result to the hunk and links it into the sorted list and
 * both hash indexes. Each build starts with ResetWorkShader, because the work shader still holds
 * the previous one. R_InitShaders has to run first, after the images, to empty the table and make
 * the default shader that failed requests get.
 */
#include "engine/renderer/shader/ShaderTable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/NameKey.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/sys/GLimp.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/records/NameHash.h"
#include "engine/renderer/shader/ShaderFinish.h"
#include "engine/renderer/shader/ShaderKeywords.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/StageMaps.h"
#include "engine/renderer/shader/StageParse.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// The name as COM_StripExtensionQPath would copy it (at most 63 characters, without the
// extension of its last component), as a view into the name: a lookup that finds its
// shader copies nothing.
std::string_view StripName(const char* name)
{
    const size_t length = strnlen(name, MAX_QPATH - 1);
    if (!std::memchr(name, '.', length))
        return { name, length };
    // Walks back from the last character and stops at the start of the last component, so a dot in
    // a directory name doesn't count: "a.b/wall.tga" gives "a.b/wall", and "a.b/wall" stays whole.
    // A dot at index 0 is never taken as an extension.
    for (size_t i = length - 1; i >= 1 && i < length; i--) {
        if (name[i] == '.')
            return { name, i };
        if (name[i - 1] == '/')
            break;
    }
    return { name, length };
}

// The key of the lookup chains. They are the table's own, so they need not use the name
// hash that the buckets of hashTable keep: the whole stripped name, folded, serves equal
// names alike and is cheaper to compute than the weighted sum.
uint32_t LookupKey(std::string_view strippedName)
{
    return static_cast<uint32_t>(Str::HashIgnoringCase(strippedName));
}

// The first shader of the name's bucket with this name that is of the type or a default
// shader.
shader_t* FindInHash(std::string_view strippedName, shaderType_t type)
{
    const ShaderTable& table = R_ShaderTable();
    const uint32_t key = LookupKey(strippedName);
    // Links hold handle + 1, so 0 ends a chain and a zero-filled head array means an empty table.
    for (uint16_t link = table.hashHeads[key & (kShaderLookupSize - 1)]; link != 0;) {
        const ShaderHashEntry& entry = table.hashEntries[link - 1];
        const int handle = link - 1;
        // Moved on before the tests below, so that continue goes to the next entry.
        link = entry.next;
        // The full key weeds out other names that merely share its low bits. A default shader
        // answers for every type, so a name that failed once is not loaded again for another type.
        if (entry.key != key || (entry.shaderType != type && !entry.isDefault))
            continue;
        // Without measuring the name: it is equal when it ends where the request does.
        const char* name = table.hashNames[handle];
        // StripName's limit of 63 characters bounds this index. A shorter stored name may have a
        // zero here as well; the comparison then fails where that name ends.
        if (name[strippedName.size()] == '\0' && Str::IsIEqual(strippedName, std::string_view(name, strippedName.size())))
            return table.shaders[handle];
    }
    return nullptr;
}

// Prepares the shared work shader for a new build. Parsing sets only what a definition mentions,
// so everything else must already have its default here.
void ResetWorkShader(const char* strippedName, shaderType_t type, int flags)
{
    WorkShader& work = R_WorkShader();
    work.shader = shader_t {};
    work.shader.dpDepthScale = 1.0f;
    R_ClearShaderStages();
    work.numStages = 0;
    Zk_strncpyz(work.shader.name, strippedName, sizeof(work.shader.name));
    work.shader.shaderType = type;
    // Has to follow R_ClearShaderStages, which nulls the list pointers. Only bundle 0 of a stage
    // gets a block to collect tcMods in.
    for (int i = 0; i < kMaxShaderStages; i++)
        work.stages[i].bundles[0].texModList = work.texMods[i];
    // The request's flags travel inside the shader; FinishImplicit reads them back through
    // registrationFlags().
    work.shader.whenAlternatives[0].index = flags;
    work.implicitMap[0] = '\0';
    // Starting values for a shader made from an implicit map.
    work.implicitStateBits = GLS_DEPTHMASK_TRUE;
    work.implicitCullTwoSided = type == SHADER_2D;
    work.shader.noPicMip = flags & RSF_NOMIP;
    work.shader.fitScreen = flags & RSF_FITSCREEN;
    work.shader.viewAlignedSprite = flags & RSF_SPRITE;
}

// Finishes a definition that failed instead of dropping it: the name gets its own entry marked as
// default, so FindInHash answers the next request and the text is not parsed again.
shader_t* FinishAsDefault()
{
    R_WorkShader().shader.isDefault = true;
    return FinishShader();
}

// Stage 0 (and 1 for lights) showing the image, or a default shader when it cannot be read.
shader_t* FinishImplicit(const char* requestedName, const char* imageName)
{
    WorkShader& work = R_WorkShader();
    shader_t& shader = work.shader;
    const int flags = shader.registrationFlags();

    imageParameters_t parameters;
    if (flags & RSF_NOMIP)
        parameters.bits |= IMAGE_NO_PICMIP;
    if (flags & RSF_COLOR_GRADE)
        parameters.bits |= IMAGE_COLOR_GRADE;
    Logger().Debug("loading '%s' image as shader", imageName);
    // Images fitted to the screen are clamped and filtered linearly, and no companion maps are
    // searched for them.
    if (flags & RSF_FITSCREEN) {
        parameters.bits |= IMAGE_FIT_SCREEN;
        parameters.filterType = FILTER_LINEAR;
        parameters.wrapType = { WRAP_CLAMP, WRAP_CLAMP };
    } else {
        R_FindExtraMaps(&work.stages[0], imageName);
    }
    image_t* image = R_FindImageFile(imageName, parameters);
    if (!image) {
        // Warns with the name as the caller wrote it, extension included, while the load used the
        // stripped one.
        Logger().Warn("Couldn't find image file '%s'", requestedName);
        shader.isDefault = true;
        return FinishShader();
    }

    // Two-sided drawing is only the fallback; a cull mode that is already set wins.
    if (work.implicitCullTwoSided && shader.cullMode == 0)
        shader.cullMode = 1;
    shaderStage_t& stage = work.stages[0];
    switch (static_cast<shaderType_t>(shader.shaderType)) {
    case SHADER_2D:
        stage.enabled = true;
        stage.bundles[0].images[0] = image;
        // Colour and alpha come from the vertices, so whoever draws a 2D shader can tint and fade
        // it.
        stage.rgbGen = CGEN_VERTEX;
        stage.alphaGen = AGEN_VERTEX;
        stage.glStateBits = GLS_SRCALPHA_ONE_MINUS_SRCALPHA;
        break;
    case SHADER_3D_DYNAMIC:
    case SHADER_3D_STATIC:
        stage.enabled = true;
        stage.stageType = ST_COLLAPSE_DIFFUSEMAP;
        stage.bundles[0].images[0] = image;
        stage.rgbGen = shader.shaderType == SHADER_3D_DYNAMIC ? CGEN_IDENTITY_LIGHTING : CGEN_IDENTITY;
        stage.glStateBits = work.implicitStateBits;
        break;
    // A light needs two attenuation stages, but the image describes only the XY one. The XZ stage
    // gets the built-in image without falloff.
    case SHADER_LIGHT: {
        stage.enabled = true;
        stage.stageType = ST_ATTENUATIONMAP_XZ;
        stage.bundles[0].images[0] = builtinImages.noFalloffImage;
        stage.rgbGen = CGEN_IDENTITY;
        stage.glStateBits = GLS_DEPTHMASK_TRUE;
        shaderStage_t& second = work.stages[1];
        second.enabled = true;
        second.stageType = ST_ATTENUATIONMAP_XY;
        second.bundles[0].images[0] = image;
        second.rgbGen = CGEN_IDENTITY;
        second.glStateBits = GLS_DEPTHMASK_TRUE;
        break;
    }
    }
    return FinishShader();
}

// After a stage parsed: stages lit by light styles are drawn only in light-map mode.
void ApplyLightStyleRules(shaderStage_t& stage)
{
    stage.enabled = true;
    // Sorts the stages with light-map coordinates: a light map whose masked state bits equal 0x410
    // becomes a style light map, and every other such stage, even a light map with different bits,
    // a style colour map. Stages without these coordinates keep their type.
    if (stage.stageType == ST_LIGHTMAP && (stage.glStateBits & 0x1ffff) == 0x410 && stage.tcGenLightmap)
        stage.stageType = ST_STYLELIGHTMAP;
    else if (stage.tcGenLightmap)
        stage.stageType = ST_STYLECOLORMAP;
    if (stage.stageType != ST_STYLELIGHTMAP && stage.stageType != ST_STYLECOLORMAP)
        return;
    // A disabled stage keeps its slot; the caller counts it in numStages all the same.
    // r_lightStyles counts as 1 when it is not set.
    if (r_lightMode.Get() != 3 || !Cvar_VariableIntegerValueOr("r_lightStyles", 1))
        stage.enabled = false;
}

// The definition at text, whose name was read already.
shader_t* ParseShaderText(const char* text)
{
    WorkShader& work = R_WorkShader();
    shader_t& shader = work.shader;
    if (Cvar_VariableIntegerValueOr("r_printShaders", 0))
        Log::DefaultLogger().Notice("loading explicit shader '%s'", shader.name);

    const char* token = COM_ParseExt(&text, true);
    if (std::strcmp(token, "{") != 0) {
        Logger().Warn("no preceding '}' in shader %s", shader.name);
        return FinishAsDefault();
    }
    while (true) {
        token = COM_ParseExt(&text, true);
        // An empty token means the text ended before the closing brace.
        if (!token[0]) {
            Logger().Warn("no concluding '}' in shader %s", shader.name);
            return FinishAsDefault();
        }
        if (!std::strcmp(token, "}"))
            break;
        if (!std::strcmp(token, "{")) {
            // Checked before the slot is used. A definition can hold kMaxShaderStages - 1 stages,
            // and the last slot stays free.
            if (work.numStages > kMaxShaderStages - 2) {
                Logger().Warn("too many stages in shader %s", shader.name);
                return FinishAsDefault();
            }
            shaderStage_t& stage = work.stages[work.numStages];
            // ParseStage moves text past the stage's own closing brace, so a "}" seen by this loop
            // is the shader's. A stage that fails is not counted.
            if (!ParseStage(&stage, &text))
                return FinishAsDefault();
            ApplyLightStyleRules(stage);
            work.numStages++;
            continue;
        }
        // Only MakeDefault gives up the definition; after any other result, an unknown keyword's
        // included, parsing goes on with the next token.
        if (ParseShaderKeyword(token, &text) == KeywordResult::MakeDefault)
            return FinishAsDefault();
    }

    // Without an implicit map, a definition that has no stage is accepted only if it is forced
    // opaque, has sky parameters or carries content bit 0x40; otherwise it becomes a default
    // shader.
    if (!work.implicitMap[0]) {
        if (work.numStages > 0 || shader.forceOpaque || shader.hasSkyParms || (shader.contentBits & 0x40))
            return FinishShader();
        return FinishAsDefault();
    }
    char imageName[MAX_QPATH];
    // An implicit map of "-" stands for the image with the shader's own name.
    Zk_strncpyz(imageName, !std::strcmp(work.implicitMap, "-") ? shader.name : work.implicitMap, sizeof(imageName));
    return FinishImplicit(shader.name, imageName);
}

// Built by hand, with no script or file read, so that it exists before anything can fail. It needs
// builtinImages.defaultImage, hence R_InitImages first.
void CreateDefaultShader()
{
    ResetWorkShader("<default>", SHADER_3D_DYNAMIC, 0);
    shaderStage_t& stage = R_WorkShader().stages[0];
    stage.enabled = true;
    stage.stageType = ST_DIFFUSEMAP;
    stage.bundles[0].images[0] = builtinImages.defaultImage;
    stage.glStateBits = GLS_DEPTHMASK_TRUE;
    R_WorkShader().numStages = 1;
    R_ShaderTable().defaultShader = FinishShader();
}

} // namespace

ShaderTable& R_ShaderTable()
{
    static ShaderTable table;
    return table;
}

WorkShader& R_WorkShader()
{
    static WorkShader work;
    return work;
}

// Resets all stages, not just those in use. The member defaults leave normalScale at 0, which
// would scale normals away, so 1 is set as the neutral value.
void R_ClearShaderStages()
{
    for (shaderStage_t& stage : R_WorkShader().stages) {
        stage = shaderStage_t {};
        stage.normalScale[0] = stage.normalScale[1] = stage.normalScale[2] = 1.0f;
    }
}

// Copies the work shader and its stages to the hunk and enters the copy into the table. The result
// shares no tcMod memory with the work shader, which can then be reused. When the table is full,
// nothing is stored and the default shader is returned.
shader_t* MakeShaderPermanent()
{
    ShaderTable& table = R_ShaderTable();
    WorkShader& work = R_WorkShader();
    if (table.numShaders == kMaxShaders) {
        Logger().Warn("MakeShaderPermanent - MAX_SHADERS hit");
        return table.defaultShader;
    }

    auto* shader = static_cast<shader_t*>(Hunk_Alloc(sizeof(shader_t), 0));
    *shader = work.shader;
    if (shader->shaderSort <= static_cast<float>(SS_OPAQUE))
        shader->fogPassMode = 1;
    else if (shader->contentBits & 0x40)
        shader->fogPassMode = 2;
    else
        shader->fogPassMode = 0;
    // The handle is the creation index and never changes; sortPosition starts out equal to it and
    // moves as later shaders are sorted in.
    shader->handle = shader->sortPosition = table.numShaders;
    table.shaders[table.numShaders] = shader;
    table.sortedShaders[table.numShaders] = shader;
    table.numShaders++;

    auto* stages = static_cast<shaderStage_t*>(Hunk_Alloc(static_cast<int>(sizeof(shaderStage_t)) * work.numStages, 0));
    for (int i = 0; i < work.numStages; i++) {
        stages[i] = work.stages[i];
        // The copied stage still points at the work shader's tcMod block, which the next parse
        // overwrites, so each used list gets its own copy of exactly texModCount entries.
        for (stageBundle_t& bundle : stages[i].bundles) {
            if (bundle.texModCount == 0) {
                bundle.texModList = nullptr;
                continue;
            }
            const int size = static_cast<int>(sizeof(texMod_t) * bundle.texModCount);
            auto* texMods = static_cast<texMod_t*>(Hunk_Alloc(size, 0));
            std::memcpy(static_cast<void*>(texMods), bundle.texModList, static_cast<size_t>(size));
            bundle.texModList = texMods;
        }
    }
    shader->stageList = stages;
    shader->stageEnd = stages + work.numStages;

    // Shaders of equal sort keep their creation order.
    int place = shader->handle;
    // One step of an insertion sort from the end. With sorts 3, 5, 5 in the list and a new shader
    // of sort 3, both fives move up one place and the new one lands at place 1, behind the older
    // 3.
    while (place > 0 && table.sortedShaders[place - 1]->shaderSort > shader->shaderSort) {
        shader_t* moved = table.sortedShaders[place - 1];
        table.sortedShaders[place] = moved;
        // Keeps sortPosition equal to the shader's index in sortedShaders, also for those that
        // make room.
        moved->sortPosition = place;
        place--;
    }
    table.sortedShaders[place] = shader;
    shader->sortPosition = place;

    const int bucket = R_NameHash(shader->name, kShaderHashSize);
    shader->hashNext = table.hashTable[bucket];
    table.hashTable[bucket] = shader;
    // The stored name is already stripped, so its key equals the one FindInHash computes from a
    // request.
    const uint32_t key = LookupKey(shader->name);
    uint16_t& head = table.hashHeads[key & (kShaderLookupSize - 1)];
    // The old head becomes the next link, which puts the newest shader first. Default mark and
    // type are copies that spare the lookup a visit to the shader; changing them on the shader
    // later would not reach FindInHash.
    table.hashEntries[shader->handle] = {key, head, shader->isDefault, shader->shaderType};
    head = static_cast<uint16_t>(shader->handle + 1);
    std::memcpy(table.hashNames[shader->handle], shader->name, sizeof(shader->name));
    return shader;
}

shader_t* R_FindShader(const char* name, shaderType_t type, int registrationFlags)
{
    ShaderTable& table = R_ShaderTable();
    if (!name || !name[0])
        return table.defaultShader;

    const std::string_view stripped = StripName(name);
    // A shader that exists is returned as it was made; the flags of this request have no effect on
    // it.
    if (shader_t* existing = FindInHash(stripped, type))
        return existing;
    char strippedName[MAX_QPATH];
    // The view has no terminator at its end, and the functions below take C strings.
    Zk_strncpyz(strippedName, std::string(stripped).c_str(), sizeof(strippedName));

    // Adding a shader changes the sortPosition of others that may be in use, so the render thread
    // is synchronised first. Lookups that hit never wait.
    if (Cvar_VariableIntegerValueOr("r_smp", 0))
        R_SyncRenderThread();

    ResetWorkShader(strippedName, type, registrationFlags);
    if (const char* text = R_FindShaderText(strippedName)) {
        // The definition's name was compared already; the braces follow it.
        const char* afterName = text;
        (void)COM_ParseEscaped(&afterName, true);
        return ParseShaderText(afterName);
    }
    return FinishImplicit(name, strippedName);
}

// Returns 0 for failure, which is also the default shader's handle, so a caller may draw with the
// result either way. The name must not be null.
int RE_RegisterShader(const char* name, int registrationFlags)
{
    if (std::strlen(name) >= MAX_QPATH) {
        Logger().Warn("%s Shader name %s%s length longer than MAX_QPATH %d", "RE_RegisterShader", name, "", MAX_QPATH);
        return 0;
    }
    const shaderType_t type = (registrationFlags & RSF_LIGHT_ATTENUATION) ? SHADER_LIGHT : SHADER_2D;
    const shader_t* shader = R_FindShader(name, type, registrationFlags);
    return shader->isDefault ? 0 : shader->handle;
}

// Makes a 2D shader around an image the caller already has. If the name is taken by a 2D or
// default shader, that one's handle is returned and the image is not used.
int R_RegisterShaderFromImage(const char* name, image_t* image)
{
    const std::string_view stripped = StripName(name);
    if (const shader_t* existing = FindInHash(stripped, SHADER_2D))
        return existing->handle;
    char strippedName[MAX_QPATH];
    Zk_strncpyz(strippedName, std::string(stripped).c_str(), sizeof(strippedName));

    ResetWorkShader(strippedName, SHADER_2D, 0);
    WorkShader& work = R_WorkShader();
    work.shader.cullMode = 1;
    shaderStage_t& stage = work.stages[0];
    stage.enabled = true;
    stage.bundles[0].images[0] = image;
    stage.rgbGen = CGEN_VERTEX;
    stage.alphaGen = AGEN_VERTEX;
    stage.glStateBits = GLS_SRCALPHA_ONE_MINUS_SRCALPHA;
    return FinishShader()->handle;
}

// Never returns null after R_InitShaders: negative handles and those from numShaders up give the
// default shader and a warning.
shader_t* R_GetShaderByHandle(int handle)
{
    ShaderTable& table = R_ShaderTable();
    if (handle < 0 || handle >= table.numShaders) {
        Logger().Warn("R_GetShaderByHandle: out of range hShader '%d'", handle);
        return table.defaultShader;
    }
    return table.shaders[handle];
}

const char* RE_ShaderNameFromHandle(int handle)
{
    return R_GetShaderByHandle(handle)->name;
}

void R_InitShaders()
{
    ShaderTable& table = R_ShaderTable();
    // The old shaders' hunk memory may be gone, so nothing may lead to them. Clearing the heads is
    // enough for the lookup chains, as the entries are reached only through them.
    std::fill(std::begin(table.hashTable), std::end(table.hashTable), nullptr);
    std::fill(std::begin(table.hashHeads), std::end(table.hashHeads), 0);
    R_ClearShaderText();

    Logger().Debug("----- CreateInternalShaders -----");
    table.numShaders = 0;
    table.defaultShader = nullptr;
    // Must be the first shader made, so that it gets handle 0 and later failures have something to
    // fall back on.
    CreateDefaultShader();

    ScanAndLoadShaderFiles();

    Logger().Debug("----- CreateExternalShaders -----");
    // Requested after the scan so that a package's scripts can define these lights; without a
    // definition they are made from images of the same names.
    table.defaultPointLightShader = R_FindShader("lights/defaultPointLight", SHADER_LIGHT, RSF_DEFAULT);
    table.defaultProjectedLightShader = R_FindShader("lights/defaultProjectedLight", SHADER_LIGHT, RSF_DEFAULT);
    table.defaultDynamicLightShader = R_FindShader("lights/defaultDynamicLight", SHADER_LIGHT, RSF_DEFAULT);
}
