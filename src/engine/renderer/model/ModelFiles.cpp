/*
 * Sends each model file read through one file-wide function pointer, which starts at the package
 * reader and keeps a replacement until the next set call.
 */
#include "engine/renderer/model/ModelFiles.h"

#include "engine/filesystem/PakPath.h"

namespace {

std::string ReadPakFile(const std::string& path, std::error_code& err)
{
    return FS::PakPath::ReadFile(path, err);
}

ModelFileReader reader = &ReadPakFile;

} // namespace

void R_SetModelFileReader(ModelFileReader replacement)
{
    reader = replacement ? replacement : &ReadPakFile;
}

std::string R_ReadModelFile(const std::string& path, std::error_code& err)
{
    return reader(path, err);
}
