#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/filesystem/File.h"

struct serverClient_t;

// The download record of one client slot, and what the slot's own life does with it.
// Main thread only.

inline constexpr int kDownloadBlockSize = 2048;
// Blocks sent ahead of the client's acknowledgements.
inline constexpr int kDownloadWindow = 8;
// Longest download name and redirect URL, in characters.
inline constexpr int kMaxDownloadNameLength = 255;

struct clientDownload_t {
    char downloadName[kMaxDownloadNameLength + 1] {}; // empty: no download is active
    // The name of the last "download" request, kept past the end of the download so that a
    // repeated request does not log its beginning again.
    char lastRequestedName[kMaxDownloadNameLength + 1] {};
    FS::File file;
    int32_t size = 0;
    int32_t bytesRead = 0;
    int32_t clientBlock = 0; // every lower block is acknowledged
    int32_t currentBlock = 0; // the next block to read
    int32_t transmitBlock = 0; // the next block to send
    // Block b lives in buffer b mod kDownloadWindow; a buffer is allocated on first use.
    std::array<std::unique_ptr<uint8_t[]>, kDownloadWindow> blocks;
    std::array<int32_t, kDownloadWindow> blockLengths {}; // 0 marks the end block
    bool endReached = false;
    int32_t lastSendTime = 0;

    char redirectURL[kMaxDownloadNameLength + 1] {};
    bool redirectSent = false;
    bool httpInProgress = false; // the client acknowledged the redirect
    bool useFallback = false; // the last HTTP download failed
    bool logBeginning = false;
    bool logRedirecting = false;
};

// A download is in progress: the client is paced by the download rate.
[[nodiscard]] bool SV_IsDownloading(const serverClient_t& client);

// Closes the file, clears the download name and frees the block buffers. The redirect state
// stays: a client whose HTTP download failed asks again and is sent to the fallback site.
void SV_CloseDownload(serverClient_t& client);
