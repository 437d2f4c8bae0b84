#pragma once

// The two HTTP transfers of a download: the package server's marker file, compared as it
// arrives, and the package, written to its temporary file. Each runs in a libcurl multi
// handle of its own and advances only when asked; main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "engine/client/downloads/WebDownload.h"
#include "engine/filesystem/File.h"

namespace Client::detail {

enum DownloadStatus : int { kRunning = 0, kFinished = 1, kFailed = 2 };

class CurlDownload {
public:
    CurlDownload(const std::string& url, const DownloadTimeouts& timeouts);
    virtual ~CurlDownload();
    CurlDownload(const CurlDownload&) = delete;
    CurlDownload& operator=(const CurlDownload&) = delete;

    // One non-blocking step; a no-op once the transfer has ended.
    void Advance();
    [[nodiscard]] int Status() const { return m_status; }

    // The status after these bytes; libcurl hands them over inside Advance.
    virtual int OnData(const char* data, size_t length) = 0;
    // The status of a transfer that ended with HTTP 200.
    virtual int OnComplete() { return kFinished; }

private:
    static size_t WriteCallback(char* data, size_t size, size_t count, void* object);
    bool Configure(const std::string& url, const DownloadTimeouts& timeouts);

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::string m_userAgent;
    std::string m_referer;
    int m_status = kFailed;
};

// The package server's consent: its marker file must start with the marker text.
class PakserverCheck final : public CurlDownload {
public:
    PakserverCheck(const std::string& url, std::string_view expected, const DownloadTimeouts& timeouts)
        : CurlDownload(url, timeouts)
        , m_expected(expected)
    {
    }
    int OnData(const char* data, size_t length) override;
    // An empty or short answer, which any web server gives, is no consent.
    int OnComplete() override;

private:
    std::string_view m_expected;
};

// libcurl hands the body over in pieces of at most 16 KiB, each of which would cost the file
// system a write call or two with stdio's usual buffer: the stream gets a mebibyte instead.
class FileDownload final : public CurlDownload {
public:
    FileDownload(const std::string& url, FS::File file, const DownloadTimeouts& timeouts);
    ~FileDownload() override;
    // Counts the bytes against the announced size, then writes them.
    int OnData(const char* data, size_t length) override;
    // Writes what is gathered and closes the file: the transfer is finished once all of it
    // is on its way to the disk.
    int OnComplete() override;

private:
    // The stream's buffer: it must outlive the stream, so it comes first.
    std::unique_ptr<char[]> m_buffer;
    FS::File m_file;
};

} // namespace Client::detail
