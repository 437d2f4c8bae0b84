#pragma once

#include <array>
#include <memory>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/EntityData.h"

namespace Audio {

class LoopingSound;

// The looping sound the cgame keeps alive on one entity, frame by frame.
struct EntityLoop {
    // Asked for since the last end of frame.
    bool wanted = false;
    std::shared_ptr<LoopingSound> sound;
    SampleHandle requestedSample = -1;
    // What the playing sound was started with.
    SampleHandle currentSample = -1;
};

[[nodiscard]] std::array<EntityLoop, kMaxEntities>& EntityLoops();

// Start of the frame: loops not asked for fade out, loops asked for another sample restart.
void UpdateEntityLoops();
// End of the frame: every loop must be asked for again; loops whose sound ended are emptied.
void EndEntityLoopsFrame();
// Stops every loop's sound at once and empties every loop.
void StopEntityLoops();

} // namespace Audio
