#include "engine/audio/detail/SoundCodec.h"

#include <array>
#include <optional>
#include <string>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"

namespace Audio {

namespace {

struct Codec {
    const char* extension;
    AudioData (*load)(std::string_view filename);
};

// In order of preference when one package holds several files of the same name.
constexpr std::array<Codec, 3> kCodecs { {
    { ".wav", LoadWavCodec },
    { ".opus", LoadOpusCodec },
    { ".ogg", LoadOggCodec },
} };

struct Found {
    const Codec* codec;
    std::string filename;
};

// The name with each codec's extension; the file of the package first in load order wins,
// the earlier codec on a tie.
std::optional<Found> SearchByExtension(const std::string& name)
{
    std::optional<Found> best;
    const FS::LoadedPakInfo* bestPak = nullptr;
    for (const Codec& codec : kCodecs) {
        std::string candidate = name + codec.extension;
        const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(candidate);
        if (!pak)
            continue;
        // Records live in one vector in load order, so their addresses compare as positions.
        if (!best || pak < bestPak) {
            best = Found { &codec, std::move(candidate) };
            bestPak = pak;
        }
    }
    return best;
}

} // namespace

AudioData LoadSoundCodec(std::string_view nameView)
{
    std::string name(nameView);
    std::string extension = FS::Path::Extension(name);
    if (!extension.empty()) {
        for (const Codec& codec : kCodecs) {
            if (extension == codec.extension && FS::PakPath::FileExists(name))
                return codec.load(name);
        }
    }

    std::optional<Found> found = SearchByExtension(name);
    if (!found && !extension.empty()) {
        name = FS::Path::StripExtension(name);
        found = SearchByExtension(name);
    }
    if (!found) {
        if (FS::PakPath::FileExists(name))
            audioLogger.Warn("No codec available for opening %s.", name);
        else
            audioLogger.Notice("Sound file '%s' not found.", name);
        return {};
    }
    return found->codec->load(found->filename);
}

} // namespace Audio
