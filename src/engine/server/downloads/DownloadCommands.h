#pragma once

#include "engine/core/cmd/CmdArgs.h"

struct serverClient_t;

// The client commands that drive a download, from the client-command table. Main thread only.

// "download NAME": closes any running download and asks for NAME.
void SV_BeginDownload_f(serverClient_t& client, const Cmd::Args& args);
// "nextdl BLOCK": acknowledges a block; any block but the next expected drops the client.
void SV_NextDownload_f(serverClient_t& client, const Cmd::Args& args);
// "stopdl": ends the download.
void SV_StopDownload_f(serverClient_t& client, const Cmd::Args& args);
// "donedl": the client has what it needed; it is sent the gamestate again to go on.
void SV_DoneDownload_f(serverClient_t& client, const Cmd::Args& args);
// "wwwdl ack|done|fail|chkfail": the client's side of an HTTP redirect.
void SV_WWWDownload(serverClient_t& client, const Cmd::Args& args);
