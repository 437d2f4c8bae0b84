// The consume loop over an arbitrary image of a module's command buffer.
//
// Input: [u16 ring size][u8 consume count] then, for each consume, [u32 writer offset]
// [u16 length][bytes written into the ring at the writer offset's position]. The reader
// offset moves only by what earlier consumes took, as in the engine; every length word
// and payload is the input's. Each consume may drop; none may hang, fault outside the
// mapping or leave the reader offset outside the ring.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/CommandBufferHost.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/RingImage.h"

namespace {

// Reads every message the way a handler would: its words until the end.
class RecordingHost : public IPC::CommandBufferHost {
public:
    RecordingHost()
        : CommandBufferHost("fuzz")
    {
    }
    void HandleCommandBuffer(uint16_t major, uint16_t minor, IPC::Reader& reader) override
    {
        uint64_t sum = major + minor;
        while (reader.BytesLeft() >= 4)
            sum += reader.Read<uint32_t>();
        if (reader.BytesLeft())
            sum += reader.Read<uint8_t>();
        handled += sum != 0 ? 1 : 0;
    }
    uint64_t handled = 0;
};

uint32_t Word(const uint8_t* data)
{
    uint32_t value;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint64_t ringSize = (data[0] | (data[1] << 8)) % 8192;
    const int consumes = data[2] % 16;
    size_t offset = 3;

    RecordingHost host;
    if (ringSize == 0) {
        // A header alone: accepted, and no writer offset is ever inside its ring.
        host.HandOver(IPC::SharedMemory::CreateMapped(IPCTest::RingImage::kHeader));
        try {
            host.Consume();
        } catch (const Sys::DropErr&) {
        }
        return 0;
    }
    IPCTest::RingImage image(ringSize);
    host.HandOver(image.Share());

    for (int i = 0; i < consumes && offset + 6 <= size; i++) {
        const uint32_t writer = Word(data + offset);
        size_t length = data[offset + 4] | (data[offset + 5] << 8);
        offset += 6;
        length = std::min(length, size - offset);
        image.Put(image.Writer() % ringSize, data + offset, length);
        offset += length;
        image.SetWriter(writer);
        try {
            host.Consume();
        } catch (const Sys::DropErr&) {
        }
        if (host.ReaderOffset() >= ringSize)
            __builtin_trap();
    }
    return 0;
}
