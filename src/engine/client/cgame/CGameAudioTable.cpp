/*
 * Hands out one constant table that forwards the cgame's audio commands straight to the audio
 * system.
 */
#include "engine/client/cgame/CGameAudioTable.h"

const CGameAudioTable& CL_CGameAudio()
{
    // Filled by position: entries must follow the struct's order, and swapping two of equal
    // signature would still compile.
    static constexpr CGameAudioTable kTable {
        Audio::StartSound,
        Audio::StartLocalSound,
        Audio::ClearAllLoopingSounds,
        Audio::AddEntityLoopingSound,
        Audio::ClearLoopingSoundsForEntity,
        Audio::UpdateEntityPosition,
        Audio::UpdateListener,
        Audio::StartMusic,
        Audio::StopMusic,
        Audio::UpdateEntityVelocity,
        Audio::SetReverb,
        Audio::BeginRegistration,
        Audio::EndRegistration,
    };
    return kTable;
}
