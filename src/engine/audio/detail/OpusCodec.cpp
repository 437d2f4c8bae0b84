#include <opusfile.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/MemoryStream.h"
#include "engine/audio/detail/ReadSoundFile.h"
#include "engine/audio/detail/SoundCodec.h"

namespace Audio {

namespace {

// One packet of the longest Opus duration (120 ms) at 48000 Hz, per channel.
constexpr int kMaxPacketFrames = 5760;
constexpr int kOpusRate = 48000;

struct OpusFileDeleter {
    void operator()(OggOpusFile* file) const { op_free(file); }
};

} // namespace

AudioData LoadOpusCodec(std::string_view filename)
{
    std::optional<std::string> file = ReadSoundFile(filename);
    return file ? DecodeOpus(filename, *file) : AudioData {};
}

AudioData DecodeOpus(std::string_view filename, const std::string& bytes)
{
    // Only a read callback: the decoder then never seeks, so it stays inside the bytes.
    MemoryStream stream { &bytes, 0 };
    OpusFileCallbacks callbacks { OpusReadCallback, nullptr, nullptr, nullptr };
    int error = 0;
    std::unique_ptr<OggOpusFile, OpusFileDeleter> file(op_open_callbacks(&stream, &callbacks, nullptr, 0, &error));
    if (!file) {
        audioLogger.Warn("Error while reading %s", filename);
        return {};
    }

    const OpusHead* head = op_head(file.get(), -1);
    if (!head) {
        audioLogger.Warn("Could not read OpusHead in %s", filename);
        return {};
    }
    // The channel count is checked before the stream count: a file of more than two channels
    // always has several streams, and the channel warning is the one that says why.
    if (head->channel_count != 1 && head->channel_count != 2) {
        audioLogger.Warn("Only mono and stereo Opus files are supported: %s", filename);
        return {};
    }
    if (head->stream_count != 1) {
        audioLogger.Warn("Only one stream is supported in Opus files: %s", filename);
        return {};
    }

    int channels = head->channel_count;
    std::vector<opus_int16> packet(static_cast<size_t>(kMaxPacketFrames * channels));
    std::vector<opus_int16> samples;
    for (;;) {
        int frames = op_read(file.get(), packet.data(), static_cast<int>(packet.size()), nullptr);
        if (frames <= 0)
            break;
        samples.insert(samples.end(), packet.begin(), packet.begin() + frames * channels);
    }

    AudioData data;
    data.sampleRate = kOpusRate;
    data.byteDepth = 2;
    data.numberOfChannels = channels;
    data.size = static_cast<int>(samples.size() * sizeof(opus_int16));
    data.rawSamples.resize(static_cast<size_t>(data.size));
    if (data.size > 0)
        std::memcpy(data.rawSamples.data(), samples.data(), static_cast<size_t>(data.size));
    return data;
}

} // namespace Audio
