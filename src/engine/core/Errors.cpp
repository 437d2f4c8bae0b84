/*
 * Ends a drop by throwing and a fatal error by printing the message to standard error and exiting
 * with status 1.
 */
#include "engine/core/Errors.h"

#include <cstdio>
#include <cstdlib>

namespace Sys {

void DropText(std::string message)
{
    throw DropErr(true, std::move(message));
}

void ErrorText(std::string message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

} // namespace Sys
