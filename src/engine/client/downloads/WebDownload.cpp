/*
 * Fetches a package over HTTP in two transfers, one after the other. DL_BeginDownload checks the
 * URL and sets up the marker check; CL_WWWDownload then drives DL_DownloadLoop, which steps the
 * check and, once it has passed, opens the temporary file and steps the package's transfer. One
 * static DownloadState holds whichever is running, with the URL and file name kept for the second.
 */
#include "engine/client/downloads/WebDownload.h"

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <curl/curl.h>

#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/downloads/detail/CurlDownload.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/HomePath.h"

namespace {

using Client::detail::FileDownload;
using Client::detail::kFailed;
using Client::detail::kFinished;
using Client::detail::kRunning;
using Client::detail::PakserverCheck;

constexpr std::string_view kPakserverFile = "PAKSERVER";
// PakserverCheck keeps a view of this text, not a copy, so it must outlive the check.
constexpr std::string_view kPakserverText = "ALLOW_UNRESTRICTED_DOWNLOAD";

DownloadTimeouts timeouts;
bool curlInitialized = false;

// At most one of check and file is set: each is made only after the other is gone.
struct DownloadState {
    std::unique_ptr<PakserverCheck> check;
    std::unique_ptr<FileDownload> file;
    std::string url;
    std::string tempName;
};

DownloadState& State()
{
    static DownloadState state;
    return state;
}

void DL_DownloadLoop()
{
    DownloadState& state = State();
    Log::Logger& log = CL_DownloadLogger();
    if (state.check) {
        state.check->Advance();
        switch (state.check->Status()) {
        case kRunning:
            return;
        case kFailed:
            DL_StopDownload();
            log.Notice("Download server failed PAKSERVER check");
            CL_FailWWWDownload("wwwdl fail");
            return;
        default:
            break;
        }
        state.check.reset();
        std::error_code err;
        // The partial file is the user's alone, as every file a download writes.
        FS::File file = FS::HomePath::OpenMode(state.tempName, FS::MODE_WRITE, FS::FileAccess::OwnerOnly, err);
        if (err) {
            log.Notice("DL_BeginDownload unable to open '%s' for writing: %s", state.tempName, err.message());
            CL_FailWWWDownload("wwwdl fail");
            return;
        }
        log.Debug("Starting HTTP download of %s", state.url);
        Client::Connection().downloadCount = 0;
        state.file = std::make_unique<FileDownload>(state.url, std::move(file), timeouts);
    }
    // Not an else: the call in which the check passes also takes the package's first step.
    if (state.file) {
        state.file->Advance();
        const int status = state.file->Status();
        if (status == kRunning)
            return;
        // The status was copied first because this destroys the transfer. It also closes the
        // temporary file before CL_FailWWWDownload deletes it.
        DL_StopDownload();
        if (status == kFinished)
            CL_FinishWWWDownload();
        else
            CL_FailWWWDownload("wwwdl fail");
        return;
    }
    log.Warn("DL_DownloadLoop: unexpected call with no active request");
    CL_FinishWWWDownload();
}

} // namespace

// Read when a transfer is constructed: a running one keeps its values, but a change during the
// marker check still reaches the package.
void DL_SetTimeouts(const DownloadTimeouts& newTimeouts)
{
    timeouts = newTimeouts;
}

bool DL_BeginDownload(int32_t baseLength)
{
    Log::Logger& log = CL_DownloadLogger();
    DL_StopDownload();
    if (!curlInitialized) {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
            log.Warn("Error initializing libcurl");
            return false;
        }
        log.Debug("Client download subsystem initialized");
        curlInitialized = true;
    }
    const std::string& url = Client::Static().downloadName;
    if (baseLength <= 1 || static_cast<size_t>(baseLength) + 1 >= url.size() || url[static_cast<size_t>(baseLength) - 1] != '/') {
        log.Notice("Bad download base path specification");
        return false;
    }
    const std::string base = url.substr(0, static_cast<size_t>(baseLength));
    log.Debug("Checking for PAKSERVER file in %s", base);
    DownloadState& state = State();
    // A transfer that could not be set up is not noticed here: its status is kFailed, which the
    // next DL_DownloadLoop reports.
    state.check = std::make_unique<PakserverCheck>(base + std::string(kPakserverFile), kPakserverText, timeouts);
    state.url = url;
    state.tempName = Client::Static().downloadTempName;
    Cvar_Set("cl_downloadName", url.c_str());
    return true;
}

void CL_WWWDownload()
{
    static bool wasAborting = false;
    Log::Logger& log = CL_DownloadLogger();
    if (Client::Connection().webDownloadAborting) {
        if (!wasAborting)
            log.Debug("CL_WWWDownload: WWWDlAborting");
        wasAborting = true;
        return;
    }
    if (wasAborting) {
        log.Debug("CL_WWWDownload: WWWDlAborting done");
        wasAborting = false;
    }
    DL_DownloadLoop();
}

void CL_FailWWWDownload(const char* command)
{
    Client::ClientStatic& cls = Client::Static();
    CL_DownloadLogger().Notice("Download failure while getting '%s'", cls.downloadName);
    // What was written of it is no package.
    if (!cls.downloadTempName.empty()) {
        // After a failed marker check no file was opened yet, so failing to delete one is no
        // error.
        std::error_code ignored;
        FS::HomePath::DeleteFile(cls.downloadTempName, ignored);
    }
    CL_QueueReliableCommand(command);
    Client::Connection().webDownloadAborting = true;
}

void DL_StopDownload()
{
    DownloadState& state = State();
    state.check.reset();
    state.file.reset();
    state.url.clear();
    state.tempName.clear();
}

void DL_Shutdown()
{
    if (!curlInitialized)
        return;
    // The curl handles must be gone before the global cleanup. Clearing the flag lets a later
    // DL_BeginDownload initialize libcurl again.
    DL_StopDownload();
    curl_global_cleanup();
    curlInitialized = false;
}
