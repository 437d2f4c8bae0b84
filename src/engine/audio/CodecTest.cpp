/*
 * Checks the sound decoders against files made by sox, opusenc and oggenc, and against sounds from
 * installed game data. LoadSoundCodec turns a name into AudioData, whose rate, depth, channels and
 * size are compared with a table or with what sox reports, and ALBuffer::Feed then hands such data
 * to OpenAL. The last test needs no sound files: it drives the read callbacks of the Opus and
 * Vorbis decoders over a string in memory and checks counts, positions and errno.
 */
#include <cerrno>
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/audio/detail/MemoryStream.h"
#include "engine/audio/detail/SoundCodec.h"
#include "engine/filesystem/Path.h"

namespace Audio {
namespace {

using TestTools::Quote;
using TestTools::RunTool;
using TestTools::SoxInfo;

// The sounds of the reader table, made by the tools once per test program into one package.
class SoundCodecs : public TestTools::ToolSoundsFixture<SoundCodecs> {
public:
    // The commands run in order inside the package folder, and later ones use files of earlier
    // ones. The files without the snd/ prefix are raw material for the encoders and are removed by
    // the last command. For cut.wav, 1045 bytes are a header of 44 and 1001 bytes of samples.
    static std::vector<TestTools::SoundFolder> Folders()
    {
        return { { "codecs", {
            "sox -n -r 11025 -b 8 -c 1 snd/m8.wav synth 0.2 sine 440",
            "sox -n -r 22050 -b 8 -c 2 snd/s8.wav synth 0.1 sine 440",
            "sox -n -r 44100 -b 16 -c 1 snd/m16.wav synth 0.1 sine 440",
            "sox -n -r 48000 -b 16 -c 2 snd/s16.wav synth 0.1 sine 440",
            "sox -n -r 44100 -b 24 -c 1 snd/d24.wav synth 0.1 sine 440",
            "sox -n -r 44100 -b 16 -c 3 c3.wav synth 0.1 sine 440",
            "sox -n -r 48000 -b 16 -c 2 s48.wav synth 0.1 sine 440",
            "sox -n -r 44100 -b 16 -c 1 m44.wav synth 0.1 sine 440",
            "opusenc --quiet s48.wav snd/s.opus",
            "opusenc --quiet c3.wav snd/c3.opus",
            "oggenc -Q m44.wav -o snd/m.ogg",
            "oggenc -Q c3.wav -o snd/c3.ogg",
            // A list chunk ahead of the format chunk: the same sound with its chunks reordered.
            ("python3 -c \"import sys; d=open('snd/m16.wav','rb').read(); l=b'LIST'+(4).to_bytes(4,'little')+b'INFO';"
            " open('snd/list.wav','wb').write(d[:4]+(len(d)-8+len(l)).to_bytes(4,'little')+d[8:12]+l+d[12:])\""),
            // Cut inside the samples: the data chunk claims more than there is.
            "head -c 1045 snd/m16.wav > snd/cut.wav",
            "head -c 30 snd/m16.wav > snd/header.wav",
            "head -c 6 snd/m16.wav > snd/tiny.wav",
            "echo not a sound > snd/junk.opus",
            "echo not a sound > snd/junk.ogg",
            "rm c3.wav s48.wav m44.wav",
        } } };
    }

protected:
    // Counts samples per channel, which is the number of frames; ReaderTable multiplies by the
    // channels itself.
    static int SoxSamples(const std::string& file) { return SoxInfo(FolderPath("codecs") + "/" + file, "-s"); }
};

// Each row either decodes silently to the given format, or yields an empty AudioData and exactly
// one warning that names the file.
TEST_F(SoundCodecs, ReaderTable)
{
    struct Case {
        const char* name;
        int rate;
        int depth;
        int channels;
        int frames; // -1: as sox counts them
        const char* warning; // with %s for the file name; null when the file decodes
    };
    const Case cases[] = {
        { "snd/m8.wav", 11025, 1, 1, -1, nullptr },
        { "snd/s8.wav", 22050, 1, 2, -1, nullptr },
        { "snd/m16.wav", 44100, 2, 1, -1, nullptr },
        { "snd/s16.wav", 48000, 2, 2, -1, nullptr },
        { "snd/s.opus", 48000, 2, 2, 4800, nullptr },
        { "snd/m.ogg", 44100, 2, 1, 4410, nullptr },
        // Cut after 1001 bytes of samples: only those are read.
        { "snd/cut.wav", 44100, 2, 1, 0, nullptr },
        { "snd/d24.wav", 0, 0, 0, 0, "%s has an unsupported bytedepth." },
        { "snd/list.wav", 0, 0, 0, 0, "The Chunk1ID in %s is not \"fmt\"." },
        { "snd/header.wav", 0, 0, 0, 0, "Error in reading %s." },
        { "snd/tiny.wav", 0, 0, 0, 0, "The format label in %s is not \"WAVE\"." },
        { "snd/c3.opus", 0, 0, 0, 0, "Only mono and stereo Opus files are supported: %s" },
        { "snd/c3.ogg", 0, 0, 0, 0, "Only mono and stereo Vorbis files are supported: %s" },
        { "snd/junk.opus", 0, 0, 0, 0, "Error while reading %s" },
        { "snd/junk.ogg", 0, 0, 0, 0, "Error while reading %s" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureTarget capture;
        AudioData data = LoadSoundCodec(c.name);
        if (c.warning) {
            // A failed load leaves no partial result: size, rate and samples are all empty, so a
            // caller can tell it from the size alone.
            EXPECT_EQ(data.size, 0);
            EXPECT_EQ(data.sampleRate, 0);
            EXPECT_TRUE(data.rawSamples.empty());
            std::string warning = Str::Format(c.warning, c.name);
            ASSERT_EQ(capture.lines.size(), 1u);
            EXPECT_NE(capture.lines[0].find(warning), std::string::npos) << capture.lines[0];
            continue;
        }
        EXPECT_TRUE(capture.lines.empty());
        EXPECT_EQ(data.sampleRate, c.rate);
        EXPECT_EQ(data.byteDepth, c.depth);
        EXPECT_EQ(data.numberOfChannels, c.channels);
        // For snd/s16.wav, 0.1 s at 48000 Hz gives 4800 frames, and with 2 channels of 2 bytes
        // that makes 19200 bytes. The encoded files state their frames in the table: 4410 for
        // m.ogg at 44100 Hz.
        int frames = c.frames >= 0 ? c.frames : SoxSamples(std::string(c.name));
        // The cut file has an odd 1001 bytes, which no whole number of 2-byte frames can give, so
        // its size is set here and its 0 frames go unused.
        int expected = std::string(c.name) == "snd/cut.wav" ? 1001 : frames * c.channels * c.depth;
        EXPECT_EQ(data.size, expected);
        EXPECT_EQ(data.rawSamples.size(), static_cast<size_t>(data.size));
    }
}

TEST_F(SoundCodecs, FeedUploadsEachFormat)
{
    // Buffers can be generated only while a context is current, so this test starts audio, which
    // the reader table does without.
    ASSERT_TRUE(Init());
    struct Case {
        const char* name;
        ALint bits;
        ALint channels;
        ALint frequency;
    };
    const Case cases[] = {
        { "snd/m8.wav", 8, 1, 11025 },
        { "snd/s8.wav", 8, 2, 22050 },
        { "snd/m16.wav", 16, 1, 44100 },
        { "snd/s16.wav", 16, 2, 48000 },
        { "snd/s.opus", 16, 2, 48000 },
        { "snd/m.ogg", 16, 1, 44100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioData data = LoadSoundCodec(c.name);
        ALBuffer buffer = ALBuffer::Generate();
        ASSERT_EQ(buffer.Feed(data), AL_NO_ERROR);
        ALint bits = 0, channels = 0, frequency = 0, size = 0;
        // The values are read back from OpenAL, so they show the format that Feed chose and not
        // merely what the decoder reported.
        alGetBufferi(buffer.Id(), AL_BITS, &bits);
        alGetBufferi(buffer.Id(), AL_CHANNELS, &channels);
        alGetBufferi(buffer.Id(), AL_FREQUENCY, &frequency);
        alGetBufferi(buffer.Id(), AL_SIZE, &size);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(frequency, c.frequency);
        EXPECT_EQ(size, data.size);
    }

    // A size that is no whole number of frames is refused, and the refusal is returned even
    // with audio.al.checkAllCalls off.
    AudioData cut = LoadSoundCodec("snd/cut.wav");
    ALBuffer buffer = ALBuffer::Generate();
    // The data is 16-bit mono, so a frame is 2 bytes and 1001 bytes leave half a frame over.
    EXPECT_EQ(buffer.Feed(cut), AL_INVALID_VALUE);
}

// The real sounds of the game data, read through the search by extension; sox says what
// each holds.
TEST_F(SoundCodecs, ReadsTheGameDataSounds)
{
    const std::string pak = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
    // The pak must be installed at this path. It is loaded into the file system for the decoder
    // and unpacked beside it, because sox needs plain files.
    FS::PakPath::LoadPak({ "pak6-patch085", "", std::nullopt, FS::PAK_ZIP, pak }, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    ScratchDir extracted;
    ASSERT_TRUE(RunTool(extracted.Path(), "unzip -q " + Quote(pak) + " 'sound/le/*.wav'"));
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(extracted.Path() + "/sound/le")) {
        std::string file = "sound/le/" + entry.path().filename().string();
        SCOPED_TRACE(file);
        std::string path = entry.path().string();
        int rate = SoxInfo(path, "-r"), channels = SoxInfo(path, "-c"), bits = SoxInfo(path, "-b");
        int frames = SoxInfo(path, "-s");
        // Guards the comparisons below: without a real rate from sox, the other numbers would mean
        // nothing either.
        ASSERT_GT(rate, 0);
        // Without the extension, the loader has to find the .wav file by itself.
        AudioData data = LoadSoundCodec(FS::Path::StripExtension(file));
        EXPECT_EQ(data.sampleRate, rate);
        EXPECT_EQ(data.numberOfChannels, channels);
        EXPECT_EQ(data.byteDepth, bits / 8);
        // A frame holds one sample per channel, and sox gives the depth in bits, so 16 bits count
        // as 2 bytes.
        EXPECT_EQ(data.size, frames * channels * (bits / 8));
        checked++;
    }
    // Keeps the test from passing on a folder with few or no sounds, where the loop would check
    // next to nothing.
    EXPECT_GE(checked, 5);
}

TEST(MemoryStream, ReadsNeverLeaveTheBytes)
{
    std::string bytes = "0123456789";
    char out[16] = {};
    MemoryStream stream { &bytes, 0 };

    EXPECT_EQ(ReadMemoryStream(&stream, out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "0123");
    // Of the 10 bytes, 4 are gone, so a request for 100 gets the remaining 6.
    EXPECT_EQ(OpusReadCallback(&stream, reinterpret_cast<unsigned char*>(out), 100), 6);
    EXPECT_EQ(std::string(out, 6), "456789");
    // errno starts at a value that the read must replace, so the 0 afterwards shows that the end
    // of the data was reported as no error.
    errno = EINVAL;
    EXPECT_EQ(OpusReadCallback(&stream, reinterpret_cast<unsigned char*>(out), 1), 0);
    EXPECT_EQ(errno, 0);

    struct Case {
        const char* label;
        MemoryStream* stream;
        void* destination;
        size_t length;
        int error;
    };
    // Has no bytes to point at, unlike a stream that has reached its end: reading it is an error
    // and sets EBADF.
    MemoryStream empty {};
    MemoryStream fresh { &bytes, 0 };
    const Case cases[] = {
        { "null destination", &fresh, nullptr, 4, EFAULT },
        { "nothing asked", &fresh, out, 0, 0 },
        { "no stream data", &empty, out, 4, EBADF },
        { "no stream", nullptr, out, 4, EBADF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        errno = EINVAL;
        EXPECT_EQ(ReadMemoryStream(c.stream, c.destination, c.length), 0u);
        EXPECT_EQ(errno, c.error);
    }
    // Two of the cases above used this stream, and a read that copies nothing must not move its
    // position.
    EXPECT_EQ(fresh.position, 0u);

    // Items: the count of items copied, a partial last item counted; sizes whose product
    // would wrap around, and a size of 0, read nothing they should not.
    MemoryStream items { &bytes, 0 };
    // With items of 4 bytes, the first call copies 8 bytes as 2 items. The second finds 2 bytes
    // left and counts them as 1 partial item, which brings the position to 10.
    EXPECT_EQ(VorbisReadCallback(out, 4, 2, &items), 2u);
    EXPECT_EQ(VorbisReadCallback(out, 4, 2, &items), 1u);
    EXPECT_EQ(items.position, 10u);
    MemoryStream huge { &bytes, 0 };
    // The product of size and count does not fit in size_t. The read is still held to the 10 bytes
    // there are, which is part of one item, so it returns 1 and stays within the 16 bytes of out.
    EXPECT_EQ(VorbisReadCallback(out, SIZE_MAX / 2, 4, &huge), 1u);
    EXPECT_EQ(huge.position, 10u);
    MemoryStream zero { &bytes, 0 };
    // Items of no size cannot be counted by dividing by their size, so the call returns 0 and
    // leaves the position alone.
    EXPECT_EQ(VorbisReadCallback(out, 0, 4, &zero), 0u);
    EXPECT_EQ(zero.position, 0u);
}

} // namespace
} // namespace Audio
