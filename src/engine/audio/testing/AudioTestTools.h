#pragma once

// Test helpers of the audio library: the tool-made sounds of ToolSounds.h, and looks into
// the source pool.

#include <gtest/gtest.h>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/testing/ToolSounds.h"

namespace Audio::TestTools {

// The pool records in use.
inline int ActiveRecords()
{
    int active = 0;
    for (const PoolSource& record : State().pool)
        active += record.active;
    return active;
}

// An integer property of the record's source.
inline ALint SourceInt(const PoolSource& record, ALenum parameter)
{
    ALint value = 0;
    alGetSourcei(record.source.Id(), parameter, &value);
    return value;
}

} // namespace Audio::TestTools
