/*
 * Loads a whole packaged file into memory and runs the given decoder on its bytes.
 */
#include "engine/renderer/image/detail/ImageDecoders.h"

#include <string>
#include <system_error>

#include "engine/filesystem/PakPath.h"

void DecodeImageFile(imageDecoder_t decode, const char* path, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte)
{
    pic[0] = nullptr;
    std::error_code err;
    std::string data = FS::PakPath::ReadFile(path, err);
    if (err)
        return;
    // The span points into data, which dies on return, so a decoder must not keep it.
    decode(path, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), pic, width, height, numLayers,
        numMips, parameters, alphaByte);
}
