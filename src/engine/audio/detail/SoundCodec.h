#pragma once

#include <string_view>

#include "engine/audio/detail/AudioData.h"

namespace Audio {

// Finds a sound file in the loaded packages by the reader table's rules and decodes it.
[[nodiscard]] AudioData LoadSoundCodec(std::string_view name);

// The readers, each given the full file name.
[[nodiscard]] AudioData LoadWavCodec(std::string_view filename);
[[nodiscard]] AudioData LoadOpusCodec(std::string_view filename);
[[nodiscard]] AudioData LoadOggCodec(std::string_view filename);

} // namespace Audio
