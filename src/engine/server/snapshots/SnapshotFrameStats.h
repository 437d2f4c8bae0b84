#pragma once

#include <cstdint>

// What the messages of the current server frame cost, for the bandwidth statistics: the
// bytes handed to the channels and the bytes before the channels' compression. The frame
// clears both before it sends. Main thread only.
struct snapshotFrameStats_t {
    int32_t bytesSent = 0;
    int32_t uncompressedBytes = 0;
};

extern snapshotFrameStats_t snapshotFrameStats;
