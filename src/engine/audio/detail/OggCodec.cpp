/*
 * Decodes a whole Ogg Vorbis file held in memory into 16-bit PCM samples. LoadOggCodec reads the
 * bytes, and DecodeOgg feeds them to libvorbisfile through a MemoryStream, checks the format and
 * collects the output. A file that cannot be opened or has an unsupported format gives an empty
 * AudioData after a warning.
 */
#include <vorbis/vorbisfile.h>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/MemoryStream.h"
#include "engine/audio/detail/ReadSoundFile.h"
#include "engine/audio/detail/SoundCodec.h"

namespace Audio {

namespace {

constexpr int kReadBufferBytes = 4096;
constexpr int kLittleEndian = 0;
// Must agree with data.byteDepth in DecodeOgg: both say two bytes per sample.
constexpr int kWordBytes = 2;
constexpr int kSigned = 1;

// ov_clear on every way out once the file is open.
class VorbisFile {
public:
    VorbisFile() = default;
    ~VorbisFile()
    {
        if (m_open)
            ov_clear(&m_file);
    }
    // A copy would call ov_clear a second time on the same decoder state.
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    bool Open(MemoryStream& stream)
    {
        // Only a read callback: the decoder then never seeks, so it stays inside the bytes.
        ov_callbacks callbacks { VorbisReadCallback, nullptr, nullptr, nullptr };
        m_open = ov_open_callbacks(&stream, &m_file, nullptr, 0, callbacks) == 0;
        return m_open;
    }
    OggVorbis_File* Get() { return &m_file; }

private:
    OggVorbis_File m_file {};
    bool m_open = false;
};

} // namespace

AudioData LoadOggCodec(std::string_view filename)
{
    std::optional<std::string> file = ReadSoundFile(filename);
    return file ? DecodeOgg(filename, *file) : AudioData {};
}

AudioData DecodeOgg(std::string_view filename, const std::string& bytes)
{
    // Declared before the decoder so that it outlives it: the decoder keeps a pointer to this
    // stream.
    MemoryStream stream { &bytes, 0 };
    VorbisFile file;
    if (!file.Open(stream)) {
        audioLogger.Warn("Error while reading %s", filename);
        return {};
    }
    if (ov_streams(file.Get()) != 1) {
        audioLogger.Warn("Unsupported number of streams in %s.", filename);
        return {};
    }
    const vorbis_info* info = ov_info(file.Get(), 0);
    if (!info) {
        audioLogger.Warn("Could not read vorbis_info in %s.", filename);
        return {};
    }
    // OpenAL's formats go up to two channels; more would be uploaded as the wrong format.
    if (info->channels != 1 && info->channels != 2) {
        audioLogger.Warn("Only mono and stereo Vorbis files are supported: %s", filename);
        return {};
    }

    AudioData data;
    data.sampleRate = static_cast<int>(info->rate);
    data.byteDepth = 2;
    data.numberOfChannels = info->channels;
    char buffer[kReadBufferBytes];
    int bitstream = 0;
    for (;;) {
        // A read may return less than a full buffer, so the loop runs until 0 at the end or a
        // negative error; what was decoded before an error is kept. One second of 44100 Hz stereo
        // is 44100 * 2 * 2 = 176400 bytes and takes at least 44 reads.
        long got = ov_read(file.Get(), buffer, kReadBufferBytes, kLittleEndian, kWordBytes, kSigned, &bitstream);
        if (got <= 0)
            break;
        data.rawSamples.insert(data.rawSamples.end(), buffer, buffer + got);
    }
    data.size = static_cast<int>(data.rawSamples.size());
    return data;
}

} // namespace Audio
