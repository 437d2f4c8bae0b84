// Sending a client to an HTTP site for its package instead of streaming it, and the client's
// answers to that ("wwwdl").

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/RawPath.h"
#include "engine/network/Message.h"
#include "engine/server/downloads/ClientDownload.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/downloads/DownloadCommands.h"
#include "engine/server/records/ServerClient.h"
#include "engine/network/protocol/ServerOpcodes.h"
#include "engine/server/downloads/ServerPaks.h"
#include "engine/server/snapshots/Snapshots.h"

namespace {

Cvar::Cvar<bool> sv_wwwDownload("sv_wwwDownload", "have clients download missing paks via HTTP", 0, true);
Cvar::Cvar<std::string> sv_wwwBaseURL("sv_wwwBaseURL", "where clients download paks (must NOT be HTTPS, must contain PAKSERVER)",
    0, "http://dl.tallowmere.com/pkg");
// While this is empty, a failed redirect leads back to regular downloading.
Cvar::Cvar<std::string> sv_wwwFallbackURL("sv_wwwFallbackURL", "alternative download site to sv_wwwBaseURL", 0, "");

// The package's length for the client's progress display; none when it cannot be taken.
std::optional<int32_t> PakSize(const serverClient_t& client, const Server::ServedPak& pak)
{
    std::error_code err;
    std::string failure;
    const FS::File file = FS::RawPath::OpenMode(pak.path, FS::MODE_READ, err);
    // A failed open skips the length call, so err still holds the reason for the failure. A failed
    // length call reports through the same err.
    const uint64_t length = file ? file.Length(err) : 0;
    if (err)
        failure = err.message();
    else if (length > uint64_t { std::numeric_limits<int32_t>::max() })
        failure = Str::Format("Pak file '%s' size '%d' is larger than max client download size", pak.path, length);
    // The size travels as a signed 32-bit value, so 2147483647 bytes is the largest length that
    // gets here with no failure text; one byte more is refused.
    if (failure.empty())
        return static_cast<int32_t>(length);
    Log::DefaultLogger().Warn("Client '%s': couldn't extract file size for %s - %s", client.name, client.download.downloadName, failure);
    return std::nullopt;
}

// Stores the address in the client's record for later log lines and appends the redirect to the
// message. The client has to read the fields in just this order and these widths, so a change here
// needs the same change there.
void WriteRedirect(serverClient_t& client, msg_t& msg, const std::string& base, const std::string& fileName, int32_t size)
{
    clientDownload_t& download = client.download;
    Zk_strncpyz(download.redirectURL, Str::Format("%s/%s", base, fileName).c_str(), sizeof(download.redirectURL));
    SV_WriteOp(msg, svc_ops_e::svc_download);
    MSG_WriteShort(&msg, -1);
    MSG_WriteString(&msg, download.redirectURL);
    MSG_WriteLong(&msg, size);
    // Index in the address where the file name starts, just past the slash: a base of 20
    // characters gives 21.
    MSG_WriteLong(&msg, static_cast<int32_t>(base.size() + 1));
}

void DropUnlessZombie(serverClient_t& client, const std::string& reason)
{
    SV_DropClientIfConnected(client, reason.c_str());
}

} // namespace

// Returns true once a redirect has been written. Each false return comes before any write, so the
// message is then unchanged and the file can still be sent the regular way. The useFallback flag,
// raised by SV_WWWDownload after a failure, picks between the main and the fallback site.
bool SV_WriteDownloadRedirect(serverClient_t& client, msg_t& msg)
{
    if (!sv_wwwDownload.Get())
        return false;
    clientDownload_t& download = client.download;
    const auto pak = Server::FindServedPak(download.downloadName);
    const std::optional<int32_t> size = pak ? PakSize(client, *pak) : std::nullopt;
    // Uses the checksum as the client asked for it, not the computed one, so a request without a
    // checksum gives an address without one.
    const std::string fileName = pak ? FS::MakePakName(pak->name, pak->version, pak->checksum) : "";

    if (!download.useFallback) {
        // No size means either that the package isn't served or that its length couldn't be taken.
        // The main site is not offered in either case.
        if (!size) {
            Log::DefaultLogger().Warn("Client '%s': couldn't extract file size for %s", client.name, download.downloadName);
            return false;
        }
        const std::string base = sv_wwwBaseURL.Get();
        WriteRedirect(client, msg, base, fileName, *size);
        // SV_BeginDownload_f raises this flag only when the requested name changes, so repeated
        // requests for one file log the redirect once.
        if (download.logRedirecting) {
            download.logRedirecting = false;
            Log::DefaultLogger().Notice("Redirecting client '%s' to %s", client.name, download.redirectURL);
        }
        // From here on SV_WWWDownload accepts an "ack" from this client.
        download.redirectSent = true;
        return true;
    }

    // Cleared before the returns below, so one reported failure buys one fallback attempt; the
    // next call takes the main branch again unless another failure raises the flag.
    download.useFallback = false;
    download.redirectSent = true;
    const std::string fallback = sv_wwwFallbackURL.Get();
    if (fallback.empty()) {
        Log::DefaultLogger().Warn("Client '%s': falling back to regular downloading for failed file %s", client.name, download.downloadName);
        return false;
    }
    // Only a package the server serves is worth a redirect; the in-band start refuses others.
    if (!pak)
        return false;
    // Unlike the main site, the fallback is used even when the length is unknown; the client is
    // then told 0.
    WriteRedirect(client, msg, fallback, fileName, size.value_or(0));
    Log::DefaultLogger().Notice("clientDownload: sending client '%s' to fallback URL '%s'", client.name, download.redirectURL);
    return true;
}

// Expects "ack" first, which sets httpInProgress, and then one of "done", "fail" or "chkfail",
// which clears it. An answer out of that order, or an unknown word, drops the client.
void SV_WWWDownload(serverClient_t& client, const Cmd::Args& args)
{
    if (args.Argc() < 2)
        return;
    clientDownload_t& download = client.download;
    const char* subcommand = args.Argv(1).c_str();
    if (download.redirectSent && Zk_stricmp(subcommand, "ack") == 0) {
        // A repeated "ack" is only logged, since it changes nothing.
        if (download.httpInProgress)
            Log::DefaultLogger().Warn("dupe wwwdl ack from client '%s'", client.name);
        download.httpInProgress = true;
        return;
    }
    // An "ack" gets this far only if no redirect was sent, so it is refused here like a result
    // that comes before its "ack".
    if (!download.redirectSent || !download.httpInProgress) {
        Log::DefaultLogger().Notice("SV_WWWDownload: unexpected wwwdl '%s' for client '%s'", subcommand, client.name);
        DropUnlessZombie(client, Str::Format("SV_WWWDownload: unexpected wwwdl %s", subcommand));
        return;
    }
    if (Zk_stricmp(subcommand, "done") == 0) {
        // An empty name means that no download is running; SV_StopDownload_f reads it the same
        // way.
        download.downloadName[0] = '\0';
        download.httpInProgress = false;
        return;
    }
    const bool checksumFailed = Zk_stricmp(subcommand, "chkfail") == 0;
    if (checksumFailed) {
        Log::DefaultLogger().Warn("client '%s' reports that the redirect download for '%s' had wrong checksum.\n\tYou should check your download redirect configuration.",
            client.name, download.downloadName);
    }
    // Both failures end the HTTP attempt alike; a wrong checksum only adds the warning above. The
    // flag is set before the gamestate goes out, so a renewed request can find it and go to the
    // fallback site.
    if (checksumFailed || Zk_stricmp(subcommand, "fail") == 0) {
        download.downloadName[0] = '\0';
        download.httpInProgress = false;
        download.useFallback = true;
        SV_SendClientGameState(client);
        return;
    }
    Log::DefaultLogger().Notice("SV_WWWDownload: unknown wwwdl subcommand '%s' for client '%s'", subcommand, client.name);
    DropUnlessZombie(client, Str::Format("SV_WWWDownload: unknown wwwdl subcommand '%s'", subcommand));
}
