#pragma once

#include <memory>
#include <vector>

#include "engine/audio/detail/ALObjects.h"
#include "engine/audio/detail/SourcePool.h"

namespace Audio {

class LocalEmitter;
class SampleRegistry;

// Everything that exists only while audio runs.
struct AudioState {
    bool initialised = false;
    ALDevice device;
    ALContext context;
    std::unique_ptr<SampleRegistry> registry;
    std::vector<PoolSource> pool;
    std::shared_ptr<LocalEmitter> localEmitter;
};

[[nodiscard]] AudioState& State();

// How Init opens the output device: the tests put a loopback device here, which needs its
// output format among the context attributes (pairs, without the terminating 0).
struct DeviceSource {
    ALCdevice* (*open)(const ALCchar* name) = alcOpenDevice;
    std::vector<ALCint> formatAttributes;
};
void SetDeviceSource(DeviceSource source);

} // namespace Audio

namespace Audio {

// The device of the current source opened with no name.
[[nodiscard]] ALDevice OpenDefaultDevice();

} // namespace Audio
