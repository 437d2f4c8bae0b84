#pragma once

#include "engine/core/cvar/Cvar.h"

// The switches of the driver workarounds, all on by default. Each is latched when the
// renderer starts, so a change at the console takes effect at the next start.
namespace GLWorkaround {

// No check on this platform reads it: the Adrenalin driver is Windows-only.
extern Cvar::Cvar<bool> amdAdrenalinDisableBindlessTexture;
// AMD's proprietary OpenGL driver crashes in bindless texture calls: bindless off.
extern Cvar::Cvar<bool> amdOglpDisableBindlessTexture;
// Mesa reports blending into RGBA16 on R300 chips, which they cannot do: reported as none.
extern Cvar::Cvar<bool> mesaRv300DisableRgba16Blend;
// Mesa's half-float vertices on R300 chips are emulated and slow: float vertices instead.
extern Cvar::Cvar<bool> mesaRv300UseFloatVertex;
// Hyper-Z on R600 chips corrupts depth under Mesa: R600_HYPERZ=false and a video restart.
extern Cvar::Cvar<bool> mesaRv600DisableHyperZ;
// Mesa's half-float vertices on VC4 are emulated and slow: float vertices instead.
extern Cvar::Cvar<bool> mesaVc4UseFloatVertex;
// Old Mesa hides S3TC without libtxc-dxtn: force_s3tc_enable=true.
extern Cvar::Cvar<bool> mesaForceS3tc;
// Mesa hides the fragment shader of Intel GMA Gen 3: fragment_shader=true.
extern Cvar::Cvar<bool> mesaGma3ForceFragmentShader;
// Intel GMA Gen 3 lacks occlusion queries that GL 2.1 requires: stub_occlusion_query=true.
extern Cvar::Cvar<bool> mesaGma3StubOcclusionQuery;
// Mesa 24.1.0 to 24.1.6 and 24.2.0 break bindless textures: bindless off.
extern Cvar::Cvar<bool> mesaV241DisableBindlessTexture;
// Nvidia's 340 driver returns wrong texels from texture gather: gather off.
extern Cvar::Cvar<bool> nvidiaV340DisableTextureGather;
// Old drivers with only the EXT framebuffer objects: use those instead of failing.
extern Cvar::Cvar<bool> missingArbFboUseExtFbo;
// Intel hardware draws flat-shaded primitives with the first vertex faster: use that.
extern Cvar::Cvar<bool> intelUseFirstProvokingVertex;

} // namespace GLWorkaround

// Latches the thirteen switches.
void GLimp_LatchWorkarounds();
