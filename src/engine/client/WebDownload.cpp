/*
 * Downloads a package over HTTP with libcurl, one non-blocking step per call. DL_BeginDownload
 * checks the URL and sets up a request for the server's marker file; CL_WWWDownload then drives
 * DL_DownloadLoop, which starts the real transfer into a temporary file only after the marker
 * matched. The end goes to CL_FinishWWWDownload or CL_FailWWWDownload, with the transfers
 * destroyed first. A failure sets webDownloadAborting, which keeps the loop idle until that flag
 * is cleared. One record holds the current request, and libcurl is initialised by the first
 * download and released by DL_Shutdown.
 */
#include "engine/client/WebDownload.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <curl/curl.h>

#include "engine/client/Client.h"
#include "engine/client/ClientRecords.h"
#include "engine/client/Downloads.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/HomePath.h"

namespace {

enum DownloadStatus : int { kRunning = 0, kFinished = 1, kFailed = 2 };

constexpr std::string_view kPakserverFile = "PAKSERVER";
constexpr std::string_view kPakserverText = "ALLOW_UNRESTRICTED_DOWNLOAD";
constexpr const char* kUserAgentProduct = "Tallowmere/0.54.1";
constexpr const char* kRefererScheme = "ozt://";
// Slower than this many bytes a second for the low-speed time fails the transfer.
constexpr long kLowSpeedLimit = 1;

DownloadTimeouts timeouts;
bool curlInitialized = false;

// One transfer in a multi handle of its own.
class CurlDownload {
public:
    explicit CurlDownload(const std::string& url);
    virtual ~CurlDownload();
    CurlDownload(const CurlDownload&) = delete;
    CurlDownload& operator=(const CurlDownload&) = delete;

    // One non-blocking step; a no-op once the transfer has ended.
    void Advance();
    [[nodiscard]] int Status() const { return m_status; }

protected:
    // The status after these bytes.
    virtual int OnData(const char* data, size_t length) = 0;
    // The status of a transfer that ended with HTTP 200.
    virtual int OnComplete() { return kFinished; }

private:
    static size_t WriteCallback(char* data, size_t size, size_t count, void* object);
    bool Configure(const std::string& url);

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::string m_userAgent;
    std::string m_referer;
    // Failed until the constructor has got through, so each early return there leaves an object
    // that reports failure at the first look.
    int m_status = kFailed;
};

// curl_easy_setopt takes its value through C varargs, so T must be exactly the type that the
// option reads: hence 0L and 1L, not 0 and 1, for the numeric ones.
template <typename T>
bool SetOption(CURL* easy, CURLoption option, T value, const char* name)
{
    if (curl_easy_setopt(easy, option, value) == CURLE_OK)
        return true;
    CL_DownloadLogger().Warn("Setting %s failed", name);
    return false;
}

CurlDownload::CurlDownload(const std::string& url)
{
    Log::Logger& log = CL_DownloadLogger();
    m_multi = curl_multi_init();
    if (!m_multi) {
        log.Warn("curl_multi_init returned null");
        return;
    }
    m_easy = curl_easy_init();
    if (!m_easy) {
        log.Warn("curl_easy_init returned null");
        return;
    }
    if (!Configure(url))
        return;
    const CURLMcode added = curl_multi_add_handle(m_multi, m_easy);
    if (added != CURLM_OK) {
        log.Warn("curl_multi_add_handle error: %s", curl_multi_strerror(added));
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
        return;
    }
    m_status = kRunning;
}

// The options are chained with &&, so the first failure stops the rest and is the one logged. The
// timeouts are read here, once per transfer.
bool CurlDownload::Configure(const std::string& url)
{
    m_userAgent = Str::Format("%s %s", kUserAgentProduct, curl_version());
    m_referer = Str::Format("%s%s", kRefererScheme, Cvar_VariableString("cl_currentServerIP"));
    // Plain HTTP only, here and for any redirect, which is not followed anyway: a package
    // server must not turn the client to another protocol or host.
    return SetOption(m_easy, CURLOPT_USERAGENT, m_userAgent.c_str(), "CURLOPT_USERAGENT")
        && SetOption(m_easy, CURLOPT_REFERER, m_referer.c_str(), "CURLOPT_REFERER")
        && SetOption(m_easy, CURLOPT_URL, url.c_str(), "CURLOPT_URL")
        && SetOption(m_easy, CURLOPT_PROTOCOLS_STR, "http", "CURLOPT_PROTOCOLS")
        && SetOption(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http", "CURLOPT_REDIR_PROTOCOLS")
        && SetOption(m_easy, CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION")
        && SetOption(m_easy, CURLOPT_WRITEFUNCTION, &CurlDownload::WriteCallback, "CURLOPT_WRITEFUNCTION")
        && SetOption(m_easy, CURLOPT_WRITEDATA, static_cast<void*>(this), "CURLOPT_WRITEDATA")
        && SetOption(m_easy, CURLOPT_FAILONERROR, 1L, "CURLOPT_FAILONERROR")
        && SetOption(m_easy, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds, "CURLOPT_CONNECTTIMEOUT")
        && SetOption(m_easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit, "CURLOPT_LOW_SPEED_LIMIT")
        && SetOption(m_easy, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedSeconds, "CURLOPT_LOW_SPEED_TIME");
}

// libcurl wants this order: the easy handle leaves the multi handle, then is freed, and the multi
// handle goes last.
CurlDownload::~CurlDownload()
{
    Log::Logger& log = CL_DownloadLogger();
    if (m_easy) {
        const CURLMcode removed = curl_multi_remove_handle(m_multi, m_easy);
        if (removed != CURLM_OK)
            log.Warn("curl_multi_remove_handle error: %s", curl_multi_strerror(removed));
        curl_easy_cleanup(m_easy);
    }
    if (m_multi) {
        const CURLMcode cleaned = curl_multi_cleanup(m_multi);
        if (cleaned != CURLM_OK)
            log.Warn("curl_multi_cleanup error: %s", curl_multi_strerror(cleaned));
    }
}

// libcurl calls this from within curl_multi_perform. A status of kFinished also returns 0, which
// ends the transfer early: once the marker has matched, the rest of the answer does not matter.
size_t CurlDownload::WriteCallback(char* data, size_t size, size_t count, void* object)
{
    auto* download = static_cast<CurlDownload*>(object);
    const size_t length = size * count;
    download->m_status = download->OnData(data, length);
    // Anything short of the whole length stops the transfer.
    return download->m_status == kRunning ? length : 0;
}

void CurlDownload::Advance()
{
    if (m_status != kRunning)
        return;
    Log::Logger& log = CL_DownloadLogger();
    int running = 0;
    const CURLMcode performed = curl_multi_perform(m_multi, &running);
    if (performed != CURLM_OK) {
        log.Warn("curl_multi_perform error: %s", curl_multi_strerror(performed));
        m_status = kFailed;
        return;
    }
    // OnData may have settled the status during the step. That result stands: having been stopped,
    // the transfer would now report a write error and turn a finished check into a failure.
    if (m_status != kRunning || running)
        return;
    CURLMsg* message = nullptr;
    int left = 0;
    while ((message = curl_multi_info_read(m_multi, &left)) && message->msg != CURLMSG_DONE) { }
    if (!message) {
        m_status = kFailed;
        log.Warn("Unexpected lack of msg");
        return;
    }
    if (message->data.result != CURLE_OK) {
        log.Notice("Download request terminated with error: %s", curl_easy_strerror(message->data.result));
        m_status = kFailed;
        return;
    }
    long code = -1;
    if (curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        code = -1;
    // CURLOPT_FAILONERROR has already failed codes from 400 up; this catches the rest, such as a
    // 302, whose redirect is not followed.
    if (code != 200) {
        log.Notice("Download failed: returned HTTP %d", static_cast<int>(code));
        m_status = kFailed;
        return;
    }
    m_status = OnComplete();
}

// The package server's consent: its marker file must start with the marker text.
class PakserverCheck final : public CurlDownload {
public:
    PakserverCheck(const std::string& url, std::string_view expected)
        : CurlDownload(url)
        , m_expected(expected)
    {
    }

protected:
    // The marker may arrive in pieces, so each piece is compared with what is still expected,
    // which then shrinks. With the 27 characters of the text, a first piece of 10 leaves 17 to
    // match; bytes after the last expected one are not looked at.
    int OnData(const char* data, size_t length) override
    {
        const size_t compared = std::min(length, m_expected.size());
        if (std::memcmp(data, m_expected.data(), compared) != 0)
            return kFailed;
        m_expected.remove_prefix(compared);
        return m_expected.empty() ? kFinished : kRunning;
    }
    // An empty or short answer, which any web server gives, is no consent.
    int OnComplete() override { return m_expected.empty() ? kFinished : kFailed; }

private:
    // What is still to come. It is a view, so the text behind it must outlive the check, as the
    // constant kPakserverText does.
    std::string_view m_expected;
};

class FileDownload final : public CurlDownload {
public:
    FileDownload(const std::string& url, FS::File file)
        : CurlDownload(url)
        , m_file(std::move(file))
    {
    }
    ~FileDownload() override
    {
        std::error_code ignored;
        m_file.Close(ignored);
    }

protected:
    int OnData(const char* data, size_t length) override
    {
        // Counted before it is written, so that a refused piece never reaches the file.
        if (!CL_CountDownloadedBytes(static_cast<int64_t>(length)))
            return kFailed;
        std::error_code err;
        m_file.Write(data, length, err);
        if (err) {
            CL_DownloadLogger().Notice("Error writing to download file: %s", err.message());
            return kFailed;
        }
        return kRunning;
    }

private:
    FS::File m_file;
};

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

// One step of the current request. When the marker check finishes, the same call goes on to open
// the temporary file, create the package transfer and advance it once; a transfer still running
// returns early and waits for the next call.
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
        FS::File file = FS::HomePath::OpenWrite(state.tempName, err);
        if (err) {
            log.Notice("DL_BeginDownload unable to open '%s' for writing: %s", state.tempName, err.message());
            CL_FailWWWDownload("wwwdl fail");
            return;
        }
        log.Debug("Starting HTTP download of %s", state.url);
        Client::Connection().downloadCount = 0;
        state.file = std::make_unique<FileDownload>(state.url, std::move(file));
    }
    if (state.file) {
        state.file->Advance();
        const int status = state.file->Status();
        if (status == kRunning)
            return;
        // The status was copied above because this destroys the transfer. It also closes the file
        // before the finish or fail call deals with it.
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

// Takes effect for transfers created afterwards; a running one keeps what it was configured with.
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
    // The base must end in a slash with at least two characters after it: for a URL of 18
    // characters, 13 passes when url[12] is '/', and 17 fails since 18 is not below 18. The first
    // test keeps negative values away from the casts.
    if (baseLength <= 1 || static_cast<size_t>(baseLength) + 1 >= url.size() || url[static_cast<size_t>(baseLength) - 1] != '/') {
        log.Notice("Bad download base path specification");
        return false;
    }
    const std::string base = url.substr(0, static_cast<size_t>(baseLength));
    log.Debug("Checking for PAKSERVER file in %s", base);
    DownloadState& state = State();
    state.check = std::make_unique<PakserverCheck>(base + std::string(kPakserverFile), kPakserverText);
    state.url = url;
    state.tempName = Client::Static().downloadTempName;
    Cvar_Set("cl_downloadName", url.c_str());
    return true;
}

// Runs the loop unless the download is being aborted. The static flag is there so that the start
// and the end of that phase are each logged once, not on every call.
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
        std::error_code ignored;
        FS::HomePath::DeleteFile(cls.downloadTempName, ignored);
    }
    CL_QueueReliableCommand(command);
    // From now on CL_WWWDownload returns without a step, so the same failure is not handled again.
    Client::Connection().webDownloadAborting = true;
}

// Works without a request too. Destroying the transfers releases their libcurl handles and closes
// the file, but does not delete it.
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
    // The handles have to be gone before curl_global_cleanup; clearing the flag lets a later
    // download initialise libcurl again.
    DL_StopDownload();
    curl_global_cleanup();
    curlInitialized = false;
}
