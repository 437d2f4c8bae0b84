#pragma once

#include <cstdint>

#include "engine/client/cgame/CGameAudioTable.h"
#include "engine/renderer/RendererExports.h"
#include "engine/vmhost/CommandBufferHost.h"
#include "engine/vmhost/Reader.h"

namespace CGameRender {

// One entry of the cgame's command buffer, for `re` or `audio`: minors 14 to 28 reach the
// audio, 31 to 69 the renderer. Nothing is answered and bytes left after the arguments are
// ignored. Drops "Bad major CGame Command Buffer number: %d" for a major other than 0, "Bad
// minor CGame QVM Command Buffer number: %d" for another minor, and on counts beside the
// vertex and index vectors that would make the renderer read past them.
void HandleCommandBufferEntry(const refexport_t& re, const CGameAudioTable& audio, uint16_t major, uint16_t minor,
    IPC::Reader& reader);

// Consumes the host's ring with every entry handled as above, by the renderer `renderer`
// gives (asked once a batch, at its first entry: it may drop when no renderer runs) and
// `audio`.
void ConsumeCommandBuffer(IPC::CommandBufferHost& host, const refexport_t& (*renderer)(), const CGameAudioTable& audio);

} // namespace CGameRender
