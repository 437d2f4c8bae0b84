#pragma once

// The client's sequenced packets: acknowledgements, the reliable commands the server has
// not acknowledged and the latest usercmds, repeated from earlier packets so that a lost
// one costs nothing. Main thread only.

// Whether the client frame sends a packet now.
[[nodiscard]] bool CL_ReadyToSendPacket();
// Builds one packet and sends it whole on the connection's channel.
void CL_WriteUsercmdPacket();

