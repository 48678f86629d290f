/*
 * Drives one libcurl easy handle against a single content server for HEAD checks, bounded GETs to
 * a file or buffer, and JSON POSTs, logging each failure under the tag of the method that hit it.
 * Each request points the shared handle at a method, URL and write target, performs, reads status
 * and length back and then undoes its settings, so calls on one connection must not overlap.
 * GetFile runs a Download through BeginDownload, then for each attempt BeginAttempt, ReplayAttempt
 * or a live Perform, and EndAttempt, and finally FinishDownload. Answers fetched ahead in m_Ahead
 * can stand in for a first attempt; m_Replayed then feeds status and length to the same readers
 * the live handle would. m_Fresh picks between a failed and a lost connection code, and m_Stop and
 * m_Cancel abort transfers through the progress callback.
 */
#include "remote/HTTPConnection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/CRT.h"
#include "common/ErrorCodes.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/ReleaseManifest.h"
#include "foundation/OsContext.h"

namespace Quor::Common {

namespace {

// Each tag spells the full signature of the method it logs for; the macro only joins the common
// prefix and is undefined after the table.
#define QUOR_HTTP "Quor::Common::HTTPConnection::"
const char* const TAG_CONSTRUCTOR =
    QUOR_HTTP "HTTPConnection(HRESULT &, const std::string, unsigned short, int, bool, const char *)";
const char* const TAG_CONNECT = "HRESULT " QUOR_HTTP "Connect()";
const char* const TAG_DISCONNECT = "HRESULT " QUOR_HTTP "Disconnect()";
const char* const TAG_RECONNECT = "HRESULT " QUOR_HTTP "Reconnect()";
const char* const TAG_SET_AUTH = "HRESULT " QUOR_HTTP "SetAuth(const char *)";
const char* const TAG_SET_JSON = "HRESULT " QUOR_HTTP "SetJsonPostString(const std::string *)";
const char* const TAG_SET_WRITE_FILE = "HRESULT " QUOR_HTTP "SetWriteFile(FILE *)";
const char* const TAG_SET_WRITE_VECTOR = "HRESULT " QUOR_HTTP "SetWriteVector(std::vector<char> *)";
const char* const TAG_SET_WRITE_STRING = "HRESULT " QUOR_HTTP "SetWriteString(std::string *)";
const char* const TAG_SET_URL = "HRESULT " QUOR_HTTP "SetURL(const std::string &)";
const char* const TAG_TO_GET = "HRESULT " QUOR_HTTP "SwitchToGet()";
const char* const TAG_TO_HEAD = "HRESULT " QUOR_HTTP "SwitchToHead()";
const char* const TAG_TO_POST = "HRESULT " QUOR_HTTP "SwitchToPost()";
const char* const TAG_SET_TRACKER = "HRESULT " QUOR_HTTP "SetProgressTracker(Quor::Common::ProgressTracker *)";
const char* const TAG_EXISTS_FROM_HEADER = "HRESULT " QUOR_HTTP "DoesFileExistFromLastHeader(BOOL &, long *)";
const char* const TAG_GET_FILE_SIZE = "HRESULT " QUOR_HTTP "GetFileSize(const std::string &, BOOL &, DWORD &)";
const char* const TAG_FILE_EXISTS = "HRESULT " QUOR_HTTP "FileExists(const std::string &, BOOL &)";
const char* const TAG_GET_FILE =
    "HRESULT " QUOR_HTTP "GetFile(const std::string &, const std::string &, "
    "Quor::Common::IGetFileProgressCallback *const, const bool, const bool, bool, std::vector<char> *)";
const char* const TAG_POST = "HRESULT " QUOR_HTTP "Post(const std::string &, const std::string &, std::string &, long *)";
const char* const TAG_PROGRESS =
    "int Quor::Common::<anonymous namespace>::ProgressCallback(void *, double, double, double, double)";
#undef QUOR_HTTP

// The one header of every JSON post, built once per process.
const CurlHeaderList& JsonHeaderList() {
    // A function-local static, built on first use and kept for the process, so the pointer
    // SetJsonPostString gives the handle stays valid across every post.
    static const CurlHeaderList list = [] {
        CurlHeaderList made;
        made.Append("Content-Type: text/json");
        return made;
    }();
    return list;
}
// Calling it during static initialization builds the list before any request is made.
const CurlHeaderList& g_jsonHeaderAtStart = JsonHeaderList();

// Whether the answer being received carries the file (a status in 200-299), not an error page.
bool IsFileBody(CurlEasy* handle) {
    // With no handle to ask, as when ReplayAttempt clears tracker.handle for a body already known
    // to be 200-299, every byte counts as a file byte; a failed status query counts none.
    if (!handle) return true;
    long status = 0;
    return handle->GetResponseCode(status) == 0 && HTTPConnection::IsFileStatus(status);
}

// Progress function of the handle: a nonzero return makes libcurl abort the transfer, which is how
// stop, cancel and a failing listener end a download.
int ProgressCallback(void* data, int64_t /*downloadTotal*/, int64_t downloadNow, int64_t /*uploadTotal*/,
                     int64_t /*uploadNow*/) {
    auto* tracker = static_cast<HTTPConnection::ProgressTracker*>(data);
    if (!tracker) return 0;
    // Stop and cancel are checked before the listener, so PerformWatchingStop's tracker, which has
    // no callback, can still abort a HEAD or a POST.
    if (tracker->stop && tracker->stop->load()) return 1;
    if (IsCancelRequested(tracker->cancel)) return 1;
    if (!tracker->callback) return 0;
    // downloadNow counts from zero in each attempt, and BeginAttempt resets previous to 0 to
    // match.
    const int64_t delta = downloadNow - tracker->previous;
    tracker->previous = downloadNow;
    if (delta < 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_PROGRESS, "HTTPConnection negative number in ProgressCallback %f",
                     static_cast<double>(static_cast<float>(delta)));
        return 0;
    }
    // Bytes an earlier attempt already reported, and error pages, are not told again; the
    // listener is still called, so that it can stop the transfer.
    int64_t fresh = 0;
    // told is never reset between attempts, so a retry reports only bytes beyond the furthest
    // point any attempt reached: after attempt 1 stopped at 500 bytes, attempt 2 reports 0 at 300
    // and 200 at 700.
    if (downloadNow > tracker->told && IsFileBody(tracker->handle)) {
        fresh = downloadNow - tracker->told;
        tracker->told = downloadNow;
    }
    return FAILED(tracker->callback->GetFileProgressCallback(static_cast<SIZE_T>(fresh))) ? 1 : 0;
}

}  // namespace

// Write function for GET bodies: it returns n to accept a chunk and 0 to refuse it, and libcurl
// ends the transfer with a write error when it gets back fewer bytes than it passed.
size_t HTTPConnection::WriteBounded(char* bytes, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BoundedSink*>(target);
    if (!sink) return 0;
    const size_t n = size * count;
    if (n == 0) return 0;
    // maximum -1 is unbounded; otherwise the chunk must fit in what is left. With maximum 1000 and
    // written 900, a chunk of 200 exceeds the 100 left and is refused whole; with maximum 0 the
    // first byte is refused.
    const bool pastMaximum =
        sink->maximum >= 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(sink->maximum - sink->written);
    // shared is a budget several sinks draw down; a chunk larger than what remains of it is
    // refused too. Either refusal sets overflowed, which AttemptAnswer turns into cut.
    if (pastMaximum || (sink->shared && static_cast<int64_t>(n) > *sink->shared)) {
        sink->overflowed = true;
        return 0;
    }
    if (sink->file) {
        // A short write refuses the chunk without setting overflowed, so it ends as a plain failed
        // attempt, not a cut one.
        if (Vorn::Os().files.FWrite(bytes, 1, n, sink->file) != n) return 0;
    } else if (sink->memory) {
        sink->memory->insert(sink->memory->end(), bytes, bytes + n);
    } else {
        return 0;
    }
    // The counters move only after the bytes landed, so written and the shared budget match what
    // the target holds.
    sink->written += static_cast<int64_t>(n);
    if (sink->shared) *sink->shared -= static_cast<int64_t>(n);
    return n;
}

namespace {

// Unbounded append used for POST answers and SetWriteVector; the container grows by every chunk.
template <typename Container>
size_t AppendCallback(char* bytes, size_t size, size_t count, void* target) {
    if (!target) return 0;
    const size_t n = size * count;
    if (n == 0) return 0;
    auto* container = static_cast<Container*>(target);
    container->insert(container->end(), bytes, bytes + n);
    return n;
}

size_t WriteVectorCallback(char* bytes, size_t size, size_t count, void* target) {
    return AppendCallback<std::vector<char>>(bytes, size, count, target);
}

size_t WriteStringCallback(char* bytes, size_t size, size_t count, void* target) {
    return AppendCallback<std::string>(bytes, size, count, target);
}

// Empties (or creates) a file.
bool TruncateFile(const std::string& path) {
    FILE* file = nullptr;
    if (CRT::fopen_s(&file, path.c_str(), "wb") != 0 || !file) return false;
    return std::fclose(file) == 0;
}

}  // namespace

// Builds the base URL from scheme and address only, the port going to the handle in Connect, and
// reports Connect's result through result; the object exists even when connecting failed.
HTTPConnection::HTTPConnection(HRESULT& result, const std::string address, unsigned short port,
                               int lowSpeedSeconds, bool https, const char* authentication)
    : m_Address(address),
      m_BaseURL((https ? "https://" : "http://") + address),
      m_Port(port),
      m_LowSpeedSeconds(lowSpeedSeconds),
      m_Https(https),
      m_Authentication(authentication) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_CONSTRUCTOR, "(%s)", m_BaseURL.c_str());
    result = Connect();
    if (FAILED(result))
        QUOR_LOG_TAG(Log::ERROR, TAG_CONSTRUCTOR, "HTTPConnection failed to connect to server at address \"%s\"",
                     address.c_str());
}

HTTPConnection::~HTTPConnection() { Disconnect(); }

HRESULT HTTPConnection::Connect() {
    QUOR_LOG_TAG(Log::DEBUG, TAG_CONNECT, "(%s)", m_BaseURL.c_str());
    // Connect doubles as a reset: an existing handle is dropped, so options set by earlier
    // requests do not carry over.
    if (m_Handle.valid()) {
        QUOR_LOG_TAG(Log::DEBUG, TAG_DISCONNECT, "()");
        m_Handle.Reset();
    }
    if (!m_Handle.Init()) {
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "init failed");
        return E_FAIL;
    }
    // Progress must be on for ProgressCallback to run. Option failures here are only logged;
    // Connect fails only when init, the port or the header option fails.
    if (m_Handle.SetLong(CurlOption::NoProgress, 0) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to turn on progress");
    if (m_Handle.SetProgressFunction(&ProgressCallback) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to set progress callback");
    // libcurl aborts a transfer that stays below stallBytesPerSecond for m_LowSpeedSeconds; the
    // rate used is the one in m_Limits at this moment, and SetLimits updates it later.
    if (m_Handle.SetLong(CurlOption::LowSpeedLimit, m_Limits.stallBytesPerSecond) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to set low speed limit");
    if (m_Handle.SetLong(CurlOption::LowSpeedTime, m_LowSpeedSeconds) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to set low speed time");
    if (m_Https) {
        if (m_Handle.SetLong(CurlOption::SslVerifyHost, 2) != 0)
            QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to set verify host");
        if (m_Handle.SetLong(CurlOption::SslVerifyPeer, 1) != 0)
            QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to set verify peer");
        // The CA bundle is named by a relative path, so it is looked up from the process's working
        // directory.
        if (m_Handle.SetText(CurlOption::CaInfo, "cacert.pem") != 0)
            QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to enable cert info");
    }
    if (m_Authentication && m_Handle.SetText(CurlOption::UserPwd, m_Authentication) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_AUTH, "failed to set auth string");
    // No tracker until a request installs one; the progress function then sees null and returns 0.
    if (m_Handle.SetPointer(CurlOption::ProgressData, nullptr) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_TRACKER, "failed to set progress callback");
    // Port 80 leaves the handle at its default port for the scheme.
    if (m_Port != 80 && m_Handle.SetLong(CurlOption::Port, m_Port) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "set port failed");
        return E_FAIL;
    }
    // Headers stay out of the write target, so a body sink receives only body bytes.
    if (m_Handle.SetLong(CurlOption::Header, 0) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "set no header failed");
        return E_FAIL;
    }
    return S_OK;
}

// Stores the limits for deadlines and later Connects; only the stall rate reaches the handle now,
// and only when the handle is valid.
HRESULT HTTPConnection::SetLimits(const Limits& limits) {
    m_Limits = limits;
    if (m_Handle.valid() && m_Handle.SetLong(CurlOption::LowSpeedLimit, m_Limits.stallBytesPerSecond) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_CONNECT, "failed to set low speed limit");
        return E_FAIL;
    }
    return S_OK;
}

// Milliseconds for TimeoutMs, 0 (no timeout) when the size is unbounded or no rate is set. With
// base 30 s, rate 100000 B/s and 1000000 bytes: 1000000/100000 + 1 = 11, so 41 s and 41000 ms. The
// 2^40-second cap keeps the product within 64 bits.
int64_t HTTPConnection::DeadlineMilliseconds(int64_t maximumBytes) const {
    if (maximumBytes < 0 || m_Limits.deadlineBytesPerSecond <= 0) return 0;
    const int64_t base = std::max<int64_t>(m_Limits.deadlineBaseSeconds, 0);
    // Whole seconds for the size, rounded up; no overflow for any 64-bit size.
    const int64_t forSize = maximumBytes / m_Limits.deadlineBytesPerSecond + 1;
    const int64_t seconds = std::min<int64_t>(base + forSize, INT64_C(1) << 40);
    return seconds * 1000;
}

// The handle is invalid afterwards until Connect gives it a new one.
HRESULT HTTPConnection::Disconnect() {
    QUOR_LOG_TAG(Log::DEBUG, TAG_DISCONNECT, "()");
    m_Handle.Reset();
    return S_OK;
}

// Options set per request are lost with the old handle; Connect applies only the connection-wide
// ones.
HRESULT HTTPConnection::Reconnect() {
    QUOR_LOG_TAG(Log::DEBUG, TAG_RECONNECT, "Reconnect -- attempting Disconnect");
    Disconnect();
    QUOR_LOG_TAG(Log::DEBUG, TAG_RECONNECT, "Reconnect -- attempting new Connection");
    const HRESULT result = Connect();
    if (FAILED(result))
        QUOR_LOG_TAG(Log::ERROR, TAG_RECONNECT, "Connection attempt failed");
    else
        QUOR_LOG_TAG(Log::DEBUG, TAG_RECONNECT, "Successfully reconnected.");
    return result;
}

HRESULT HTTPConnection::SetAuth(const char* text) {
    if (m_Handle.SetText(CurlOption::UserPwd, text) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_AUTH, "failed to set auth string");
        return E_FAIL;
    }
    return S_OK;
}

// Points the handle at the caller's bytes with an explicit size, so body must stay alive and
// unchanged until the perform ends; Post clears it right after. Null undoes all three settings,
// size -1 letting libcurl measure a post string itself again.
HRESULT HTTPConnection::SetJsonPostString(const std::string* body) {
    if (body) {
        if (m_Handle.SetPointer(CurlOption::PostFields, const_cast<char*>(body->data())) != 0) {
            QUOR_LOG_TAG(Log::ERROR, TAG_SET_JSON, "failed to set post string");
            return E_FAIL;
        }
        if (m_Handle.SetOffset(CurlOption::PostFieldSize, static_cast<int64_t>(body->size())) != 0)
            QUOR_LOG_TAG(Log::ERROR, TAG_SET_JSON, "failed to set post size");
        // The header list is the process-wide one, so the handle never points at a freed list.
        if (m_Handle.SetHeaderList(&JsonHeaderList()) != 0)
            QUOR_LOG_TAG(Log::ERROR, TAG_SET_JSON, "failed to set header");
        return S_OK;
    }
    if (m_Handle.SetPointer(CurlOption::PostFields, nullptr) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_JSON, "failed to clear post string");
    if (m_Handle.SetOffset(CurlOption::PostFieldSize, -1) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_JSON, "failed to clear post size");
    if (m_Handle.SetHeaderList(nullptr) != 0)
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_JSON, "failed to clear header");
    return S_OK;
}

// Sets only the write data; with no write function set, libcurl writes into it as a FILE*.
HRESULT HTTPConnection::SetWriteFile(FILE* file) {
    if (m_Handle.SetPointer(CurlOption::WriteData, file) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_WRITE_FILE, "failed to set write file");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT HTTPConnection::SetWriteVector(std::vector<char>* target) {
    return SetWriteTarget(TAG_SET_WRITE_VECTOR, &WriteVectorCallback, target);
}

HRESULT HTTPConnection::SetWriteString(std::string* target) {
    return SetWriteTarget(TAG_SET_WRITE_STRING, &WriteStringCallback, target);
}

// A null target clears the write function and leaves the write data as it was; EndAttempt clears
// that with SetWriteFile(nullptr).
HRESULT HTTPConnection::SetWriteTarget(const char* tag, CurlWriteFunction write, void* target) {
    if (m_Handle.SetWriteFunction(target ? write : nullptr) != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "failed to set write callback");
        return E_FAIL;
    }
    if (target && m_Handle.SetPointer(CurlOption::WriteData, target) != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "failed to set write vector");
        return E_FAIL;
    }
    return S_OK;
}

// Only spaces are escaped: "a b/c d.bin" becomes "a%20b/c%20d.bin", and every other byte passes as
// is.
std::string HTTPConnection::EscapePath(const std::string& path) {
    std::string escaped;
    escaped.reserve(path.size());
    for (char c : path) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return escaped;
}

HRESULT HTTPConnection::SetURL(const std::string& path) {
    const std::string url = m_BaseURL + EscapePath(path);
    if (m_Handle.SetText(CurlOption::Url, url.c_str()) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_URL, "Failed to set URL to %s", url.c_str());
        return E_FAIL;
    }
    return S_OK;
}

namespace {

// Sets the option that picks a request's method; a refusal is logged under tag.
HRESULT SwitchMethod(CurlEasy& handle, CurlOption option, const char* tag, const char* failure) {
    if (handle.SetLong(option, 1) != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "%s", failure);
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace

HRESULT HTTPConnection::SwitchToGet() {
    return SwitchMethod(m_Handle, CurlOption::HttpGet, TAG_TO_GET, "Failed to change to get mode");
}

// HEAD sets NoBody; a later SwitchToGet sets HttpGet, which libcurl takes as a GET with a body
// again.
HRESULT HTTPConnection::SwitchToHead() {
    return SwitchMethod(m_Handle, CurlOption::NoBody, TAG_TO_HEAD, "Failed to change to header mode");
}

HRESULT HTTPConnection::SwitchToPost() {
    return SwitchMethod(m_Handle, CurlOption::Post, TAG_TO_POST, "Failed to change to post mode");
}

HRESULT HTTPConnection::SetProgressTracker(ProgressTracker* tracker) {
    if (m_Handle.SetPointer(CurlOption::ProgressData, tracker) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG_SET_TRACKER, "failed to set progress callback");
        return E_FAIL;
    }
    return S_OK;
}

// Reads the status of the last answer, live or replayed. A failed read returns E_FAIL with status
// 0; any 200-299 status means the file exists, and every other status is S_OK with exists FALSE.
HRESULT HTTPConnection::DoesFileExistFromLastHeader(BOOL& exists, long* status) {
    exists = FALSE;
    long code = 404;
    if (AnswerStatus(code) != 0) {
        exists = FALSE;
        if (status) *status = 0;
        QUOR_LOG_TAG(Log::ERROR, TAG_EXISTS_FROM_HEADER, "get response code failed");
        return E_FAIL;
    }
    if (status) *status = code;
    exists = IsFileStatus(code) ? TRUE : FALSE;
    if (exists)
        QUOR_LOG_TAG(Log::VERBOSE, TAG_EXISTS_FROM_HEADER, "HTTP Query returned status %d. File exists.",
                     static_cast<int>(code));
    else
        QUOR_LOG_TAG(Log::VERBOSE, TAG_EXISTS_FROM_HEADER, "HTTP Query returned status %d. File does not exist.",
                     static_cast<int>(code));
    return S_OK;
}

// The first failure while m_Fresh is set reads as a connection that never worked; once any request
// has finished, a failure reads as a lost connection. Either way m_Fresh is cleared.
HRESULT HTTPConnection::ConnectionCode(const char* tag, const std::string& path) {
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed on %s", path.c_str());
    const HRESULT code = m_Fresh ? E_QUOR_HTTP_CONNECTION_FAILED : E_QUOR_HTTP_CONNECTION_LOST;
    m_Fresh = false;
    return code;
}

// Every finished request clears m_Fresh, whether it succeeded or not.
HRESULT HTTPConnection::RequestResult(const char* tag, const std::string& path, HRESULT result) {
    if (FAILED(result)) return ConnectionCode(tag, path);
    m_Fresh = false;
    return S_OK;
}

bool HTTPConnection::StopRequested() const {
    return (m_Stop && m_Stop->load()) || IsCancelRequested(m_Cancel);
}

// A replayed answer takes the place of the handle for status and length, so the readers need not
// know whether the server was asked.
int HTTPConnection::AnswerStatus(long& status) {
    if (!m_Replayed) return m_Handle.GetResponseCode(status);
    status = m_Replayed->status;
    return 0;
}

int HTTPConnection::AnswerLength(int64_t& length) {
    if (!m_Replayed) return m_Handle.GetContentLength(length);
    length = m_Replayed->length;
    return 0;
}

// The tracker lives on this stack frame and is removed before return; with no stop or cancel
// source none is installed, and nothing can abort the perform early.
int HTTPConnection::PerformWatchingStop() {
    ProgressTracker tracker{nullptr, 0, m_Stop, nullptr, 0, m_Cancel};
    const bool watched = m_Stop || m_Cancel;
    if (watched) SetProgressTracker(&tracker);
    const int code = m_Handle.Perform();
    if (watched) SetProgressTracker(nullptr);
    return code;
}

// Shared by FileExists and GetFileSize; m_Ahead is used unchecked, so it must be set. A taken HEAD
// answer is consumed and stands for the server's, a stop still turning it into an aborted perform.
// A transport failure returns E_FAIL, a non-2xx status S_OK with exists FALSE.
HRESULT HTTPConnection::HeadRequest(const char* tag, const std::string& path, BOOL& exists) {
    m_Replayed.reset();
    if (FAILED(SwitchToHead())) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to switch to header mode");
        return E_FAIL;
    }
    if (FAILED(SetURL(path))) {
        QUOR_LOG_TAG(Log::ERROR, tag, "SetURL failed");
        return E_FAIL;
    }
    int code = 0;
    if (std::optional<HTTPAnswer> answer = m_Ahead->Take(FetchedAhead::Method::Head, path)) {
        m_Replayed = std::move(answer);
        if (StopRequested()) code = CurlEasy::AbortedByCallbackCode();
    } else {
        code = PerformWatchingStop();
    }
    if (code != 0) {
        exists = FALSE;
        QUOR_LOG_TAG(Log::ERROR, tag, "perform request failed");
        return E_FAIL;
    }
    return DoesFileExistFromLastHeader(exists, nullptr);
}

// A perform failure is E_FAIL without touching notFound; a status outside 200-299, a 500 as much
// as a 404, is E_FAIL with notFound set, which makes EndAttempt empty the output.
HRESULT HTTPConnection::CheckAnswer(const char* tag, int code, long* status, bool* notFound) {
    if (code != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "perform request failed with code %d", code);
        return E_FAIL;
    }
    BOOL exists = FALSE;
    HRESULT result = DoesFileExistFromLastHeader(exists, status);
    if (FAILED(result)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "checking if file exists failed");
    } else if (!exists) {
        QUOR_LOG_TAG(Log::DEBUG, tag, "File not found");
        result = E_FAIL;
        if (notFound) *notFound = true;
    }
    return result;
}

// A missing file is success with exists FALSE; only a failed request becomes a connection error
// code.
HRESULT HTTPConnection::FileExists(const std::string& path, BOOL& exists) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_FILE_EXISTS, "(\"%s\")", path.c_str());
    return RequestResult(TAG_FILE_EXISTS, path, HeadRequest(TAG_FILE_EXISTS, path, exists));
}

// A missing file is S_OK with size 0; an absent announced length (-1) or a length of 0 gives size
// 0 with exists TRUE.
HRESULT HTTPConnection::GetFileSize(const std::string& path, BOOL& exists, QWORD& size) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_GET_FILE_SIZE, "(\"%s\")", path.c_str());
    if (FAILED(HeadRequest(TAG_GET_FILE_SIZE, path, exists))) {
        size = 0;
        return ConnectionCode(TAG_GET_FILE_SIZE, path);
    }
    if (!exists) {
        size = 0;
        m_Fresh = false;
        return S_OK;
    }
    int64_t length = -1;
    if (AnswerLength(length) != 0) {
        exists = FALSE;
        size = 0;
        QUOR_LOG_TAG(Log::ERROR, TAG_GET_FILE_SIZE, "get content length failed");
        return ConnectionCode(TAG_GET_FILE_SIZE, path);
    }
    // The whole 64-bit length: a file above 4 GiB keeps its size.
    size = length > 0 ? static_cast<QWORD>(length) : 0;
    exists = TRUE;
    QUOR_LOG_TAG(Log::DEBUG, TAG_GET_FILE_SIZE, "file size: %llu", static_cast<unsigned long long>(size));
    m_Fresh = false;
    return S_OK;
}

// Narrow form over the 64-bit one; that call's failures pass through unchanged.
HRESULT HTTPConnection::GetFileSize(const std::string& path, BOOL& exists, DWORD& size) {
    QWORD wide = 0;
    const HRESULT result = GetFileSize(path, exists, wide);
    if (FAILED(result)) {
        size = 0;
        return result;
    }
    if (wide > 0xFFFFFFFFull) {
        // A 32-bit size cannot hold it: refused rather than cut to its low 32 bits.
        size = 0;
        QUOR_LOG_TAG(Log::ERROR, TAG_GET_FILE_SIZE, "file size %llu of %s does not fit in 32 bits",
                     static_cast<unsigned long long>(wide), path.c_str());
        return E_FAIL;
    }
    size = static_cast<DWORD>(wide);
    return S_OK;
}

// Opens a second connection to the same server with the same options and limits, taking over
// m_Stop, m_Cancel and m_Ahead, so a stop reaches both and both draw on the same answers fetched
// ahead. The sibling is returned even when result holds a failure, and SetLimits runs only after a
// successful connect.
std::unique_ptr<HTTPConnection> HTTPConnection::MakeSibling(HRESULT& result) const {
    auto sibling = std::make_unique<HTTPConnection>(result, m_Address, m_Port, m_LowSpeedSeconds, m_Https,
                                                    m_Authentication);
    if (SUCCEEDED(result)) result = sibling->SetLimits(m_Limits);
    sibling->m_Stop = m_Stop;
    sibling->m_Cancel = m_Cancel;
    sibling->m_Ahead = m_Ahead;
    return sibling;
}

void HTTPConnection::ApplyBound(int64_t maximum) {
    // libcurl refuses an announced length above the bound before the body (0 means no bound there;
    // the sink still holds an empty file to nothing).
    m_Handle.SetOffset(CurlOption::MaxFileSize, maximum > 0 ? maximum : 0);
    // The deadline grows with the bound; -1 clears both settings, which FinishDownload does so the
    // next request runs unbounded. Failures of both options are ignored.
    m_Handle.SetLong(CurlOption::TimeoutMs, static_cast<long>(DeadlineMilliseconds(maximum)));
}

// A chunked body counts as whole once the transfer ended without error; otherwise the bytes
// received must equal the announced length, 1000 of 1000 confirming and a missing length (-1)
// never.
bool HTTPConnection::BodyConfirmed(int64_t announced) {
    int64_t received = -1;
    return m_Handle.ResponseWasChunked() ||
           (announced >= 0 && m_Handle.GetDownloadedBytes(received) == 0 && received == announced);
}

// GetFile's own log lines; a download made ahead writes none.
#define QUOR_DOWNLOAD_LOG(download, level, ...)                                \
    do {                                                                       \
        if (!(download).ahead) QUOR_LOG_TAG(level, TAG_GET_FILE, __VA_ARGS__); \
    } while (0)

// Runs once per GetFile: clears m_LastBodyConfirmed, takes the bound from the listener when there
// is one and arms the handle's size limit and deadline for all attempts; a HEAD download is never
// bounded.
void HTTPConnection::BeginDownload(Download& download, bool quiet) {
    m_LastBodyConfirmed = false;
    QUOR_DOWNLOAD_LOG(download, quiet ? Log::VERBOSE : Log::DEBUG, "(\"%s\", \"%s\", %s, 0x%08lx)",
                      download.remotePath.c_str(), download.localPath.c_str(),
                      download.attempts > 1 ? "RETRY" : "NO_RETRY",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(download.callback)));
    // One tracker for all attempts: each attempt counts its bytes from zero, the listener hears
    // only of file bytes that no earlier attempt reported.
    download.tracker = ProgressTracker{download.callback, 0, m_Stop, &m_Handle, 0, m_Cancel};
    if (download.callback) download.maximum = download.callback->GetFileMaximumBytes();
    ApplyBound(download.head ? -1 : download.maximum);
}

// Prepares one attempt and counts it even when setup fails; GetFile then goes on to the next
// attempt, so a failed open uses up one of the three retries. State left by the previous attempt
// is reset so each attempt is judged on its own.
bool HTTPConnection::BeginAttempt(Download& download) {
    if (download.attempt > 0)
        QUOR_DOWNLOAD_LOG(download, Log::ERROR, "Retrying after failed attempt %d", download.attempt);
    ++download.attempt;
    m_Replayed.reset();
    download.result = E_FAIL;
    download.answer = HTTPAnswer{};
    download.tracker.previous = 0;
    download.notFound = false;
    SetProgressTracker(&download.tracker);

    download.sink = BoundedSink{};
    download.sink.maximum = download.maximum;
    download.sink.shared = download.shared;
    download.file = nullptr;
    if (download.head) {
        if (SUCCEEDED(SwitchToHead()) && SUCCEEDED(SetURL(download.remotePath))) return true;
    } else if (FAILED(SwitchToGet())) {
        QUOR_DOWNLOAD_LOG(download, Log::ERROR, "Failed to switch to get mode");
    } else if (FAILED(SetURL(download.remotePath))) {
        QUOR_DOWNLOAD_LOG(download, Log::ERROR, "SetURL failed");
    } else if (!download.memory &&
               (CRT::fopen_s(&download.file, download.localPath.c_str(), "wb") != 0 || !download.file)) {
        // Nulled so no later step closes a file that did not open.
        download.file = nullptr;
        QUOR_DOWNLOAD_LOG(download, Log::ERROR, "Failed to open %s", download.localPath.c_str());
    } else {
        // Every attempt starts from an empty buffer, as a file attempt starts from an empty file.
        if (download.memory) download.memory->clear();
        download.sink.file = download.file;
        download.sink.memory = download.memory;
        // File and memory targets both go through WriteBounded with the sink, so the bound, the
        // shared budget and the byte count apply alike.
        if (SUCCEEDED(SetWriteTarget(download.memory ? TAG_SET_WRITE_VECTOR : TAG_SET_WRITE_FILE,
                                     &WriteBounded, &download.sink)))
            return true;
        // Undone on failure: the write function is cleared and the file closed, so no target
        // outlives this attempt.
        SetWriteTarget(TAG_SET_WRITE_FILE, nullptr, nullptr);
        if (download.file && std::fclose(download.file) != 0)
            QUOR_DOWNLOAD_LOG(download, Log::ERROR, "Failed to close %s", download.localPath.c_str());
        download.file = nullptr;
    }
    // The attempt will not run, so the download's tracker is taken off the handle.
    SetProgressTracker(nullptr);
    return false;
}

// A failed perform or a refused chunk leaves status 0, so such an answer never reads as the
// server's; cut covers both the sink's refusal and libcurl's refusal of an announced length above
// MaxFileSize. A replay copies the stored status, length and confirmation, since the handle did
// not perform this attempt.
HTTPAnswer HTTPConnection::AttemptAnswer(const Download& download, int code) {
    HTTPAnswer answer;
    answer.cut = download.sink.overflowed || code == CurlEasy::FileTooLargeCode();
    answer.bodyBytes = download.sink.written;
    if (code != 0 || download.sink.overflowed) return answer;
    if (m_Replayed) {
        answer.status = m_Replayed->status;
        answer.length = m_Replayed->length;
        answer.confirmed = m_Replayed->confirmed;
        return answer;
    }
    long status = 0;
    if (m_Handle.GetResponseCode(status) != 0) return answer;
    answer.status = status;
    if (m_Handle.GetContentLength(answer.length) != 0) answer.length = -1;
    answer.confirmed = !download.head && IsFileStatus(status) && BodyConfirmed(answer.length);
    return answer;
}

// Order matters: the write target is cleared first, so the handle keeps no pointer to the sink or
// file past this attempt; the answer is read before the file is closed, and the close decides the
// result last.
void HTTPConnection::EndAttempt(Download& download, int code) {
    SetWriteTarget(TAG_SET_WRITE_FILE, nullptr, nullptr);
    SetWriteFile(nullptr);
    download.answer = AttemptAnswer(download, code);
    if (download.answer.cut)
        QUOR_DOWNLOAD_LOG(download, Log::ERROR, "%s is longer than the %lld bytes expected, aborted",
                          download.remotePath.c_str(), static_cast<long long>(download.maximum));
    if (download.callback) {
        // An error page fetched ahead is not written again when its answer is taken.
        const int64_t received = std::max(download.sink.written, m_Replayed ? m_Replayed->bodyBytes : 0);
        // cut tells the listener an oversize body from a merely short one.
        download.callback->GetFileAttemptEnded(static_cast<uint64_t>(std::max<int64_t>(received, 0)),
                                               download.answer.cut);
    }
    // A download made ahead keeps whatever answer came; GetFile wants the file.
    if (!download.ahead) download.result = CheckAnswer(TAG_GET_FILE, code, nullptr, &download.notFound);
    if (download.file) {
        // The last buffered bytes reach the disk only here: a failed close is a failed
        // download, not a short file reported as complete.
        if (std::fclose(download.file) != 0) {
            if (SUCCEEDED(download.result))
                QUOR_DOWNLOAD_LOG(download, Log::ERROR, "Failed to close %s", download.localPath.c_str());
            download.result = E_FAIL;
            download.answer.status = 0;
        }
        download.file = nullptr;
        // After an answer outside 200-299 the local file is emptied, so no error page is left in
        // place of the file.
        if (download.notFound && !TruncateFile(download.localPath))
            QUOR_DOWNLOAD_LOG(download, Log::ERROR, "Failed to clear output file");
    } else if (download.notFound && download.memory) {
        download.memory->clear();
    }
    SetProgressTracker(nullptr);
}

// A download made ahead succeeds whenever some status arrived, error pages included, as its answer
// is kept whatever it says; GetFile's succeeds only with a 200-299 status, and m_LastBodyConfirmed
// adds that the body came whole.
HRESULT HTTPConnection::FinishDownload(Download& download) {
    ApplyBound(-1);
    if (download.ahead) {
        if (download.answer.status == 0) return E_FAIL;
        m_Fresh = false;
        return S_OK;
    }
    m_LastBodyConfirmed = SUCCEEDED(download.result) && download.answer.confirmed;
    return RequestResult(TAG_GET_FILE, download.remotePath, download.result);
}

// retry gives three attempts, otherwise one, and the fourth argument is not used. Only the first
// attempt may be served from an answer fetched ahead; a cut ends the loop, and any other failure
// tries again while attempts remain.
HRESULT HTTPConnection::GetFile(const std::string& remotePath, const std::string& localPath,
                                IGetFileProgressCallback* const callback, const bool /*ignored*/, const bool retry,
                                bool quiet, std::vector<char>* memory) {
    Download download;
    download.remotePath = remotePath;
    download.localPath = localPath;
    download.callback = callback;
    download.memory = memory;
    download.attempts = retry ? 3 : 1;
    BeginDownload(download, quiet);
    while (WantsAttempt(download)) {
        if (!BeginAttempt(download)) continue;
        const std::optional<int> replayed = ReplayAttempt(download);
        EndAttempt(download, replayed ? *replayed : m_Handle.Perform());
    }
    return FinishDownload(download);
}

// Each setting that took is undone on the way out, so the next request on the shared handle
// neither sends this body nor writes into response after it is gone. The server's body is appended
// to whatever response already holds, for any status; a non-2xx status still makes the result a
// failure.
HRESULT HTTPConnection::Post(const std::string& path, const std::string& body, std::string& response, long* status) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_POST, "(\"%s\")", path.c_str());
    m_Replayed.reset();
    if (status) *status = 0;
    HRESULT result = E_FAIL;
    if (FAILED(SwitchToPost())) {
        QUOR_LOG_TAG(Log::ERROR, TAG_POST, "Failed to switch to post mode");
    } else if (FAILED(SetURL(path))) {
        QUOR_LOG_TAG(Log::ERROR, TAG_POST, "SetURL failed");
    } else if (FAILED(SetJsonPostString(&body))) {
        QUOR_LOG_TAG(Log::ERROR, TAG_POST, "SetReadString failed");
    } else if (FAILED(SetWriteString(&response))) {
        QUOR_LOG_TAG(Log::ERROR, TAG_POST, "SetWriteString failed");
        SetJsonPostString(nullptr);
    } else {
        result = CheckAnswer(TAG_POST, PerformWatchingStop(), status, nullptr);
        SetWriteString(nullptr);
        SetJsonPostString(nullptr);
    }
    return RequestResult(TAG_POST, path, result);
}

// What an answer fetched ahead stands for: the first attempt of one request, never a later one
// (WantsAttempt's attempts after it ask the server), so a GET's answer may be held whatever it
// says, while a look's must settle it (MayStandAhead).
bool HTTPConnection::WantsAttempt(const Download& download) {
    // A cut body ends the attempts at once, as a retry would meet the same bound.
    return FAILED(download.result) && download.attempt < download.attempts && !download.answer.cut;
}

// Status 0 stands for nothing. A GET's answer may stand whatever its status, since it is replayed
// through a full attempt; a HEAD's only when 200-299, 404 or 410, so a 503 to a HEAD is not kept.
bool HTTPConnection::MayStandAhead(bool head, const HTTPAnswer& answer) {
    if (answer.status == 0) return false;
    return !head || IsFileStatus(answer.status) || answer.status == 404 || answer.status == 410;
}

// Returns a perform code as libcurl would give it, or nothing when the server must be asked. Take
// removes the answer, so one answer fetched ahead serves at most one request; if its body cannot
// be opened, the live perform that follows is the request.
std::optional<int> HTTPConnection::ReplayAttempt(Download& download) {
    if (download.attempt != 1 || download.ahead) return std::nullopt;
    std::optional<HTTPAnswer> answer = m_Ahead->Take(FetchedAhead::Method::Get, download.remotePath);
    if (!answer) return std::nullopt;
    const bool fileBody = IsFileStatus(answer->status);
    Vorn::UniqueFd body;
    if (fileBody) {
        // A body that cannot be read back is no answer: the server is asked, as without one.
        if (answer->body) body = OpenRegularFile(answer->body->GetPath(), static_cast<uint64_t>(answer->bodyBytes));
        if (!body.IsValid()) {
            QUOR_LOG_TAG(Log::ERROR, TAG_GET_FILE, "Failed to read the answer fetched ahead for %s",
                         download.remotePath.c_str());
            return std::nullopt;
        }
    }
    // From here the answer is in use: m_Replayed feeds AttemptAnswer and CheckAnswer in place of
    // the handle.
    download.replayed = true;
    answer->body.reset();  // the answers fetched ahead keep the file until they are cleared
    m_Replayed = std::move(answer);
    const HTTPAnswer& replayed = *m_Replayed;
    if (StopRequested()) return CurlEasy::AbortedByCallbackCode();
    // An error page: none of it is a file byte, and the file is emptied after it.
    if (!fileBody) return 0;
    // libcurl refuses an announced length above the bound before the body.
    if (download.maximum > 0 && replayed.length > download.maximum) return CurlEasy::FileTooLargeCode();

    // The body goes through the same sink and listener as the server's bytes would.
    ProgressTracker& tracker = download.tracker;
    CurlEasy* const handle = tracker.handle;
    tracker.handle = nullptr;  // every byte of it is a file byte
    // Read in 64 KiB pieces: a 150 KiB body takes reads of 64, 64 and 22 KiB, then a 0 that ends
    // the loop.
    std::vector<char> chunk(64 * 1024);
    int64_t received = 0;
    int code = 0;
    for (;;) {
        const ssize_t n = Vorn::Os().files.Read(body.Get(), chunk.data(), chunk.size());
        // An interrupted read is retried; any other read error fails the attempt like a write
        // error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            QUOR_LOG_TAG(Log::ERROR, TAG_GET_FILE, "Failed to read the answer fetched ahead for %s",
                         download.remotePath.c_str());
            code = CurlEasy::WriteErrorCode();
            break;
        }
        if (n == 0) break;
        const size_t size = static_cast<size_t>(n);
        // A refusal here, by bound or shared budget, sets overflowed exactly as in a live
        // transfer, so AttemptAnswer reports the cut.
        if (WriteBounded(chunk.data(), 1, size, &download.sink) != size) {
            code = CurlEasy::WriteErrorCode();
            break;
        }
        received += n;
        // Progress is passed as a running total, as libcurl gives it, so told and previous move as
        // in a live transfer, and stop, cancel or a failing listener abort.
        if (ProgressCallback(&tracker, replayed.length, received, 0, 0) != 0) {
            code = CurlEasy::AbortedByCallbackCode();
            break;
        }
    }
    // The handle is put back so later attempts of this download, which ask the server, again query
    // it for whether their bytes are file bytes.
    tracker.handle = handle;
    return code;
}

}  // namespace Quor::Common
