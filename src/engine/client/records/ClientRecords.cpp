#include "engine/client/records/ClientRecords.h"

namespace Client {

ClientStatic& Static()
{
    static ClientStatic record;
    return record;
}

ClientConnectionState& Connection()
{
    // Large (the channel's buffers): kept off the stack and built once.
    static ClientConnectionState record;
    return record;
}

ClientGame& Game()
{
    static ClientGame record;
    return record;
}

} // namespace Client
