#include "engine/vmhost/ModuleExtract.h"

#include <system_error>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"

namespace VM {

std::string ExtractModuleFromPaks(const std::string& fileName)
{
    // Looked up first: a module that no package holds must not leave an empty file of its
    // name in the home path.
    const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(fileName);
    if (!pak)
        Sys::Drop("VM: Failed to extract VM module %s: %s", fileName,
            std::make_error_code(std::errc::no_such_file_or_directory).message());
    std::error_code error;
    FS::File file = FS::HomePath::OpenWrite(fileName, error);
    if (error)
        Sys::Drop("VM: Failed to extract VM module %s: %s", fileName, error.message());
    Log::DefaultLogger().Notice("Extracting VM module %s from %s...", fileName, pak->path);
    FS::PakPath::CopyFile(fileName, file, error);
    if (!error)
        file.Close(error);
    if (error)
        Sys::Drop("VM: Failed to extract VM module %s: %s", fileName, error.message());
    return FS::Path::Build(FS::homePath, fileName);
}

} // namespace VM
