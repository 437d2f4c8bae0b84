#pragma once

#include <string>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/network/NetAddress.h"
#include "engine/network/protocol/RconMessage.h"

// The remote console: "rcon PASSWORD COMMAND" in clear, or "srcon PLAIN|CHALLENGE BASE64"
// encrypted as RconCrypto.h says; RconMessage.h holds the parsed request. The command runs at once and what it prints goes back to
// the requester in "print" packets. Main thread only.

// Collects one remote command's output and sends it in packets of at most
// kMaxCollected bytes (a longer single line goes whole in a packet of its own).
class RconEnvironment : public Cmd::DefaultEnvironment {
public:
    explicit RconEnvironment(const netAddress_t& remote);
    void Print(std::string_view text) override;
    // Sends what is still collected.
    void Flush();

private:
    netAddress_t m_remote;
    std::string m_output;
    std::string m_prefix = "print";
    size_t m_maxLength;
};

// Handles an "rcon" or "srcon" packet from that sender. A host's packet within 180 ms of its
// previous one is ignored, a failure within 600 ms goes unanswered; all hosts together get
// at most ten requests a second handled.
void SV_RemoteCommand(const netAddress_t& from, const Cmd::Args& args);

// The millisecond clock of the rate limit (Sys::Milliseconds); tests substitute a fake one,
// and null puts it back. Forgets every host's last packet.
using RconClock = int (*)();
void SV_SetRconClock(RconClock clock);
