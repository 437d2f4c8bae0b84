/*
 * Defines the console switches for the driver workarounds and latches them as a group. The
 * variables are namespace-scope objects that live as long as the process, and the renderer's code
 * reads them through the extern declarations in the header. GLimp_LatchWorkarounds must run before
 * a renderer start reads a switch, so that the whole start decides by one set of values.
 */
#include "engine/sys/GLWorkarounds.h"

#include <initializer_list>

#include "engine/core/cvar/CvarRegistry.h"

namespace GLWorkaround {

Cvar::Cvar<bool> amdAdrenalinDisableBindlessTexture("workaround.glDriver.amd.adrenalin.disableBindlessTexture",
    "Disable ARB_bindless_texture on AMD Adrenalin driver", 0, true);
Cvar::Cvar<bool> amdOglpDisableBindlessTexture("workaround.glDriver.amd.oglp.disableBindlessTexture",
    "Disable ARB_bindless_texture on AMD OGLP driver", 0, true);
Cvar::Cvar<bool> mesaRv300DisableRgba16Blend("workaround.glDriver.mesa.ati.rv300.disableRgba16Blend",
    "Disable misdetected RGBA16 on Mesa driver on RV300 hardware", 0, true);
Cvar::Cvar<bool> mesaRv300UseFloatVertex("workaround.glDriver.mesa.ati.rv300.useFloatVertex",
    "Use float vertex instead of supported-but-slower half-float vertex on Mesa driver on ATI RV300 hardware", 0,
    true);
// Read by DisableHyperZ when the mode is set, together with the driver and hardware classes. It
// has no effect once R600_HYPERZ is in the environment, whatever value that holds.
Cvar::Cvar<bool> mesaRv600DisableHyperZ(
    "workaround.glDriver.mesa.ati.rv600.disableHyperZ", "Disable Hyper-Z on Mesa driver on RV600 hardware", 0, true);
Cvar::Cvar<bool> mesaVc4UseFloatVertex("workaround.glDriver.mesa.broadcom.vc4.useFloatVertex",
    "Use float vertex instead of supported-but-slower half-float vertex on Mesa driver on Broadcom VC4 hardware", 0,
    true);
Cvar::Cvar<bool> mesaForceS3tc("workaround.glDriver.mesa.forceS3tc",
    "Enable S3TC on Mesa even when libtxc-dxtn is not available", 0, true);
Cvar::Cvar<bool> mesaGma3ForceFragmentShader("workaround.glDriver.mesa.intel.gma3.forceFragmentShader",
    "Force fragment shader on Intel GMA Gen 3 hardware", 0, true);
Cvar::Cvar<bool> mesaGma3StubOcclusionQuery("workaround.glDriver.mesa.intel.gma3.stubOcclusionQuery",
    "stub out occlusion query on Intel GMA Gen 3 hardware", 0, true);
Cvar::Cvar<bool> mesaV241DisableBindlessTexture("workaround.glDriver.mesa.v241.disableBindlessTexture",
    "Disable ARB_bindless_texture on Mesa 24.1 driver", 0, true);
Cvar::Cvar<bool> nvidiaV340DisableTextureGather("workaround.glDriver.nvidia.v340.disableTextureGather",
    "Disable ARB_texture_gather on Nvidia 340 driver", 0, true);
Cvar::Cvar<bool> missingArbFboUseExtFbo("workaround.glExtension.missingArbFbo.useExtFbo",
    "Use EXT_framebuffer_object and EXT_framebuffer_blit when ARB_framebuffer_object is not available", 0, true);
Cvar::Cvar<bool> intelUseFirstProvokingVertex("workaround.glHardware.intel.useFirstProvokinVertex",
    "Use first provoking vertex on Intel hardware supporting ARB_provoking_vertex", 0, true);

} // namespace GLWorkaround

void GLimp_LatchWorkarounds()
{
    using namespace GLWorkaround;
    // The list is written out by hand: a new switch must be added here as well as defined above,
    // or this function leaves it unlatched and a console change to it does not follow the rule of
    // the others. Pointers to the common CvarProxy base are used because an initializer_list
    // cannot hold references.
    for (Cvar::CvarProxy* proxy : std::initializer_list<Cvar::CvarProxy*> { &amdAdrenalinDisableBindlessTexture,
             &amdOglpDisableBindlessTexture, &mesaRv300DisableRgba16Blend, &mesaRv300UseFloatVertex,
             &mesaRv600DisableHyperZ, &mesaVc4UseFloatVertex, &mesaForceS3tc, &mesaGma3ForceFragmentShader,
             &mesaGma3StubOcclusionQuery, &mesaV241DisableBindlessTexture, &nvidiaV340DisableTextureGather,
             &missingArbFboUseExtFbo, &intelUseFirstProvokingVertex })
        Cvar::Latch(*proxy);
}
