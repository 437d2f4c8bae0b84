/*
 * Reads a sound file whole through the package file system, turning a read error into a logged
 * warning and an empty optional.
 */
#include "engine/audio/detail/ReadSoundFile.h"

#include <system_error>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/filesystem/PakPath.h"

namespace Audio {

std::optional<std::string> ReadSoundFile(std::string_view filename)
{
    std::error_code err;
    std::string bytes = FS::PakPath::ReadFile(filename, err);
    if (err) {
        audioLogger.Warn("Failed to open %s: %s", filename, err.message());
        return std::nullopt;
    }
    return bytes;
}

} // namespace Audio
