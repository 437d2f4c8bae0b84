#pragma once

#include <string>
#include <string_view>

#include "engine/audio/detail/AudioData.h"

namespace Audio {

// Finds a sound file in the loaded packages by the reader table's rules and decodes it.
[[nodiscard]] AudioData LoadSoundCodec(std::string_view name);

// The readers, each given the full file name: the whole file is read, then decoded.
[[nodiscard]] AudioData LoadWavCodec(std::string_view filename);
[[nodiscard]] AudioData LoadOpusCodec(std::string_view filename);
[[nodiscard]] AudioData LoadOggCodec(std::string_view filename);

// The decoders of the file's bytes; the name is for the warnings only.
[[nodiscard]] AudioData DecodeWav(std::string_view filename, const std::string& file);
[[nodiscard]] AudioData DecodeOpus(std::string_view filename, const std::string& file);
[[nodiscard]] AudioData DecodeOgg(std::string_view filename, const std::string& file);

} // namespace Audio
