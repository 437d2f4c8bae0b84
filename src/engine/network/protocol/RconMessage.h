#pragma once

#include <string>

#include "engine/network/NetAddress.h"

// A remote console request as both ends see it: the client builds one to send, the server
// parses one from a packet. secure: 0 in clear, 1 encrypted, 2 encrypted with a challenge.

// One parsed request.
struct RconMessage {
    RconMessage(const netAddress_t& remote, std::string command, int secure, std::string password, std::string challenge);
    explicit RconMessage(std::string error);

    // False with the reason when the request lacks a part its level needs.
    [[nodiscard]] bool Valid(std::string& invalidReason) const;

    int secure = 3;
    std::string challenge;
    std::string command;
    std::string password;
    netAddress_t remote {};
    std::string error;
};
