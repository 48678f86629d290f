#pragma once
// Quor::Common::HTTPConnection: the system's only HTTP client, one libcurl easy handle for
// requests on paths below one server address: download to a file or to memory (GET, one or three
// attempts, byte progress), existence and size (HEAD), and a JSON post (POST).
//
// Results: a request that fails for any reason (transport error, status outside 200-299 for GET
// and POST, abort by the progress listener or the stop flag, local file not opened...) returns
// E_QUOR_HTTP_CONNECTION_FAILED (0xC1E90004) while no request of this object has completed yet,
// and E_QUOR_HTTP_CONNECTION_LOST (0xC1E90005) afterwards, also after Reconnect; the cause is only
// logged. HEAD requests answered outside 200-299 succeed with exists false. E_FAIL comes only from
// Connect, SetURL, DoesFileExistFromLastHeader and the setters.
// Request paths go into the URL as given, except that every blank becomes "%20".
// Sizes travel as 64-bit values; the 32-bit GetFileSize refuses a size that does not fit.
// Bounds: a transfer slower than Limits::stallBytesPerSecond for the low-speed time is aborted; a
// download whose listener names a maximum size (IGetFileProgressCallback::GetFileMaximumBytes)
// is cut at that size (an announced Content-Length above it fails before the body) and has a
// deadline of Limits::deadlineBaseSeconds plus the time the maximum takes at
// Limits::deadlineBytesPerSecond. A cut download is not retried.
// Threads: one object is used by one thread at a time (no lock); transfers block the calling
// thread and call the progress listener on it. The stop flag (SetStopFlag) and the cancel flag
// (SetCancelFlag) may be raised from any thread: the running transfer then ends at libcurl's next
// progress call (about once a second at the latest, also while nothing arrives), and so do later
// ones while the flag stays raised.
// Answers fetched ahead (Ahead(), shared with every connection made like this one): the first
// attempt of a GetFile, and a FileExists or GetFileSize, of a path held there takes that answer
// (once) instead of asking the server, and goes on exactly as if the server had sent it: the same
// status handling, sink, bound, listener calls, stop and cancel checks, log lines and result; a
// retry after it asks the server. Which answers may be held for a request is MayStandAhead's.
// Ownership: the object owns its handle; the authentication text and both flags are the
// caller's and must outlive the object. Not copyable.
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "remote/CurlEasy.h"
#include "remote/FetchedAhead.h"
#include "remote/HTTPAnswer.h"
#include "remote/IGetFileProgressCallback.h"

namespace Quor::Common {

class HTTPConnection {
public:
    // Progress state of one download: the listener (may be null), the bytes the running attempt
    // had received at the previous progress call, the stop flag of the connection (may be null),
    // the handle asked for the answer's status (null: every byte is a file byte), and the file
    // bytes told to the listener so far over all attempts. The listener hears of each byte of the
    // file once: a retried attempt reports only what goes beyond the best attempt before it, and
    // the body of an answer outside 200-299 (an error page) is reported as 0 bytes.
    struct ProgressTracker {
        IGetFileProgressCallback* callback = nullptr;
        int64_t previous = 0;
        const std::atomic<bool>* stop = nullptr;
        CurlEasy* handle = nullptr;
        int64_t told = 0;
        const signed char* cancel = nullptr;  // read atomically; non-zero aborts like stop
    };

    // What ends a transfer that does not progress.
    struct Limits {
        long stallBytesPerSecond = 1024;     // below this for the low-speed time: aborted
        int64_t deadlineBaseSeconds = 60;    // a bounded download's deadline: this much plus
        int64_t deadlineBytesPerSecond = 1024;  // the time its maximum size takes at this rate
    };

    HTTPConnection(HRESULT& result, const std::string address, unsigned short port, int lowSpeedSeconds,
                   bool https, const char* authentication);
    ~HTTPConnection();
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    HRESULT Connect();
    HRESULT Disconnect();
    HRESULT Reconnect();

    // Building blocks of the requests.
    HRESULT SetAuth(const char* text);
    HRESULT SetJsonPostString(const std::string* body);
    HRESULT SetWriteFile(FILE* file);
    HRESULT SetWriteVector(std::vector<char>* target);
    HRESULT SetWriteString(std::string* target);
    HRESULT SetURL(const std::string& path);
    HRESULT SwitchToGet();
    HRESULT SwitchToHead();
    HRESULT SwitchToPost();
    HRESULT SetProgressTracker(ProgressTracker* tracker);
    HRESULT DoesFileExistFromLastHeader(BOOL& exists, long* status);

    // Requests.
    HRESULT GetFileSize(const std::string& path, BOOL& exists, DWORD& size);
    HRESULT GetFileSize(const std::string& path, BOOL& exists, QWORD& size);
    HRESULT FileExists(const std::string& path, BOOL& exists);
    // Into localPath (created or emptied by every attempt) or, when memory is given, into that
    // vector (emptied by every attempt). `ignored` has no effect. After a not-found answer the
    // file (or vector) is left empty; after another failure it holds what the last attempt wrote,
    // never more than the listener's maximum.
    HRESULT GetFile(const std::string& remotePath, const std::string& localPath,
                    IGetFileProgressCallback* const callback, const bool ignored, const bool retry, bool quiet,
                    std::vector<char>* memory);
    // Whether the body of the last GetFile was confirmed whole: it succeeded and its answer either
    // announced a Content-Length that the received bytes match, or came chunked up to its last
    // chunk. A body that merely ended with its connection is never confirmed.
    bool LastBodyLengthConfirmed() const { return m_LastBodyConfirmed; }
    // The answer's body is appended to response, also when the status counts as a failure.
    HRESULT Post(const std::string& path, const std::string& body, std::string& response, long* status);

    // While *stop is true every transfer of this connection is aborted (null: no flag).
    void SetStopFlag(const std::atomic<bool>* stop) { m_Stop = stop; }
    // The same for a job's cancellation flag, read atomically (null: no flag).
    void SetCancelFlag(const signed char* cancel) { m_Cancel = cancel; }
    // Whether an HTTP status gives the file (200-299).
    static bool IsFileStatus(long status) { return status >= 200 && status <= 299; }
    // Whether an answer received ahead may be held for the request that comes for it (it stands
    // only for that request's first attempt: a GetFile that fails with it makes its other attempts
    // with the server): a GET's whatever its status, a look's (HEAD) only when it settles the look,
    // 200-299, 404 or 410 (a busy or failing server's answer would end the look as "not there").
    static bool MayStandAhead(bool head, const HTTPAnswer& answer);
    // Whether the stop flag or the cancellation flag is raised now.
    bool StopRequested() const;
    // The answers fetched ahead for this connection and those made like it.
    FetchedAhead& Ahead() const { return *m_Ahead; }
    // Replaces the limits; they hold for the next request (also after Reconnect).
    HRESULT SetLimits(const Limits& limits);
    const Limits& GetLimits() const { return m_Limits; }
    // The deadline of a download bounded to maximumBytes, in milliseconds (0: none, unbounded).
    int64_t DeadlineMilliseconds(int64_t maximumBytes) const;

    // The path as it goes into the URL: every blank replaced by "%20", nothing else changed.
    static std::string EscapePath(const std::string& path);

    const std::string& GetBaseURL() const { return m_BaseURL; }

private:
    friend class HTTPTransfers;

    // Where a download's body goes: a file or a vector, never more than `maximum` bytes (negative:
    // no bound). A write that would pass the bound takes nothing and ends the transfer.
    struct BoundedSink {
        FILE* file = nullptr;
        std::vector<char>* memory = nullptr;
        int64_t maximum = -1;
        int64_t written = 0;
        bool overflowed = false;
        // Bytes left of a budget shared with other sinks (null: none): each write takes its bytes
        // from it, and one that would pass it overflows as one past `maximum` does.
        int64_t* shared = nullptr;
    };
    static size_t WriteBounded(char* bytes, size_t size, size_t count, void* target);
    // One GetFile across its attempts. Lives at one address while an attempt runs (libcurl holds
    // pointers to its tracker and sink).
    // A download made ahead of its time (HTTPTransfers::StartProbe) is one such GetFile, of one
    // attempt and without a listener: a GET into a file under its bound and the budget it shares,
    // or a look (HEAD). It logs nothing of its own, is never answered from the answers fetched
    // ahead, and ends with its answer as it came (answer; status 0: none); only an answer makes
    // the connection no longer fresh.
    struct Download {
        std::string remotePath;
        std::string localPath;
        IGetFileProgressCallback* callback = nullptr;
        std::vector<char>* memory = nullptr;
        bool ahead = false;
        bool head = false;  // a look, made ahead only
        int attempts = 1;
        int attempt = 0;  // attempts begun
        ProgressTracker tracker;
        int64_t maximum = -1;       // the listener's maximum, or the bound of a download made ahead
        int64_t* shared = nullptr;  // the budget a download made ahead shares (BoundedSink::shared)
        HRESULT result = E_FAIL;
        BoundedSink sink;
        FILE* file = nullptr;
        bool notFound = false;
        bool replayed = false;  // some attempt took its answer from the answers fetched ahead
        HTTPAnswer answer;      // the last attempt's
    };
    // The steps of GetFile, so that a download can also be performed by a multi handle: Begin
    // logs and bounds the handle; each attempt is BeginAttempt (true: the handle is ready to
    // perform; false: the attempt failed before it and is over), the perform, and EndAttempt with
    // its code; Finish gives GetFile's result.
    void BeginDownload(Download& download, bool quiet);
    bool BeginAttempt(Download& download);
    void EndAttempt(Download& download, int code);
    // Whether the download makes another attempt: after a failed one, unless its body was cut or
    // no attempt is left.
    static bool WantsAttempt(const Download& download);
    HRESULT FinishDownload(Download& download);
    // The attempt just begun, answered from the answers fetched ahead when it is the download's
    // first and one is held for its path: libcurl's code for it as the transfer would have given
    // it. Nothing when the server is to be asked.
    std::optional<int> ReplayAttempt(Download& download);
    // The size limit and deadline of a download bounded to maximum bytes on the handle (negative:
    // neither).
    void ApplyBound(int64_t maximum);
    // What the attempt that ended with code received (the answer it replayed, or the handle's).
    HTTPAnswer AttemptAnswer(const Download& download, int code);
    // Whether the body just received is confirmed whole: it came chunked to its last chunk, or its
    // bytes match the announced length.
    bool BodyConfirmed(int64_t announced);
    // A connection to the same server with the same settings, limits and flags.
    std::unique_ptr<HTTPConnection> MakeSibling(HRESULT& result) const;

    HRESULT SetWriteTarget(const char* tag, CurlWriteFunction write, void* target);
    // Performs the prepared request; a raised stop flag aborts it (no progress listener).
    int PerformWatchingStop();
    // HEAD of path: S_OK with exists as DoesFileExistFromLastHeader has it, or E_FAIL (logged
    // under tag; exists FALSE when the request failed).
    HRESULT HeadRequest(const char* tag, const std::string& path, BOOL& exists);
    // The answer to a performed GET or POST (code: the transfer's result): S_OK for a status of
    // 200-299, else E_FAIL (logged under tag), with *notFound set when another status came back.
    HRESULT CheckAnswer(const char* tag, int code, long* status, bool* notFound);
    // What a request returns: a failure becomes the connection's code (ConnectionCode), a success
    // S_OK; after either the connection is no longer fresh.
    HRESULT RequestResult(const char* tag, const std::string& path, HRESULT result);
    HRESULT ConnectionCode(const char* tag, const std::string& path);
    // The last answer's status and length: the replayed one after an answer fetched ahead, else
    // the handle's. libcurl's code.
    int AnswerStatus(long& status);
    int AnswerLength(int64_t& length);

    std::string m_Address;
    std::string m_BaseURL;
    unsigned short m_Port;
    int m_LowSpeedSeconds;
    CurlEasy m_Handle;
    bool m_Fresh = true;
    bool m_Https;
    const char* m_Authentication;
    const std::atomic<bool>* m_Stop = nullptr;
    bool m_LastBodyConfirmed = false;
    const signed char* m_Cancel = nullptr;
    Limits m_Limits;
    std::shared_ptr<FetchedAhead> m_Ahead = std::make_shared<FetchedAhead>();
    // What the last request took from the answers fetched ahead; cleared when a request begins.
    std::optional<HTTPAnswer> m_Replayed;
};

}  // namespace Quor::Common
