#include <cstdlib>
#include <optional>
#include <string>

#include "engine/client/session/Demos.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/RsaKeys.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"

namespace {

constexpr size_t kMaxBigConfigstring = 8191;

// Collects the pieces of a configstring too long for one command: its index and the text
// joined so far. Joined as plain text and quoted once at the end, so that the "cs" command
// gives back exactly the concatenation whatever quotes or backslashes the pieces hold.
struct BigConfigstring {
    std::string index;
    std::string text;
};

BigConfigstring& Pieces()
{
    static BigConfigstring pieces;
    return pieces;
}

void AppendPiece(const std::string& piece)
{
    BigConfigstring& pieces = Pieces();
    if (pieces.text.size() + piece.size() > kMaxBigConfigstring)
        Sys::Drop("bcs exceeded BIG_INFO_STRING");
    pieces.text += piece;
}

void ConfigstringModified(const Cmd::Args& args)
{
    if (args.Argc() < 3)
        Sys::Drop("CL_ConfigstringModified: wrong command received");
    const int index = std::atoi(args.Argv(1).c_str());
    if (index < 0 || index >= Client::kMaxConfigstrings)
        Sys::Drop("CL_ConfigstringModified: bad index %i", index);
    std::string& stored = Client::Game().configstrings[index];
    if (stored == args.Argv(2))
        return;
    stored = args.Argv(2);
    if (index == 1)
        CL_ApplySystemInfo();
}

// The server proves the player's identity by asking for what only the private key can
// decrypt. Answered only on a live connection; a failure leaves no trace.
void DecryptForServer(const Cmd::Args& args)
{
    if (args.Argc() < 2) {
        Log::DefaultLogger().Notice("^3Server sent a pubkey_decrypt command, but sent nothing to decrypt!");
        return;
    }
    if (CL_PlayingDemo() || !Client::StateAtLeast(Client::ConnState::Connected))
        return;
    if (std::optional<std::string> clear = CL_DecryptWithIdentity(args.Argv(1)))
        CL_QueueReliableCommand("pubkey_identify " + *clear);
}

} // namespace

bool CL_PreprocessServerCommand(const std::string& text, std::string& newText)
{
    const Cmd::Args args(text);
    if (args.Argc() == 0)
        return false;
    const std::string& command = args.Argv(0);
    if (command == "disconnect") {
        if (args.Argc() >= 2)
            Sys::Drop("^3Server disconnected:\n^7%s", args.Argv(1));
        Sys::Drop("^3Server disconnected:\n^7(reason unknown)");
    }
    if (command == "bcs0") {
        if (args.Argc() >= 3) {
            Pieces().index = args.Argv(1);
            Pieces().text.clear();
            AppendPiece(args.ConcatArgs(2));
        }
        return false;
    }
    if (command == "bcs1") {
        if (args.Argc() >= 3)
            AppendPiece(args.Argv(2));
        return false;
    }
    if (command == "bcs2") {
        if (args.Argc() < 3)
            return false;
        AppendPiece(args.Argv(2));
        newText = "cs " + Pieces().index + " " + Cmd::Escape(Pieces().text);
        return CL_PreprocessServerCommand(newText, newText);
    }
    if (command == "cs") {
        ConfigstringModified(args);
        return true;
    }
    if (command == "map_restart") {
        Client::Game().commands = {};
        return true;
    }
    if (command == "popup")
        return false;
    if (command == "pubkey_decrypt") {
        DecryptForServer(args);
        return false;
    }
    return true;
}
