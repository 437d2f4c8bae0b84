#pragma once

struct serverClient_t;

// Queues a reliable command in the client's ring, cut to 1023 characters. The ring holds 256
// commands the client has not confirmed; one more drops the client ("Server command
// overflow") and is not stored. Main thread only.
void SV_AddServerCommand(serverClient_t& client, const char* command);
