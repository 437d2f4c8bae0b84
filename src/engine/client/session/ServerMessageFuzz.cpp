// One sequenced server message for a client that has parsed a gamestate and a full snapshot
// (message 10), with a player-state table installed. Inputs starting with 'M' are the
// message itself (after the four header bytes); others are (offset, byte) pairs written over a message of
// a delta snapshot and a server command as our server writes them, which reaches deep into
// the entity and player-state decoding quickly. The message buffer is exactly as large as
// the message, so that AddressSanitizer sees any read past its end.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/testing/ServerMessageSeeds.h"
#include "engine/core/errors/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClientTest::ParseSeedGame();
    static const std::vector<uint8_t> delta = ClientTest::DeltaSeed();

    std::vector<uint8_t> packed;
    if (size > 0 && data[0] == 'M') {
        packed.assign(data + 1, data + size);
    } else {
        packed = delta;
        for (size_t i = 0; i + 2 < size; i += 3) {
            const size_t offset = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % packed.size();
            packed[offset] = data[i + 2];
        }
    }
    try {
        ClientTest::ParsePacked(packed, 11);
    } catch (const Sys::DropErr&) {
    }
    if (Client::Game().snap.entities.size() > static_cast<size_t>(kMaxGentities))
        std::abort();
    return 0;
}
