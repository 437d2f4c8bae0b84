#pragma once

#include "engine/server/records/ClientDownloadState.h"

struct msg_t;
struct serverClient_t;

// A package streamed to one client inside its snapshot messages, or the HTTP site it is sent
// to instead; the per-client record is in ClientDownloadState.h. Main thread only.

// Adds the client's download data to a message being built for it: a refusal, a redirect,
// or the next blocks its rate allows.
void SV_WriteDownloadToClient(serverClient_t& client, msg_t& msg);

// Writes the redirect form when sv_wwwDownload is on and a redirect applies; false when the
// package is to be streamed in-band instead.
[[nodiscard]] bool SV_WriteDownloadRedirect(serverClient_t& client, msg_t& msg);

// Writes the error form of a download message.
void SV_WriteDownloadError(msg_t& msg, const char* text);
