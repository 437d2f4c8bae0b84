#include "engine/vmhost/ModuleExtract.h"

#include <system_error>

#include "engine/core/Errors.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"

namespace VM {

std::string ExtractModuleFromPaks(const std::string& fileName)
{
    std::error_code error;
    FS::File file = FS::HomePath::OpenWrite(fileName, error);
    if (error)
        Sys::Drop("VM: Failed to extract VM module %s: %s", fileName, error.message());
    // Reading out of the loaded packages arrives with the package file system; until then
    // no package can hold the module.
    Sys::Drop("VM: Failed to extract VM module %s: %s", fileName,
        std::make_error_code(std::errc::no_such_file_or_directory).message());
}

} // namespace VM
