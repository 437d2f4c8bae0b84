#include "engine/client/downloads/detail/CurlDownload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "engine/client/downloads/Downloads.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"

namespace Client::detail {

namespace {

constexpr const char* kUserAgentProduct = "Tallowmere/0.54.1";
constexpr const char* kRefererScheme = "ozt://";
// Slower than this many bytes a second for the low-speed time fails the transfer.
constexpr long kLowSpeedLimit = 1;
// Fewer, larger reads per frame than libcurl's default 16 KiB.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr size_t kWriteBytes = 1 << 20;

template <typename T>
bool SetOption(CURL* easy, CURLoption option, T value, const char* name)
{
    if (curl_easy_setopt(easy, option, value) == CURLE_OK)
        return true;
    CL_DownloadLogger().Warn("Setting %s failed", name);
    return false;
}

} // namespace

CurlDownload::CurlDownload(const std::string& url, const DownloadTimeouts& timeouts)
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
    if (!Configure(url, timeouts))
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

bool CurlDownload::Configure(const std::string& url, const DownloadTimeouts& timeouts)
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
        && SetOption(m_easy, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedSeconds, "CURLOPT_LOW_SPEED_TIME")
        && SetOption(m_easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes, "CURLOPT_BUFFERSIZE")
        // Without it every step of the transfer swaps the SIGPIPE handler twice; on Linux
        // libcurl writes to its sockets with MSG_NOSIGNAL, which covers what the handler did.
        && SetOption(m_easy, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
}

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
    if (code != 200) {
        log.Notice("Download failed: returned HTTP %d", static_cast<int>(code));
        m_status = kFailed;
        return;
    }
    m_status = OnComplete();
}

int PakserverCheck::OnData(const char* data, size_t length)
{
    const size_t compared = std::min(length, m_expected.size());
    if (std::memcmp(data, m_expected.data(), compared) != 0)
        return kFailed;
    m_expected.remove_prefix(compared);
    return m_expected.empty() ? kFinished : kRunning;
}

int PakserverCheck::OnComplete()
{
    return m_expected.empty() ? kFinished : kFailed;
}

FileDownload::FileDownload(const std::string& url, FS::File file, const DownloadTimeouts& timeouts)
    : CurlDownload(url, timeouts)
    , m_buffer(std::make_unique<char[]>(kWriteBytes))
    , m_file(std::move(file))
{
    // Before any write, as stdio requires; should it refuse, the stream keeps its own buffer.
    if (m_file)
        (void)std::setvbuf(m_file.GetHandle(), m_buffer.get(), _IOFBF, kWriteBytes);
}

FileDownload::~FileDownload()
{
    // A transfer stopped part way keeps what arrived: the close writes what is buffered.
    std::error_code ignored;
    m_file.Close(ignored);
}

int FileDownload::OnData(const char* data, size_t length)
{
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

int FileDownload::OnComplete()
{
    // The last buffered bytes reach the file only here, and so may their error.
    std::error_code err;
    m_file.Close(err);
    if (err) {
        CL_DownloadLogger().Notice("Error writing to download file: %s", err.message());
        return kFailed;
    }
    return kFinished;
}

} // namespace Client::detail
