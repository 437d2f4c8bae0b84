/*
 * Turns the bytes of a WAV file into AudioData, accepting mono or stereo at one or two bytes per
 * sample. The header is read at fixed offsets, then the data chunk is searched for and its bytes
 * are copied out unchanged. Each check guards the reads after it, so their order matters; a failed
 * one logs a warning and returns empty AudioData.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/ReadSoundFile.h"
#include "engine/audio/detail/SoundCodec.h"
#include "engine/core/formats/ByteOrder.h"

namespace Audio {

namespace {

// RIFF WAVE fields at fixed offsets, little-endian. The RIFF header (0-7) and the audio
// format code (20) are not examined.
constexpr size_t kFormatLabelOffset = 8;
// The format chunk has to come first: a file with another chunk ahead of it fails the tag check
// here.
constexpr size_t kChunk1IdOffset = 12;
constexpr size_t kChannelsOffset = 22;
constexpr size_t kSampleRateOffset = 24;
constexpr size_t kBitsOffset = 34;
constexpr size_t kDataSearchStart = 36;

// Subtracting from the size, rather than adding offset and length, keeps the test from wrapping.
// Two bytes at offset 34 need a file of at least 36.
bool HasBytes(const std::string& file, size_t offset, size_t length)
{
    return offset <= file.size() && length <= file.size() - offset;
}

// The array of 5 is four characters and the terminator, which is not compared; hence the trailing
// space in "fmt ".
bool HasTag(const std::string& file, size_t offset, const char (&tag)[5])
{
    return HasBytes(file, offset, 4) && std::memcmp(file.data() + offset, tag, 4) == 0;
}

} // namespace

AudioData LoadWavCodec(std::string_view filename)
{
    std::optional<std::string> file = ReadSoundFile(filename);
    return file ? DecodeWav(filename, *file) : AudioData {};
}

AudioData DecodeWav(std::string_view filename, const std::string& file)
{
    if (!HasTag(file, kFormatLabelOffset, "WAVE")) {
        audioLogger.Warn("The format label in %s is not \"WAVE\".", filename);
        return {};
    }
    if (!HasTag(file, kChunk1IdOffset, "fmt ")) {
        audioLogger.Warn("The Chunk1ID in %s is not \"fmt\".", filename);
        return {};
    }
    // A file cut off inside the format chunk cannot tell its channels, rate or depth.
    if (!HasBytes(file, kBitsOffset, 2)) {
        audioLogger.Warn("Error in reading %s.", filename);
        return {};
    }
    int channels = static_cast<int>(ByteOrder::ReadLittle16(file.data() + kChannelsOffset));
    if (channels != 1 && channels != 2) {
        audioLogger.Warn("%s has an unsupported number of channels.", filename);
        return {};
    }
    auto sampleRate = static_cast<int32_t>(ByteOrder::ReadLittle32(file.data() + kSampleRateOffset));
    // Bits become whole bytes: 8 gives 1 and 16 gives 2, while 24 gives 3 and is refused below.
    int byteDepth = static_cast<int>(ByteOrder::ReadLittle16(file.data() + kBitsOffset)) / 8;
    if (byteDepth != 1 && byteDepth != 2) {
        audioLogger.Warn("%s has an unsupported bytedepth.", filename);
        return {};
    }

    size_t dataTag = file.size() < kDataSearchStart ? std::string::npos : file.find("data", kDataSearchStart);
    if (dataTag == std::string::npos) {
        audioLogger.Warn("Could not find the data chunk in %s", filename);
        return {};
    }
    size_t sizeOffset = dataTag + 4;
    if (!HasBytes(file, sizeOffset, 4)) {
        audioLogger.Warn("Error in reading %s.", filename);
        return {};
    }
    // Read as signed, a size of 2^31 or more turns negative and is refused along with zero.
    auto size = static_cast<int32_t>(ByteOrder::ReadLittle32(file.data() + sizeOffset));
    if (size <= 0 || sampleRate <= 0) {
        audioLogger.Warn("Error in reading %s.", filename);
        return {};
    }
    // A data chunk that claims more than the file holds is cut to the bytes that are there.
    size_t start = sizeOffset + 4;
    // The size field was found to fit, so start is at most the file size and this cannot wrap.
    // With the tag at 36, samples start at 44; a 644-byte file claiming 1000 bytes yields 600.
    size_t available = file.size() - start;
    size_t length = std::min(static_cast<size_t>(size), available);
    if (length == 0) {
        audioLogger.Warn("Error in reading %s.", filename);
        return {};
    }

    AudioData data;
    data.sampleRate = sampleRate;
    data.byteDepth = byteDepth;
    data.numberOfChannels = channels;
    data.size = static_cast<int>(length);
    data.rawSamples.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
        file.begin() + static_cast<std::ptrdiff_t>(start + length));
    return data;
}

} // namespace Audio
