/*
 * Formats server commands and passes them to one client's reliable queue, or to the queue of each
 * client that takes broadcasts. The length is checked before anything is echoed or queued, so a
 * refused text has no effect but its warning. Queuing can drop a client, and the drop calls
 * SV_SendServerCommand again while the loop over the slots is still running.
 */
#include "engine/server/clients/ServerCommands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/log/Log.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/clients/ReliableCommands.h"
#include "engine/server/records/ServerStatic.h"

namespace {

// Far above the length limit, so that a long text is measured and refused instead of being cut to
// fit and sent in part.
constexpr size_t kFormatBufferSize = 32768;

// The arguments of a plain print as the console would show them: quotes and escapes gone,
// control characters left out.
std::string PlainBroadcast(std::string_view arguments)
{
    const Cmd::Args args(arguments);
    std::string joined;
    for (const std::string& argument : args.ArgVector()) {
        if (!joined.empty())
            joined += ' ';
        for (char c : argument) {
            // The cast matters where char is signed: bytes from 128 up, as in UTF-8 text, would be
            // negative there and be left out as control characters.
            if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f')
                joined += c;
        }
    }
    return joined;
}

// A dedicated server has no client console where the players' messages would appear.
void EchoBroadcast(std::string_view text)
{
    // The space at the end of each prefix makes it match a whole command word: "printer" is no
    // print, and "print_tr " does not match the plural form.
    constexpr std::string_view kPluralPrint = "print_tr_p ";
    constexpr std::string_view kTranslatedPrint = "print_tr ";
    constexpr std::string_view kPrint = "print ";
    if (text.starts_with(kPluralPrint) || text.starts_with(kTranslatedPrint))
        Log::DefaultLogger().Notice("Broadcast: %s", SV_FormatTranslatedText(text, text.starts_with(kPluralPrint)));
    else if (text.starts_with(kPrint))
        Log::DefaultLogger().Notice("Broadcast: %s", PlainBroadcast(text.substr(kPrint.size())));
}

bool ReceivesBroadcasts(const serverClient_t& client)
{
    return (client.state == clientState_t::CS_PRIMED || client.state == clientState_t::CS_ACTIVE)
        && !SV_IsActiveBot(client);
}

} // namespace

std::string SV_FormatTranslatedText(std::string_view text, bool plural)
{
    // The formatter takes its arguments from the global command arguments, so the text's own are
    // put there for the call. There is a single place for the saved ones, so these swaps must not
    // be nested.
    Cmd::legacySavedArgs = std::exchange(Cmd::legacyArgs, Cmd::Args(text).ArgVector());
    std::string result = Cmd_FormatTranslatedPrint(plural);
    Cmd::legacyArgs = std::exchange(Cmd::legacySavedArgs, {});
    return result;
}

void SV_SendServerCommand(serverClient_t* client, const char* format, ...)
{
    // Not static: queuing may drop a client, whose drop broadcasts a command of its own.
    char text[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);

    if (std::strlen(text) > kMaxServerCommandLength) {
        Log::DefaultLogger().Warn("^1Not sending reliable command because it is too long! [%.50s...]", text);
        return;
    }

    if (client) {
        SV_AddServerCommand(*client, text);
        return;
    }

    if (!SV_ApplicationHasClient())
        EchoBroadcast(text);

    // The state is tested as each slot is reached, so a client dropped by a nested broadcast
    // earlier in the loop is passed over.
    for (serverClient_t& each : svs.clients) {
        if (ReceivesBroadcasts(each))
            SV_AddServerCommand(each, text);
    }
}
