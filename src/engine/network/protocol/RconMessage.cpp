/*
 * Builds a request either from its parts or from an error text, and checks that the parts its
 * security level needs are present.
 */
#include "engine/network/protocol/RconMessage.h"

#include <string>
#include <utility>

RconMessage::RconMessage(const netAddress_t& remote, std::string command, int secure, std::string password, std::string challenge)
    : secure(secure)
    , challenge(std::move(challenge))
    , command(std::move(command))
    , password(std::move(password))
    , remote(remote)
{
}

// The security level stays at its default of 3, so Valid refuses such a message.
RconMessage::RconMessage(std::string error)
    : error(std::move(error))
{
}

// Only the first failing check gives the reason; on success invalidReason is left untouched.
bool RconMessage::Valid(std::string& invalidReason) const
{
    if (secure < 0 || secure > 2)
        invalidReason = "Unknown secure protocol";
    else if (password.empty())
        invalidReason = "Missing password";
    else if (command.empty())
        invalidReason = "Missing command";
    else if (secure == 2 && challenge.empty())
        invalidReason = "Missing challenge";
    else
        return true;
    return false;
}
