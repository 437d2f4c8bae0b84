// One cgame command-buffer entry with the recording renderer and audio tables.
//
// Input: [u16 major][u16 minor] then the entry's arguments. Every entry may drop; none may
// make a table read past what the entry carried.

#include <cstdint>
#include <cstring>

#include "engine/client/cgame/CGameCommandBuffer.h"
#include "engine/client/testing/RecordingTables.h"
#include "engine/core/errors/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint16_t major;
    uint16_t minor;
    std::memcpy(&major, data, 2);
    std::memcpy(&minor, data + 2, 2);
    // Mostly the served numbers: a major of 0 and a minor among the table's.
    major &= 1;
    minor %= 72;
    IPC::Reader reader;
    reader.AppendData(data + 4, size - 4);
    ClientTest::ResetRecording();
    try {
        CGameRender::HandleCommandBufferEntry(
            ClientTest::RecordingRenderer(), ClientTest::RecordingAudio(), major, minor, reader);
    } catch (const Sys::DropErr&) {
    }
    return 0;
}
