/*
 * Decides which OpenGL features the renderer may use and records the answers and limits in the
 * shared config structures. GLimp_ReadExtensionList must run first: it fills allExtensions, which
 * GLimp_InitExtensions splits into a set of names. The extension answers come from
 * GLimp_CheckExtension, which weighs listing, core profile and the user's setting and appends
 * names to the used or missing list. Later steps read fields that earlier ones set, so the order
 * inside GLimp_InitExtensions matters. Driver and hardware vendor must already be known, because
 * several workarounds turn features off by them.
 */
#include "engine/sys/GLExtensions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/GLWorkarounds.h"
#include "engine/sys/WindowSettings.h"
#include "engine/sys/detail/DebugOutputListed.h"
#include "engine/sys/detail/FindNoCase.h"
#include "engine/sys/detail/GLCalls.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

using GLimp::detail::FindNoCase;
using GLimp::detail::GL;
using GLimp::detail::GLConfigLogger;

// The only on/off setting here that starts off; while it is off, hasMaterialSystem stays false as
// well, since that needs bindless textures.
Cvar::Cvar<bool> r_arb_bindless_texture(
    "r_arb_bindless_texture", "Use GL_ARB_bindless_texture if available", 0, false);
Cvar::Cvar<bool> r_arb_buffer_storage("r_arb_buffer_storage", "Use GL_ARB_buffer_storage if available", 0, true);
Cvar::Cvar<bool> r_arb_compute_shader("r_arb_compute_shader", "Use GL_ARB_compute_shader if available", 0, true);
Cvar::Cvar<bool> r_arb_depth_clamp("r_arb_depth_clamp", "Use GL_ARB_depth_clamp if available", 0, true);
Cvar::Cvar<bool> r_arb_framebuffer_object(
    "r_arb_framebuffer_object", "Use GL_ARB_framebuffer_object if available", 0, true);
Cvar::Cvar<bool> r_arb_explicit_uniform_location(
    "r_arb_explicit_uniform_location", "Use GL_ARB_explicit_uniform_location if available", 0, true);
Cvar::Cvar<bool> r_arb_gpu_shader5("r_arb_gpu_shader5", "Use GL_ARB_gpu_shader5 if available", 0, true);
Cvar::Cvar<bool> r_arb_half_float_pixel(
    "r_arb_half_float_pixel", "Use GL_ARB_half_float_pixel if available", 0, true);
Cvar::Cvar<bool> r_arb_half_float_vertex(
    "r_arb_half_float_vertex", "Use GL_ARB_half_float_vertex if available", 0, true);
Cvar::Cvar<bool> r_arb_indirect_parameters(
    "r_arb_indirect_parameters", "Use GL_ARB_indirect_parameters if available", 0, true);
Cvar::Cvar<bool> r_arb_internalformat_query2(
    "r_arb_internalformat_query2", "Use GL_ARB_internalformat_query2 if available", 0, true);
Cvar::Cvar<bool> r_arb_map_buffer_range(
    "r_arb_map_buffer_range", "Use GL_ARB_map_buffer_range if available", 0, true);
Cvar::Cvar<bool> r_arb_multi_draw_indirect(
    "r_arb_multi_draw_indirect", "Use GL_ARB_multi_draw_indirect if available", 0, true);
Cvar::Cvar<bool> r_arb_shader_draw_parameters(
    "r_arb_shader_draw_parameters", "Use GL_ARB_shader_draw_parameters if available", 0, true);
Cvar::Cvar<bool> r_arb_shader_atomic_counters(
    "r_arb_shader_atomic_counters", "Use GL_ARB_shader_atomic_counters if available", 0, true);
Cvar::Cvar<bool> r_arb_shader_atomic_counter_ops(
    "r_arb_shader_atomic_counter_ops", "Use GL_ARB_shader_atomic_counter_ops if available", 0, true);
Cvar::Cvar<bool> r_arb_shader_image_load_store(
    "r_arb_shader_image_load_store", "Use GL_ARB_shader_image_load_store if available", 0, true);
Cvar::Cvar<bool> r_arb_shader_storage_buffer_object(
    "r_arb_shader_storage_buffer_object", "Use GL_ARB_shader_storage_buffer_object if available", 0, true);
Cvar::Cvar<bool> r_arb_shading_language_420pack(
    "r_arb_shading_language_420pack", "Use GL_ARB_shading_language_420pack if available", 0, true);
Cvar::Cvar<bool> r_arb_sync("r_arb_sync", "Use GL_ARB_sync if available", 0, true);
Cvar::Cvar<bool> r_arb_texture_gather("r_arb_texture_gather", "Use GL_ARB_texture_gather if available", 0, true);
Cvar::Cvar<bool> r_arb_uniform_buffer_object(
    "r_arb_uniform_buffer_object", "Use GL_ARB_uniform_buffer_object if available", 0, true);
Cvar::Cvar<bool> r_ext_draw_buffers("r_ext_draw_buffers", "Use GL_EXT_draw_buffers if available", 0, true);
Cvar::Cvar<bool> r_ext_gpu_shader4("r_ext_gpu_shader4", "Use GL_EXT_gpu_shader4 if available", 0, true);
// 0 turns the extension off; a value above 0 is the wanted degree, which GLimp_InitExtensions then
// limits to what the driver offers.
Cvar::Range<Cvar::Cvar<float>> r_ext_texture_filter_anisotropic("r_ext_texture_filter_anisotropic",
    "Use GL_EXT_texture_filter_anisotropic if available: anisotropy value", 0, 4.0f, 0.0f, 16.0f);
Cvar::Cvar<bool> r_ext_texture_float("r_ext_texture_float", "Use GL_EXT_texture_float if available", 0, true);
Cvar::Cvar<bool> r_ext_texture_integer("r_ext_texture_integer", "Use GL_EXT_texture_integer if available", 0, true);
Cvar::Cvar<bool> r_ext_texture_rg("r_ext_texture_rg", "Use GL_EXT_texture_rg if available", 0, true);
Cvar::Cvar<bool> r_khr_debug("r_khr_debug", "Use GL_KHR_debug if available", 0, true);
Cvar::Cvar<bool> r_khr_shader_subgroup(
    "r_khr_shader_subgroup", "Use GL_KHR_shader_subgroup if available", 0, true);

// The list is kept by hand: a setting declared above takes part in this latching only when its
// address is added here. GLimp_InitExtensions calls this before it reads any of them.
void LatchExtensionSettings()
{
    for (Cvar::CvarProxy* proxy : std::initializer_list<Cvar::CvarProxy*> { &r_arb_bindless_texture,
             &r_arb_buffer_storage, &r_arb_compute_shader, &r_arb_depth_clamp, &r_arb_framebuffer_object,
             &r_arb_explicit_uniform_location, &r_arb_gpu_shader5, &r_arb_half_float_pixel, &r_arb_half_float_vertex,
             &r_arb_indirect_parameters, &r_arb_internalformat_query2, &r_arb_map_buffer_range,
             &r_arb_multi_draw_indirect, &r_arb_shader_draw_parameters, &r_arb_shader_atomic_counters,
             &r_arb_shader_atomic_counter_ops, &r_arb_shader_image_load_store, &r_arb_shader_storage_buffer_object,
             &r_arb_shading_language_420pack, &r_arb_sync, &r_arb_texture_gather, &r_arb_uniform_buffer_object,
             &r_ext_draw_buffers, &r_ext_gpu_shader4, &r_ext_texture_filter_anisotropic, &r_ext_texture_float,
             &r_ext_texture_integer, &r_ext_texture_rg, &r_khr_debug, &r_khr_shader_subgroup })
        Cvar::Latch(*proxy);
}

// Holds either the core or the EXT entry points, never a mix. CheckFramebuffers picks the set, and
// GLimp_FramebufferFunctions hands it out by reference, so a kept reference sees a later change.
GLFramebufferFunctions framebufferFunctions;

// Builds the space-separated lists of used and missing names, adding the GL_ prefix that the
// callers leave out; the first name gets no leading space.
void AppendName(std::string& list, const char* name)
{
    if (!list.empty())
        list += ' ';
    list += "GL_";
    list += name;
}

// The names of allExtensions; what the context lists, never what GLEW guesses: with
// glewExperimental GLEW takes an entry point that resolves for the extension itself.
class ListedExtensions {
public:
    // Splits the text at spaces into whole names. From "GL_A GL_B" the first pass takes positions
    // 0 to 3 and goes on at 5, past the space; empty pieces between doubled spaces are skipped.
    explicit ListedExtensions(const std::string& list)
    {
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos)
                end = list.size();
            if (end > at)
                m_names.emplace(list.substr(at, end - at));
            at = end + 1;
        }
    }

    // Compares the full name: a search in the raw text would find ARB_texture_rg inside
    // GL_ARB_texture_rgb10_a2ui. The name is passed without its GL_ prefix.
    [[nodiscard]] bool Has(const char* name) const { return m_names.contains(std::string("GL_") + name); }

private:
    std::unordered_set<std::string> m_names;
};

// For single-valued queries only, since GL writes into one int. The value starts at 0, so a query
// the driver rejects yields 0 and not garbage.
GLint Integer(GLenum name)
{
    GLint value = 0;
    GL().getIntegerv(name, &value);
    return value;
}

// The two settings the renderer owns, read by name: the renderer is built on this library.
bool RendererSettingOn(const char* name)
{
    bool on = false;
    // Both the parse result and the parsed value must be true, so a text that Parse refuses counts
    // as off.
    return Cvar::CvarTraits<bool>::Parse(Cvar::GetValue(name), on) && on;
}

// Works out how many bones fit into the vertex shader's uniforms. With 1024 components 664 are
// spare, which gives 664 / 16 = 41 bones; skinning itself also needs r_vboVertexSkinning to be on.
void ReadVertexSkinning(glconfig2_t& config2)
{
    config2.maxVertexUniforms = Integer(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    config2.maxVertexAttribs = Integer(GL_MAX_VERTEX_ATTRIBS);
    // Uniform components left for bone matrices once the rest of the vertex shader's are
    // counted; each bone takes 16.
    int spare = config2.maxVertexUniforms - 360;
    bool skinningAsked = Cvar_VariableValue("r_vboVertexSkinning") != 0.0f;
    // From -15 up the division below truncates to 0 or more, so this branch only has to catch what
    // would give a negative count: -16 / 16 is -1.
    if (spare < -15) {
        config2.maxVertexSkinningBones = 0;
        config2.hasVertexSkinning = false;
    } else if (spare > 4111) {
        // The cap: 4112 / 16 would be 257, while 4111 / 16 still gives 256.
        config2.maxVertexSkinningBones = 256;
        config2.hasVertexSkinning = skinningAsked;
    } else {
        config2.maxVertexSkinningBones = spare / 16;
        // 192 spare components, or 12 bones, are the least that turns skinning on; a smaller bone
        // count is still recorded.
        config2.hasVertexSkinning = spare > 191 && skinningAsked;
    }
}

void ReadGlslVersion(glconfig2_t& config2)
{
    const GLubyte* text = GL().getString(GL_SHADING_LANGUAGE_VERSION);
    // A null string from GL becomes an empty text, which fails the scan below and leaves the
    // version at 0 after a warning.
    std::snprintf(config2.glslVersionText, sizeof(config2.glslVersionText), "%s",
        text ? reinterpret_cast<const char*>(text) : "");
    int major = 0;
    int minor = 0;
    if (std::sscanf(config2.glslVersionText, "%i.%i", &major, &minor) != 2)
        GLConfigLogger().Warn("unrecognized shading language version string format");
    // A text starting with "4.60" gives 4 * 100 + 60 = 460, and "1.20" gives 120, the numbers used
    // in #version lines.
    config2.glslVersion = major * 100 + minor;
    GLConfigLogger().Notice("...using shading language version %i", config2.glslVersion);
}

// Finds out if RGBA16 render targets can be blended: 1 for yes, 0 for no, -1 when the query
// extension is not in use. hasInternalFormatQuery2 must be set before the call.
void ReadRgba16Blend(glconfig2_t& config2)
{
    if (!config2.hasInternalFormatQuery2) {
        config2.rgba16BlendSupport = -1;
    } else {
        GLint64 answer = -1;
        GL().getInternalformati64v(GL_TEXTURE_2D, GL_RGBA16, GL_FRAMEBUFFER_BLEND, 1, &answer);
        // The query answers with GL_FULL_SUPPORT, GL_CAVEAT_SUPPORT or 0; a plain 1 is taken as a
        // yes too, and support with caveats counts as a no.
        if (answer == GL_FULL_SUPPORT || answer == 1)
            config2.rgba16BlendSupport = 1;
        else if (answer == 0 || answer == GL_CAVEAT_SUPPORT)
            config2.rgba16BlendSupport = 0;
    }
    // Applies to an unknown answer as well: -1 is not 0, so on an R300 chip it becomes 0 too.
    if (GLWorkaround::mesaRv300DisableRgba16Blend.Get() && config2.rgba16BlendSupport != 0
        && GLimp_Config().hardwareType == GLHardwareType::AtiR300)
        config2.rgba16BlendSupport = 0;
}

// The slow half-float vertex implementation of the chip, or null.
const char* SlowHalfFloatChip(const glconfig2_t& config2)
{
    std::string_view renderer = GLimp_Config().rendererText;
    if (config2.driverVendor != GLDriverVendor::Mesa)
        return nullptr;
    if (config2.hardwareVendor == GLHardwareVendor::ATI) {
        // Static, because the returned pointer is the c_str of one of these strings and must
        // outlive the call.
        static const std::array<std::string, 7> kChips { "ATI R300", "ATI R350", "ATI R360", "ATI RV350",
            "ATI RV360", "ATI RV370", "ATI RV380" };
        const char* culprit = nullptr;
        for (const std::string& chip : kChips) {
            if (renderer.starts_with(chip)) {
                culprit = chip.c_str();
                break;
            }
        }
        // A chip of the R300 type whose name is not in the list is still caught by its native ALU
        // limit of 64. GLimp_InitExtensions must have read that limit by now; in a core profile it
        // is left at 0 and this test never holds.
        if (!culprit && GLimp_Config().hardwareType == GLHardwareType::AtiR300 && config2.maxAluInstructions == 64)
            culprit = "unknown ATI RV3xx";
        if (culprit && GLWorkaround::mesaRv300UseFloatVertex.Get())
            return culprit;
        return nullptr;
    }
    if (config2.hardwareVendor == GLHardwareVendor::Broadcom && renderer.starts_with("VC4 ")
        && GLWorkaround::mesaVc4UseFloatVertex.Get())
        return "Broadcom VC4";
    return nullptr;
}

void CheckHalfFloatVertex(glconfig2_t& config2, const ListedExtensions& listed)
{
    const char* chip = r_arb_half_float_vertex.Get() ? SlowHalfFloatChip(config2) : nullptr;
    if (r_arb_half_float_vertex.Get() && !chip) {
        config2.hasHalfFloatVertex
            = GLimp_CheckExtension(ExtCore, listed.Has("ARB_half_float_vertex"), "ARB_half_float_vertex", true);
        return;
    }
    if (chip)
        GLConfigLogger().Notice(
            "Found slow Mesa half-float vertex implementation with %s hardware, disabling ARB_half_float_vertex.", chip);
    // Called with enabled false for its log line and the missing list; the result is false whether
    // or not the extension is listed.
    config2.hasHalfFloatVertex
        = GLimp_CheckExtension(ExtCore, listed.Has("ARB_half_float_vertex"), "ARB_half_float_vertex", false);
    GLConfigLogger().Notice("Missing half-float vertex, using float vertex instead.");
}

void UseCoreFramebuffers()
{
    // GLEW's names stand for function pointers, and their values are copied here, so this must run
    // after GLEW has loaded them.
    framebufferFunctions = { glBindFramebuffer, glBindRenderbuffer, glCheckFramebufferStatus, glDeleteFramebuffers,
        glDeleteRenderbuffers, glFramebufferRenderbuffer, glFramebufferTexture2D, glGenerateMipmap,
        glGenFramebuffers, glGenRenderbuffers, glRenderbufferStorage };
}

void UseExtFramebuffers()
{
    framebufferFunctions = { glBindFramebufferEXT, glBindRenderbufferEXT, glCheckFramebufferStatusEXT,
        glDeleteFramebuffersEXT, glDeleteRenderbuffersEXT, glFramebufferRenderbufferEXT, glFramebufferTexture2DEXT,
        glGenerateMipmapEXT, glGenFramebuffersEXT, glGenRenderbuffersEXT, glRenderbufferStorageEXT };
}

// Chooses the framebuffer entry points. With the workaround setting off, ARB_framebuffer_object is
// demanded and r_arb_framebuffer_object has no say; with it on, a missing or disabled ARB
// extension leads to the two EXT ones, which are then required together.
void CheckFramebuffers(const ListedExtensions& listed)
{
    bool arbListed = listed.Has("ARB_framebuffer_object");
    if (!GLWorkaround::missingArbFboUseExtFbo.Get()) {
        (void)GLimp_CheckExtension(ExtRequiredCore, arbListed, "ARB_framebuffer_object", true);
        UseCoreFramebuffers();
        return;
    }
    if (GLimp_CheckExtension(ExtCore, arbListed, "ARB_framebuffer_object", r_arb_framebuffer_object.Get())) {
        UseCoreFramebuffers();
        return;
    }
    (void)GLimp_CheckExtension(ExtRequired, listed.Has("EXT_framebuffer_object"), "EXT_framebuffer_object", true);
    (void)GLimp_CheckExtension(ExtRequired, listed.Has("EXT_framebuffer_blit"), "EXT_framebuffer_blit", true);
    GLConfigLogger().Warn("Missing ARB_framebuffer_object, using EXT_framebuffer_object with EXT_framebuffer_blit instead.");
    UseExtFramebuffers();
}

// Mesa 24.1.0 to 24.1.6 and 24.2.0; patch texts match as prefixes, so 24.1.10 counts as 24.1.1.
bool BuggyMesaBindless(const char* versionText)
{
    struct Minor {
        std::string_view prefix;
        std::initializer_list<std::string_view> patches;
    };
    static const std::array<Minor, 2> kBuggy { {
        { "1.", { "0", "1", "2", "3", "4", "5", "6" } },
        { "2.", { "0" } },
    } };
    constexpr std::string_view kMesa = "Mesa 24.";
    std::string_view version = versionText;
    size_t found = FindNoCase(version, kMesa);
    if (found == std::string_view::npos)
        return false;
    // From "4.6 Mesa 24.1.3" this leaves "1.3": the entry "1." matches, the patch text is "3", and
    // the driver is on the list.
    std::string_view rest = version.substr(found + kMesa.size());
    for (const Minor& minor : kBuggy) {
        if (!rest.starts_with(minor.prefix))
            continue;
        std::string_view patchText = rest.substr(minor.prefix.size());
        for (std::string_view patch : minor.patches) {
            // The workaround setting is asked only after a match, so the warning appears only when
            // the extension is in fact turned off.
            if (patchText.starts_with(patch) && GLWorkaround::mesaV241DisableBindlessTexture.Get()) {
                GLConfigLogger().Warn("Found buggy %s%s%s driver, disabling ARB_bindless_texture.", kMesa, minor.prefix, patch);
                return true;
            }
        }
    }
    return false;
}

bool BindlessEnabled(const glconfig2_t& config2)
{
    // The setting comes first so that no driver warning is logged for a feature the user has not
    // asked for.
    if (!r_arb_bindless_texture.Get())
        return false;
    if (config2.driverVendor != GLDriverVendor::Mesa && config2.hardwareVendor == GLHardwareVendor::ATI
        && GLWorkaround::amdOglpDisableBindlessTexture.Get()) {
        GLConfigLogger().Warn("Found buggy AMD OGLP driver, disabling ARB_bindless_texture.");
        return false;
    }
    return !(config2.driverVendor == GLDriverVendor::Mesa && BuggyMesaBindless(GLimp_Config().versionText));
}

void CheckSubgroups(glconfig2_t& config2, const ListedExtensions& listed)
{
    config2.hasShaderSubgroup
        = GLimp_CheckExtension(ExtOptional, listed.Has("KHR_shader_subgroup"), "KHR_shader_subgroup", r_khr_shader_subgroup.Get());
    // Cleared before the early return, so a second initialization without the extension keeps no
    // flags from the first.
    config2.subgroupBasic = config2.subgroupVote = config2.subgroupArithmetic = config2.subgroupBallot = false;
    config2.subgroupShuffle = config2.subgroupShuffleRelative = config2.subgroupClustered = config2.subgroupQuad = false;
    if (!config2.hasShaderSubgroup)
        return;
    auto features = static_cast<GLuint>(Integer(GL_SUBGROUP_SUPPORTED_FEATURES_KHR));
    // Each feature is one bit of the mask: a value of 9, bits 0 and 3, means basic and ballot
    // operations.
    auto bit = [features](int index) { return (features & (1u << index)) != 0; };
    config2.subgroupBasic = bit(0);
    config2.subgroupVote = bit(1);
    config2.subgroupArithmetic = bit(2);
    config2.subgroupBallot = bit(3);
    config2.subgroupShuffle = bit(4);
    config2.subgroupShuffleRelative = bit(5);
    config2.subgroupQuad = bit(7);
    auto yes = [](bool flag) { return flag ? "true" : "false"; };
    Log::DefaultLogger().Notice("Supported subgroup extensions: basic: %s, vote: %s, arithmetic: %s, ballot: %s, "
                                "shuffle: %s, shuffle_relative: %s, quad: %s",
        yes(config2.subgroupBasic), yes(config2.subgroupVote), yes(config2.subgroupArithmetic),
        yes(config2.subgroupBallot), yes(config2.subgroupShuffle), yes(config2.subgroupShuffleRelative),
        yes(config2.subgroupQuad));
}

} // namespace

// One flag shared with the marker functions, which read it, while GLimp_ReadExtensionList writes
// it through the reference. It is false until a list has been read, so markers are dropped before
// that.
bool& GLimp::detail::DebugOutputListed()
{
    static bool listed = false;
    return listed;
}

const GLFramebufferFunctions& GLimp_FramebufferFunctions()
{
    return framebufferFunctions;
}

// Turns an extension's listing into a yes or no, with a log line for each outcome that returns.
// Being missing is tested before being disabled, so an absent extension counts as missing even if
// the user turned it off. The enabled flag is tested for required extensions too, and the callers
// here pass true for those.
bool GLimp_CheckExtension(int flags, bool listed, const char* name, bool enabled)
{
    static const Log::Logger log = GLConfigLogger().WithoutSuppression();
    glconfig2_t& config2 = GLimp_Config2();
    // A core profile may leave out of its list what is already part of the core version, so
    // ExtCore takes such extensions as present there.
    bool present = listed || ((flags & ExtCore) != 0 && config2.coreProfile);
    bool required = (flags & ExtRequired) != 0;
    if (!present) {
        if (required)
            Sys::Error("Missing required extension GL_%s.", name);
        log.Notice("...missing optional extension GL_%s.", name);
        AppendName(config2.missingExtensions, name);
        return false;
    }
    if (!enabled) {
        log.Notice("...ignoring optional extension GL_%s.", name);
        return false;
    }
    log.Notice(required ? "...using required extension GL_%s." : "...using optional extension GL_%s.", name);
    AppendName(config2.usedExtensions, name);
    return true;
}

namespace {

// Refills allExtensions from scratch, so names from an earlier context do not linger. Names end up
// separated by spaces on both paths, the form ListedExtensions expects.
void ReadList()
{
    const Log::Logger& log = GLConfigLogger();
    std::string& list = GLimp_Config2().allExtensions;
    list.clear();
    // Here names are fetched one by one by index, because a core profile rejects the single long
    // GL_EXTENSIONS string used below.
    if (GLimp_Config().driverType == GLDriverType::OpenGL3) {
        GLint count = Integer(GL_NUM_EXTENSIONS);
        log.Debug("Found %d OpenGL extensions.", count);
        for (GLint i = 0; i < count; ++i) {
            const GLubyte* name = GL().getStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (!name) {
                log.Warn("Error when fetching OpenGL extension list.");
                continue;
            }
            if (!list.empty())
                list += ' ';
            list += reinterpret_cast<const char*>(name);
        }
        log.Debug("OpenGL extensions found: %s", list);
        return;
    }
    const GLubyte* text = GL().getString(GL_EXTENSIONS);
    if (!text) {
        log.Warn("Error when fetching OpenGL extension list.");
        return;
    }
    list = reinterpret_cast<const char*>(text);
    log.Debug("Found %d OpenGL extensions.", static_cast<int>(std::count(list.begin(), list.end(), ' ')));
    log.Debug("OpenGL extensions found: %s", list);
}

} // namespace

void GLimp_ReadExtensionList()
{
    ReadList();
    // Kept apart from the ARB_debug_output check in GLimp_InitExtensions: markers need the
    // extension listed, not the debug settings switched on.
    GLimp::detail::DebugOutputListed() = ListedExtensions(GLimp_Config2().allExtensions).Has("ARB_debug_output");
}

void GLimp_InitExtensions()
{
    const Log::Logger& log = GLConfigLogger();
    glconfig_t& config = GLimp_Config();
    glconfig2_t& config2 = GLimp_Config2();
    log.Notice("Initializing OpenGL extensions");
    LatchExtensionSettings();
    // GLimp_CheckExtension only appends, so both lists must be emptied or a second run would
    // double the names.
    config2.usedExtensions.clear();
    config2.missingExtensions.clear();
    const ListedExtensions listed(config2.allExtensions);
    auto check = [&listed](int flags, const char* name, bool enabled) {
        return GLimp_CheckExtension(flags, listed.Has(name), name, enabled);
    };

    // Both settings must be on or the callback is not installed here, and r_glDebugMode then has
    // no messages to filter.
    if (check(ExtOptional, "ARB_debug_output", r_khr_debug.Get() && r_glDebugProfile.Get())) {
        GL().debugMessageCallback(GLimp_DebugCallback, nullptr);
        // Synchronous output makes GL call back on the thread and within the call that raised the
        // message, so a debugger's stack shows which call it was.
        GL().enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }

    ReadVertexSkinning(config2);

    // Both limits stay 0 in a core profile, which has no assembly fragment programs to query.
    // SlowHalfFloatChip reads the first one later.
    config2.maxAluInstructions = 0;
    config2.maxTexIndirections = 0;
    if (!config2.coreProfile) {
        (void)check(ExtRequired, "ARB_fragment_program", true);
        GL().getProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, &config2.maxAluInstructions);
        GL().getProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, &config2.maxTexIndirections);
    }

    ReadGlslVersion(config2);
    config2.maxCubeMapTextureSize = Integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE);

    config2.hasHalfFloatPixel = check(ExtCore, "ARB_half_float_pixel", r_arb_half_float_pixel.Get());
    config2.hasTextureFloat = check(ExtCore, "ARB_texture_float", r_ext_texture_float.Get());

    config2.hasInternalFormatQuery2 = check(ExtOptional, "ARB_internalformat_query2", r_arb_internalformat_query2.Get());
    ReadRgba16Blend(config2);

    config2.hasGpuShader4 = check(ExtCore, "EXT_gpu_shader4", r_ext_gpu_shader4.Get());
    config2.hasGpuShader5 = check(ExtOptional, "ARB_gpu_shader5", r_arb_gpu_shader5.Get());
    // The check stands first so that it is logged even without EXT_gpu_shader4, though integer
    // textures are used only with both.
    config2.hasTextureInteger = check(ExtCore, "EXT_texture_integer", r_ext_texture_integer.Get()) && config2.hasGpuShader4;
    config2.hasTextureRG = check(ExtCore, "ARB_texture_rg", r_ext_texture_rg.Get());

    bool gather = r_arb_texture_gather.Get();
    // The version text picks out the 340 driver series. Only gather is lowered, so the check below
    // still runs and logs the extension as ignored or missing.
    if (gather && GLWorkaround::nvidiaV340DisableTextureGather.Get() && config2.driverVendor == GLDriverVendor::Nvidia
        && FindNoCase(config.versionText, " NVIDIA 340.") != std::string_view::npos) {
        log.Warn("Found buggy Nvidia 340 driver, disabling ARB_texture_gather. ");
        gather = false;
    }
    config2.hasTextureGather = check(ExtOptional, "ARB_texture_gather", gather);

    if (GLWorkaround::intelUseFirstProvokingVertex.Get() && config2.hardwareVendor == GLHardwareVendor::Intel
        && check(ExtOptional, "ARB_provoking_vertex", true)) {
        log.Warn("Found Intel hardware and driver with ARB_provoking_vertex, using first vertex convention.");
        GL().provokingVertex(GL_FIRST_VERTEX_CONVENTION);
    }

    config.textureCompression = check(ExtRequired, "EXT_texture_compression_s3tc", true) ? 1 : 0;
    config2.hasTextureCompressionRGTC = check(ExtCore, "ARB_texture_compression_rgtc", true);

    config2.hasTextureAnisotropy = false;
    config2.textureAnisotropy = 0.0f;
    float anisotropy = r_ext_texture_filter_anisotropic.Get();
    if (check(ExtOptional, "EXT_texture_filter_anisotropic", anisotropy > 0.0f)) {
        GL().getFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &config2.maxTextureAnisotropy);
        // The wish is held between 1 and the driver's maximum: 16 with a maximum of 8 gives 8, and
        // 0.5 gives 1, which means no anisotropy.
        config2.textureAnisotropy = std::max(std::min(anisotropy, config2.maxTextureAnisotropy), 1.0f);
        config2.hasTextureAnisotropy = true;
    }

    CheckHalfFloatVertex(config2, listed);
    CheckFramebuffers(listed);

    config2.maxRenderbufferSize = Integer(GL_MAX_RENDERBUFFER_SIZE);
    config2.maxColorAttachments = Integer(GL_MAX_COLOR_ATTACHMENTS);
    config2.hasDrawBuffers = r_ext_draw_buffers.Get();
    config2.maxDrawBuffers = config2.hasDrawBuffers ? Integer(GL_MAX_DRAW_BUFFERS) : 0;

    GLint formats = Integer(GL_NUM_PROGRAM_BINARY_FORMATS);
    if (formats == 0)
        log.Notice("...no program binary formats");
    // A driver may list the extension and still offer no format to save programs in, so a count of
    // 0 disables it.
    config2.hasProgramBinary = check(ExtOptional, "ARB_get_program_binary", formats > 0);

    config2.hasBufferStorage = check(ExtOptional, "ARB_buffer_storage", r_arb_buffer_storage.Get());
    config2.hasUniformBufferObject = check(ExtCore, "ARB_uniform_buffer_object", r_arb_uniform_buffer_object.Get());
    config2.hasMapBufferRange = check(ExtCore, "ARB_map_buffer_range", r_arb_map_buffer_range.Get());
    config2.hasSync = check(ExtCore, "ARB_sync", r_arb_sync.Get());
    config2.hasDepthClamp = check(ExtCore, "ARB_depth_clamp", r_arb_depth_clamp.Get());
    config2.hasComputeShader = check(ExtOptional, "ARB_compute_shader", r_arb_compute_shader.Get());

    config2.hasBindlessTexture = check(ExtOptional, "ARB_bindless_texture", BindlessEnabled(config2));

    config2.hasShaderDrawParameters = check(ExtOptional, "ARB_shader_draw_parameters", r_arb_shader_draw_parameters.Get());
    config2.hasShaderStorageBuffer
        = check(ExtOptional, "ARB_shader_storage_buffer_object", r_arb_shader_storage_buffer_object.Get());
    config2.hasMultiDrawIndirect = check(ExtOptional, "ARB_multi_draw_indirect", r_arb_multi_draw_indirect.Get());
    config2.hasShadingLanguage420Pack
        = check(ExtOptional, "ARB_shading_language_420pack", r_arb_shading_language_420pack.Get());
    config2.hasExplicitUniformLocation
        = check(ExtOptional, "ARB_explicit_uniform_location", r_arb_explicit_uniform_location.Get());
    config2.hasShaderImageLoadStore
        = check(ExtOptional, "ARB_shader_image_load_store", r_arb_shader_image_load_store.Get());
    config2.hasShaderAtomicCounters
        = check(ExtOptional, "ARB_shader_atomic_counters", r_arb_shader_atomic_counters.Get());
    config2.hasShaderAtomicCounterOps
        = check(ExtOptional, "ARB_shader_atomic_counter_ops", r_arb_shader_atomic_counter_ops.Get());
    config2.hasIndirectParameters = check(ExtOptional, "ARB_indirect_parameters", r_arb_indirect_parameters.Get());

    // All these parts must be in use together, so turning off the setting of any one turns this
    // off too. It reads fields set above and must come after their checks.
    // hasShaderAtomicCounterOps is not among the conditions.
    config2.hasMaterialSystem = config2.hasShaderDrawParameters && config2.hasShaderStorageBuffer
        && config2.hasMultiDrawIndirect && config2.hasBindlessTexture && config2.hasComputeShader
        && config2.hasShadingLanguage420Pack && config2.hasExplicitUniformLocation && config2.hasShaderImageLoadStore
        && config2.hasShaderAtomicCounters && config2.hasIndirectParameters && RendererSettingOn("r_materialSystem");

    CheckSubgroups(config2, listed);
    // Reports errors raised by the queries and setup above here, and not at some later, unrelated
    // check.
    GL_CHECK_ERRORS();
}
