// HTTPConnection against the test kit's fault-injecting loopback server.
#include "remote/HTTPConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/ErrorCodes.h"
#include "common/testing/LogCapture.h"
#include "remote/testing/DownloadProgressDouble.h"
#include "tests/kit/LoopbackSocket.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/TempDir.h"

namespace {

using Quor::Common::HTTPConnection;
using QuorTest::ScriptedHttpServer;
using QuorTest::ScriptedResponse;

// Builds the exact line the connection logs when a perform ends with a libcurl code. Tests count
// or look up that line for a chosen code, such as AbortedByCallbackCode() or TimedOutCode(), to
// learn why a transfer ended.
std::string PerformFailed(int code) { return "perform request failed with code " + std::to_string(code); }

// Each test gets its own scripted server and temporary directory. Connect points a new connection
// at that server, so the path scripts and request logs of one test never see another's.
class HTTPConnectionTest : public ::testing::Test {
protected:
    // A connection to the scripted server, the port given in the address (no port option).
    std::unique_ptr<HTTPConnection> Connect(int lowSpeedSeconds = 60) {
        // The result starts as E_FAIL, so the check below passes only if the constructor itself
        // stored S_OK.
        HRESULT result = E_FAIL;
        auto connection =
            std::make_unique<HTTPConnection>(result, server.baseUrl(), 80, lowSpeedSeconds, false, nullptr);
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a value. A
        // failed construction is still reported, and the connection is returned anyway.
        EXPECT_EQ(S_OK, result);
        return connection;
    }
    // Gives a path inside this test's temporary directory. Files written there go away with the
    // fixture.
    std::string Local(const std::string& name) { return dir / name; }

    ScriptedHttpServer server;
    QuorTest::TempDir dir;
};

// Table of paths and their escaped forms. Only a blank is rewritten: two adjacent blanks become
// two "%20", and '#', '%', '+' and non-ASCII bytes stay as given. The empty path stays empty.
TEST(HTTPConnectionEscape, OnlyBlanksAreEscaped) {
    struct Case {
        const char* path;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"/a b", "/a%20b"},
        {"/two  blanks here", "/two%20%20blanks%20here"},
        {"/keep#this%41and+that", "/keep#this%41and+that"},
        {"/ä é", "/ä%20é"},
    };
    // The input path is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(c.escaped, HTTPConnection::EscapePath(c.path)) << c.path;
}

// Checks the escaping on the wire, not just in EscapePath. The server must see "%20" in place of
// each blank, while "+%41" arrives untouched and is not decoded or escaped again.
TEST_F(HTTPConnectionTest, RequestPathReachesTheServerEscapedOnlyAtBlanks) {
    // A default response answers whatever path is asked, so the escaped target needs no script of
    // its own.
    server.SetDefaultResponse({.status = 200, .body = "x"});
    auto connection = Connect();
    BOOL exists = FALSE;
    ASSERT_EQ(S_OK, connection->FileExists("/dir a/b c+%41", exists));
    EXPECT_TRUE(exists);
    auto requests = server.requests();
    // FileExists makes exactly one request, a HEAD, and nothing else reaches the server.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("HEAD", requests[0].method);
    EXPECT_EQ("/dir%20a/b%20c+%41", requests[0].target);
}

// The address carries no port here, so the request can reach the scripted server only through the
// port argument.
TEST_F(HTTPConnectionTest, PortArgumentOtherThan80IsUsed) {
    server.SetResponse("/f", {.status = 200, .body = "port"});
    HRESULT result = E_FAIL;
    HTTPConnection connection(result, "127.0.0.1", server.port(), 60, false, nullptr);
    ASSERT_EQ(S_OK, result);
    std::vector<char> memory;
    // An empty local path with a vector downloads into memory. retry false makes it a single
    // attempt.
    ASSERT_EQ(S_OK, connection.GetFile("/f", "", nullptr, false, false, false, &memory));
    EXPECT_EQ("port", std::string(memory.begin(), memory.end()));
}

// Each path is asked both by size and by existence. A 404 and a 302 both succeed with exists
// FALSE. The 302 shows its Location is not followed, since "/sized" would exist. An answer without
// Content-Length exists with size 0.
TEST_F(HTTPConnectionTest, HeadAnswersGiveExistenceAndSize) {
    server.SetResponse("/missing", {.status = 404, .body = "not here"});
    server.SetResponse("/sized", {.status = 200, .body = std::string(1234, 'z')});
    server.SetResponse("/unsized", {.status = 200, .body = "abc", .contentLength = false});
    server.SetResponse("/moved", {.status = 302, .headers = {{"Location", "/sized"}}});
    auto connection = Connect();
    struct Case {
        const char* path;
        BOOL exists;
        DWORD size;
    } cases[] = {{"/missing", FALSE, 0}, {"/sized", TRUE, 1234}, {"/unsized", TRUE, 0}, {"/moved", FALSE, 0}};
    for (const Case& c : cases) {
        // 2 and 77 are neither TRUE/FALSE nor any expected size. This shows every case really
        // writes both outputs rather than leaving them as they were.
        BOOL exists = 2;
        DWORD size = 77;
        EXPECT_EQ(S_OK, connection->GetFileSize(c.path, exists, size)) << c.path;
        EXPECT_EQ(c.exists, exists) << c.path;
        EXPECT_EQ(c.size, size) << c.path;
        // Reset to the sentinel so FileExists must set exists on its own.
        exists = 2;
        EXPECT_EQ(S_OK, connection->FileExists(c.path, exists)) << c.path;
        EXPECT_EQ(c.exists, exists) << c.path;
    }
}

// 5368709121 is above 2^32 = 4294967296, so the size needs the 64-bit path end to end.
TEST_F(HTTPConnectionTest, SizeAbove4GiBIsNotCutTo32Bits) {
    server.SetResponse("/huge", {.status = 200, .headers = {{"Content-Length", "5368709121"}}});
    auto connection = Connect();
    BOOL exists = FALSE;
    QWORD wide = 0;
    // The QWORD overload carries the full 64-bit Content-Length.
    ASSERT_EQ(S_OK, connection->GetFileSize("/huge", exists, wide));
    EXPECT_TRUE(exists);
    EXPECT_EQ(5368709121ull, wide);

    // A 32-bit size cannot hold it: refused, not reported as 1 GiB + 1.
    DWORD narrow = 99;
    // The DWORD overload fails rather than keeping the low 32 bits, which would be 5368709121 −
    // 4294967296 = 1073741825.
    EXPECT_TRUE(FAILED(connection->GetFileSize("/huge", exists, narrow)));
    // On refusal the narrow size is set to 0, not left at its earlier 99.
    EXPECT_EQ(0u, narrow);
}

// Nothing listens on the port, so every request fails in transport. The first failure comes while
// no request has completed and gives FAILED. The next gives LOST. Reconnect does not make the
// connection fresh again, so even a Post of another kind returns LOST.
TEST(HTTPConnectionCodes, FirstFailureIsConnectionFailedLaterOnesConnectionLost) {
    // FreeLoopbackPort returns 0 when it found no port, and the test cannot run then.
    const uint16_t port = QuorTest::FreeLoopbackPort();  // nothing listens there
    ASSERT_NE(0, port);
    HRESULT result = E_FAIL;
    // The port comes from the address text; the 80 passed separately does not reach anything here.
    HTTPConnection connection(result, "127.0.0.1:" + std::to_string(port), 80, 60, false, nullptr);
    ASSERT_EQ(S_OK, result);  // Connect sends nothing
    BOOL exists = FALSE;
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_FAILED, connection.FileExists("/a", exists));
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_LOST, connection.FileExists("/a", exists));
    ASSERT_EQ(S_OK, connection.Reconnect());
    std::string response;
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_LOST, connection.Post("/a", "{}", response, nullptr));
}

// One completed HEAD makes the connection no longer fresh. The later GetFile of a path with no
// scripted answer then fails with LOST, not FAILED.
TEST_F(HTTPConnectionTest, FailureAfterASuccessIsConnectionLost) {
    server.SetResponse("/ok", {.status = 200, .body = "fine"});
    auto connection = Connect();
    BOOL exists = FALSE;
    ASSERT_EQ(S_OK, connection->FileExists("/ok", exists));
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_LOST,
              connection->GetFile("/nothing", Local("f"), nullptr, false, false, false, nullptr));
}

// A 404 with retry makes three attempts, each logging "File not found", then two retry lines and
// one final failure line. The file was filled beforehand, so ending empty proves each attempt
// empties it and the error page's body is never written to it.
TEST_F(HTTPConnectionTest, GetFileOf404MakesThreeAttemptsAndLeavesAnEmptyFile) {
    server.SetResponse("/gone", {.status = 404, .body = "<html>error page</html>"});
    auto connection = Connect();
    QuorTest::LogCapture log;
    QuorTest::WriteFile(Local("out"), "old content");
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_FAILED,
              connection->GetFile("/gone", Local("out"), nullptr, false, true, false, nullptr));
    EXPECT_EQ(3u, server.RequestCount("/gone"));
    ASSERT_TRUE(QuorTest::Exists(Local("out")));
    EXPECT_EQ("", QuorTest::ReadFile(Local("out")));
    EXPECT_EQ(3u, log.Count("File not found"));
    EXPECT_TRUE(log.Has("Retrying after failed attempt 1"));
    EXPECT_TRUE(log.Has("Retrying after failed attempt 2"));
    EXPECT_EQ(1u, log.Count("Failed on /gone")) << log.All();

    // The same after a success on this connection: the code says the connection was lost.
    server.SetResponse("/here", {.status = 200, .body = "here"});
    ASSERT_EQ(S_OK, connection->GetFile("/here", Local("here"), nullptr, false, true, false, nullptr));
    EXPECT_EQ("here", QuorTest::ReadFile(Local("here")));
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_LOST,
              connection->GetFile("/gone", Local("out"), nullptr, false, true, false, nullptr));
}

// retry false means one attempt: one request reaches the server and no retry line is logged.
TEST_F(HTTPConnectionTest, GetFileWithoutRetryMakesOneAttempt) {
    server.SetResponse("/gone", {.status = 404});
    auto connection = Connect();
    QuorTest::LogCapture log;
    EXPECT_TRUE(FAILED(connection->GetFile("/gone", Local("out"), nullptr, false, false, false, nullptr)));
    EXPECT_EQ(1u, server.RequestCount("/gone"));
    EXPECT_FALSE(log.Contains("Retrying after failed attempt"));
}

// The Content-Length announces 100000 bytes but only 40000 arrive. That is a failed transfer, not
// a short success. It is not a cut at a bound, so it is retried for three requests in all. Into
// memory without retry it fails as well.
TEST_F(HTTPConnectionTest, BodyCutMidwayIsAFailureNotAShortFile) {
    const std::string body(100000, 'b');
    server.SetResponse("/cut", {.status = 200, .body = body, .cutBodyAfter = 40000});
    auto connection = Connect();
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_FAILED,
              connection->GetFile("/cut", Local("cut"), nullptr, false, true, false, nullptr));
    EXPECT_EQ(3u, server.RequestCount("/cut"));
    std::vector<char> memory;
    EXPECT_TRUE(FAILED(connection->GetFile("/cut", "", nullptr, false, false, false, &memory)));
}

// A body is confirmed whole only by a Content-Length it matches or by the last chunk of a chunked
// answer; one that merely ends with its connection is not, whatever its length.
TEST_F(HTTPConnectionTest, OnlyAnnouncedOrChunkedBodiesAreConfirmedWhole) {
    // The chunked text encodes the same 20 bytes: two chunks whose size 'a' (hex 10) each carries
    // 10 bytes, then the zero-size last chunk that ends the body.
    const std::string body = "0123456789abcdefghij";
    const std::string chunked = "a\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n";
    const struct {
        const char* what;
        ScriptedResponse answer;
        bool confirmed;
    } cases[] = {
        {"with Content-Length", {.body = body}, true},
        {"empty, with Content-Length", {.body = ""}, true},
        {"without Content-Length", {.body = body, .contentLength = false}, false},
        {"without Content-Length, cut", {.body = body, .contentLength = false, .cutBodyAfter = 7}, false},
        {"chunked to its end", {.headers = {{"Transfer-Encoding", "chunked"}}, .body = chunked, .contentLength = false}, true},
    };
    // One connection serves every case, so LastBodyLengthConfirmed must reflect only the GetFile
    // just made, not an earlier one.
    auto connection = Connect();
    for (const auto& c : cases) {
        // Rescripts "/file" for each case before downloading it twice, once to a file and once
        // into memory.
        server.SetResponse("/file", c.answer);
        ASSERT_EQ(S_OK, connection->GetFile("/file", Local("file"), nullptr, false, false, false, nullptr)) << c.what;
        EXPECT_EQ(c.confirmed, connection->LastBodyLengthConfirmed()) << c.what;
        std::vector<char> memory;
        ASSERT_EQ(S_OK, connection->GetFile("/file", "", nullptr, false, false, false, &memory)) << c.what;
        EXPECT_EQ(c.confirmed, connection->LastBodyLengthConfirmed()) << c.what << ", into memory";
    }
    // A failed download is never confirmed, nor is a chunked body cut before its last chunk.
    server.SetResponse("/cut", {.headers = {{"Transfer-Encoding", "chunked"}}, .body = chunked, .contentLength = false,
                                .cutBodyAfter = 20});
    // Cut 20 bytes into the encoded stream, which stops it before the zero-size last chunk
    // arrives. The GET fails, and the confirmation from the previous success must not survive it.
    EXPECT_TRUE(FAILED(connection->GetFile("/cut", Local("cut"), nullptr, false, false, false, nullptr)));
    EXPECT_FALSE(connection->LastBodyLengthConfirmed());
}

// The answers are used in order: cut at 12, then cut at 5, then whole. The vector starts as "old",
// and the file case follows the same pattern. Ending with exactly the body proves each attempt
// starts from empty, so neither earlier bytes nor the 12-byte partial remain.
TEST_F(HTTPConnectionTest, RetryAfterACutBodyStartsFromEmptyInMemoryAndOnDisk) {
    const std::string body = "0123456789abcdefghij";
    // Scripts "/flaky" with the three answers in the order the attempts consume them.
    auto script = [&] {
        server.SetResponses("/flaky", {{.status = 200, .body = body, .cutBodyAfter = 12},
                                       {.status = 200, .body = body, .cutBodyAfter = 5},
                                       {.status = 200, .body = body}});
    };
    auto connection = Connect();

    script();
    std::vector<char> memory = {'o', 'l', 'd'};
    ASSERT_EQ(S_OK, connection->GetFile("/flaky", "", nullptr, false, true, false, &memory));
    EXPECT_EQ(body, std::string(memory.begin(), memory.end()));

    // The same pattern to disk: one cut at 12, then the whole body on the second attempt.
    server.SetResponses("/flaky2", {{.status = 200, .body = body, .cutBodyAfter = 12}, {.status = 200, .body = body}});
    ASSERT_EQ(S_OK, connection->GetFile("/flaky2", Local("flaky"), nullptr, false, true, false, nullptr));
    EXPECT_EQ(body, QuorTest::ReadFile(Local("flaky")));
}

// A 404 into memory empties the pre-filled vector and keeps none of the error page's bytes.
TEST_F(HTTPConnectionTest, MemoryDownloadOf404EndsEmpty) {
    server.SetResponse("/gone", {.status = 404, .body = "error page"});
    auto connection = Connect();
    std::vector<char> memory = {'x'};
    EXPECT_TRUE(FAILED(connection->GetFile("/gone", "", nullptr, false, true, false, &memory)));
    EXPECT_TRUE(memory.empty());
}

// 3 MiB + 17 bytes arrive over many write and progress calls. The listener's running total must
// still equal the body size exactly, with none lost or counted twice.
TEST_F(HTTPConnectionTest, ProgressListenerIsToldEveryByte) {
    const std::string body(3 * 1024 * 1024 + 17, 'p');
    server.SetResponse("/big", {.status = 200, .body = body});
    auto connection = Connect();
    QuorTest::DownloadProgressDouble progress;
    ASSERT_EQ(S_OK, connection->GetFile("/big", Local("big"), &progress, false, false, false, nullptr));
    EXPECT_EQ(body.size(), progress.bytes.load());
    EXPECT_EQ(body.size(), QuorTest::ReadFile(Local("big")).size());
}

// A progress bar over the listener's bytes must never pass the file's size: retried attempts
// report only what goes beyond the best earlier attempt, and an error page is no file byte.
TEST_F(HTTPConnectionTest, ProgressListenerIsToldEachFileByteOnceOverAllAttempts) {
    // Worked totals per case. Cut at 12, then whole gives 12 + 8 = 20. Cut at 12, 5, then whole
    // gives 12 + 0 + 8 = 20, since the 5-byte attempt stays below the best earlier one. Three cuts
    // at 7 give 7 + 0 + 0 = 7. Error pages give 0.
    const std::string body = "0123456789abcdefghij";
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> answers;
        bool retry;
        unsigned long long told;
    } cases[] = {
        {"404 page, three attempts", {{.status = 404, .body = std::string(300, 'e')}}, true, 0},
        {"500 page", {{.status = 500, .body = "server error"}}, false, 0},
        {"cut, then whole", {{.body = body, .cutBodyAfter = 12}, {.body = body}}, true, body.size()},
        {"cut, shorter cut, whole",
         {{.body = body, .cutBodyAfter = 12}, {.body = body, .cutBodyAfter = 5}, {.body = body}},
         true,
         body.size()},
        {"three cuts", {{.body = body, .cutBodyAfter = 7}}, true, 7},
        {"error page, then the file", {{.status = 503, .body = std::string(50, 'e')}, {.body = body}}, true,
         body.size()},
    };
    auto connection = Connect();
    for (const Case& c : cases) {
        // The case's index makes its path ("/0", "/1", ...), so no case reads another's script.
        const std::string path = "/" + std::to_string(&c - cases);
        for (const bool toMemory : {false, true}) {
            server.SetResponses(path, c.answers);  // scripted afresh for each download
            QuorTest::DownloadProgressDouble progress;
            std::vector<char> memory;
            // The result is not checked; only the bytes told to the listener matter here.
            connection->GetFile(path, Local("file"), &progress, false, c.retry, false, toMemory ? &memory : nullptr);
            EXPECT_EQ(c.told, progress.bytes.load()) << c.name << (toMemory ? ", in memory" : ", to a file");
        }
    }
}

// The listener double asks for cancellation from the start. Each of the three attempts logs the
// cancellation and aborts through libcurl's callback code. So a listener's cancel does not stop
// the retries, and nothing is written or reported.
TEST_F(HTTPConnectionTest, CancelStopsEveryAttemptAtOnceAndTheCallersFlagTellsWhy) {
    server.SetResponse("/file", {.status = 200, .body = std::string(100000, 'c')});
    auto connection = Connect();
    QuorTest::LogCapture log;
    QuorTest::DownloadProgressDouble progress;
    progress.cancelled = true;
    const HRESULT result = connection->GetFile("/file", Local("file"), &progress, false, true, false, nullptr);
    // The transfer reports a connection code like any failure; the cancel is known from the flag.
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_FAILED, result);
    // The double's flag is still raised after the call, which is how the caller tells a cancel
    // apart from other connection failures.
    EXPECT_TRUE(progress.cancelled.load());
    EXPECT_EQ(3u, log.Count(PerformFailed(Quor::Common::CurlEasy::AbortedByCallbackCode()))) << log.All();
    EXPECT_EQ(3u, log.Count("Cancellation request detected, aborting"));
    EXPECT_EQ(0u, progress.bytes.load());
    EXPECT_EQ("", QuorTest::ReadFile(Local("file")));
}

// The stop flag handed to the listener double aborts the transfer through the callback, as a
// cancel does, but without the cancellation log line.
TEST_F(HTTPConnectionTest, ListenerStopFlagAbortsLikeACancel) {
    server.SetResponse("/file", {.status = 200, .body = "data"});
    auto connection = Connect();
    QuorTest::LogCapture log;
    std::atomic<bool> stop{true};
    QuorTest::DownloadProgressDouble progress(&stop);
    EXPECT_TRUE(FAILED(connection->GetFile("/file", Local("file"), &progress, false, false, false, nullptr)));
    EXPECT_TRUE(log.Has(PerformFailed(Quor::Common::CurlEasy::AbortedByCallbackCode())));
    EXPECT_FALSE(log.Has("Cancellation request detected, aborting"));
}

// The server sends no headers until stopped, so no body byte ever arrives. Only the flag given to
// SetStopFlag can end the transfer, and it does so through libcurl's callback abort.
TEST_F(HTTPConnectionTest, StopFlagEndsAStalledTransferThroughItsOwnAbort) {
    server.SetResponse("/stall", {.status = 200, .body = "late", .stallBeforeHeaders = QuorTest::kStallUntilStop});
    auto connection = Connect();
    std::atomic<bool> stop{false};
    connection->SetStopFlag(&stop);
    QuorTest::LogCapture log;
    // The download blocks its own thread, so the test thread stays free to raise the flag while
    // the transfer runs.
    auto download = std::async(std::launch::async, [&] {
        return connection->GetFile("/stall", Local("stall"), nullptr, false, false, false, nullptr);
    });
    // Waits until the request reached the server, so the flag aborts a running transfer rather
    // than one not yet begun.
    ASSERT_TRUE(server.WaitForRequests(1));
    stop = true;
    EXPECT_TRUE(FAILED(download.get()));
    EXPECT_TRUE(log.Has(PerformFailed(Quor::Common::CurlEasy::AbortedByCallbackCode()))) << log.All();
}

// With a low-speed time of 1 s, the 10 bytes followed by silence fall below the stall rate.
// libcurl aborts the transfer, and only the generic perform-failure text is checked.
TEST_F(HTTPConnectionTest, StalledTransferEndsByTheLowSpeedRule) {
    server.SetResponse("/slow", {.status = 200,
                                 .body = std::string(1000, 's'),
                                 .stallAfterBodyBytes = 10,
                                 .stallInBody = QuorTest::kStallUntilStop});
    auto connection = Connect(1);
    QuorTest::LogCapture log;
    EXPECT_TRUE(FAILED(connection->GetFile("/slow", Local("slow"), nullptr, false, false, false, nullptr)));
    EXPECT_TRUE(log.Contains("perform request failed with code")) << log.All();
}

// A listener that bounds a download and counts the attempts, body bytes and cuts it is told of.
class CutCounter final : public Quor::Common::IGetFileProgressCallback {
public:
    // Bounds the download at maximum bytes through GetFileMaximumBytes.
    explicit CutCounter(int64_t maximum) : m_Maximum(maximum) {}
    // Never asks to cancel, so every abort in these tests comes from the bound, a stall or a
    // failure.
    HRESULT GetFileProgressCallback(const SIZE_T) override { return S_OK; }
    int64_t GetFileMaximumBytes() const override { return m_Maximum; }
    // Called once per attempt. cut is a bool, so cuts += cut adds 0 or 1.
    void GetFileAttemptEnded(uint64_t bodyBytes, bool cut) override {
        ++attempts;
        bytes += bodyBytes;
        cuts += cut;
    }
    int attempts = 0;
    uint64_t bytes = 0;
    int cuts = 0;

private:
    int64_t m_Maximum;
};

// A 41-byte file answered with 64 MiB: with or without a Content-Length, on disk or in memory, the
// download fails at its bound after one attempt, never holds more than the bound and tells its
// listener of the cut; the server sees the client go long before the end of the body.
TEST_F(HTTPConnectionTest, BodyLongerThanTheListenersMaximumIsCutThereWithoutRetry) {
    constexpr uint64_t kServed = 64u << 20;
    const std::string file(41, 'f');
    struct Case {
        const char* name;
        bool contentLength;
        bool inMemory;
    } cases[] = {
        {"/announced", true, false},
        {"/unannounced", false, false},
        {"/unannounced-memory", false, true},
    };
    // Each case gets a fresh connection and log capture, so request counts and log lines belong to
    // that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetResponse(c.name, {.status = 200, .body = file, .contentLength = c.contentLength, .padBodyTo = kServed});
        auto connection = Connect();
        QuorTest::LogCapture log;
        // The maximum equals the 41-byte file, so the padding up to 64 MiB passes the bound just
        // after the file's bytes.
        CutCounter bound(static_cast<int64_t>(file.size()));
        std::vector<char> memory;
        EXPECT_TRUE(FAILED(connection->GetFile(c.name, Local("cut"), &bound, false, true, false,
                                               c.inMemory ? &memory : nullptr)));
        EXPECT_EQ(1u, server.RequestCount(c.name)) << "a cut download is not retried";
        EXPECT_EQ(1, bound.cuts) << "the listener was not told of the cut";
        // Memory and disk may hold at most the bound, whether they stop at it or before it.
        if (c.inMemory)
            EXPECT_LE(memory.size(), file.size());
        else
            EXPECT_LE(std::filesystem::file_size(Local("cut")), file.size());
        EXPECT_TRUE(log.Contains("is longer than the 41 bytes expected, aborted")) << log.All();
    }
    // Checked after all cases: the server never sent all 64 MiB, because the client closed once
    // the bound was passed.
    EXPECT_LT(server.largestBodySent(), kServed);
}

// A body of exactly the maximum, 7 of 7, does not pass the bound, so it arrives whole with no cut.
// The same holds with and without Content-Length. A bound of 0 still accepts an empty body.
TEST_F(HTTPConnectionTest, BodyOfExactlyTheMaximumArrivesWhole) {
    for (const bool contentLength : {true, false}) {
        server.SetResponse("/exact", {.status = 200, .body = "exactly", .contentLength = contentLength});
        auto connection = Connect();
        CutCounter bound(7);
        EXPECT_EQ(S_OK, connection->GetFile("/exact", Local("exact"), &bound, false, true, false, nullptr));
        EXPECT_EQ("exactly", QuorTest::ReadFile(Local("exact")));
        EXPECT_EQ(0, bound.cuts);
        Quor::Common::TransferBound empty(0);
        server.SetResponse("/empty", {.status = 200, .body = "", .contentLength = contentLength});
        EXPECT_EQ(S_OK, connection->GetFile("/empty", Local("empty"), &empty, false, true, false, nullptr));
        EXPECT_EQ(0u, std::filesystem::file_size(Local("empty")));
    }
}

// What each attempt cost the server reaches the listener, error pages and retried bodies included:
// a download costs the sum of its attempts, not the file bytes of its best one.
TEST_F(HTTPConnectionTest, EveryAttemptTellsTheListenerTheBodyBytesItReceived) {
    // An error page and a body broken off at 600 of 1000 bytes both fail, and both are retried.
    const struct {
        const char* name;
        QuorTest::ScriptedResponse answer;
    } cases[] = {
        {"/error-page", {.status = 500, .body = std::string(1000, 'e')}},
        {"/broken-off", {.status = 200, .body = std::string(1000, 'b'), .cutBodyAfter = 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetResponse(c.name, c.answer);
        auto connection = Connect();
        CutCounter listener(4096);
        EXPECT_TRUE(
            FAILED(connection->GetFile(c.name, Local("attempts"), &listener, false, true, false, nullptr)));
        // Bytes per attempt: 600 for the broken-off body, 1000 for the error page. The listener's
        // total must be attempts × that, so 3 × 600 = 1800 or 3 × 1000 = 3000. No cut is reported,
        // because both stay under 4096.
        const uint64_t sent = c.answer.cutBodyAfter ? *c.answer.cutBodyAfter : c.answer.body.size();
        EXPECT_EQ(3, listener.attempts);
        EXPECT_EQ(server.RequestCount(c.name) * sent, listener.bytes);
        EXPECT_EQ(0, listener.cuts);
    }
}

// A server that keeps sending, but slower than the stall rate, is cut by the low-speed rule; one
// that keeps above it is cut by the deadline the bound gives. Limits are test-sized.
TEST_F(HTTPConnectionTest, TrickleEndsByTheStallRateOrTheDeadline) {
    // Limits are given in order: stall rate, deadline base seconds, deadline bytes per second.
    struct Case {
        const char* name;
        HTTPConnection::Limits limits;
        std::chrono::milliseconds every;
        bool bounded;
    } cases[] = {
        // 50 bytes/s, below a 1 KiB/s stall rate (the old 1 byte/s let it run for 4 s).
        {"/below-stall-rate", {1024, 60, 1024}, std::chrono::milliseconds(20), false},
        // 50 bytes/s, above a 10 bytes/s stall rate; the 200-byte bound gives 1 s + 200/1000 s.
        {"/past-deadline", {10, 1, 1000}, std::chrono::milliseconds(20), true},
    };
    // WaitForPeerCloses takes a running total, so ++closes waits for this case's close on top of
    // the earlier ones.
    unsigned closes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetResponse(c.name, {.status = 200, .body = std::string(200, 't'), .trickleEvery = c.every});
        // A low-speed time of 1 s makes the stall rule act within about a second in the first
        // case.
        auto connection = Connect(1);
        ASSERT_EQ(S_OK, connection->SetLimits(c.limits));
        QuorTest::LogCapture log;
        // The bound is passed only in the bounded case. The unbounded case gets no deadline, so
        // only the stall rate can end it. In the bounded case, 200 bytes at 20 ms each would take
        // 4 s, against a deadline of 1000 + 200 ms = 1200 ms.
        Quor::Common::TransferBound bound(200);
        EXPECT_TRUE(FAILED(connection->GetFile(c.name, Local("trickle"), c.bounded ? &bound : nullptr, false, false,
                                               false, nullptr)));
        // Both endings report libcurl's timeout code, whether the stall rate or the deadline
        // fired.
        EXPECT_TRUE(log.Has(PerformFailed(Quor::Common::CurlEasy::TimedOutCode()))) << log.All();
        EXPECT_TRUE(server.WaitForPeerCloses(++closes)) << "the client did not close the trickling connection";
    }
}

// The job's cancel flag reaches every kind of request on the connection, also one that receives
// nothing, and the trickling server sees the connection closed.
TEST_F(HTTPConnectionTest, CancelFlagEndsATricklingTransferAndEveryLaterOne) {
    // 20 bytes at 900 ms each would take 18 s. The default 60 s low-speed time cannot end it
    // sooner, so the prompt end here comes from the cancel flag.
    server.SetResponse("/trickle", {.status = 200, .body = std::string(20, 't'),
                                    .trickleEvery = std::chrono::milliseconds(900)});
    auto connection = Connect();
    // A plain signed char, written below with a release atomic store, to match the connection's
    // atomic read of it.
    signed char cancel = 0;
    connection->SetCancelFlag(&cancel);
    QuorTest::LogCapture log;
    auto download = std::async(std::launch::async, [&] {
        return connection->GetFile("/trickle", Local("trickle"), nullptr, false, true, false, nullptr);
    });
    ASSERT_TRUE(server.WaitForRequests(1));
    __atomic_store_n(&cancel, 1, __ATOMIC_RELEASE);
    EXPECT_TRUE(FAILED(download.get()));
    EXPECT_TRUE(log.Has(PerformFailed(Quor::Common::CurlEasy::AbortedByCallbackCode()))) << log.All();
    EXPECT_TRUE(server.WaitForPeerCloses(1));
    // exists starts as TRUE, and the request must fail. With the flag still raised, later requests
    // of every method fail too.
    BOOL exists = TRUE;
    EXPECT_TRUE(FAILED(connection->FileExists("/trickle", exists)));
    std::string answer;
    EXPECT_TRUE(FAILED(connection->Post("/trickle", "{}", answer, nullptr)));
}

// /dev/full accepts buffered writes and fails when the buffer is flushed. The download must fail
// here even though every write call succeeded.
TEST_F(HTTPConnectionTest, FailedFinalFlushIsAFailedDownload) {
    server.SetResponse("/small", {.status = 200, .body = "fits in the stream buffer"});
    auto connection = Connect();
    // Writes to /dev/full fail only when the stream's buffer is flushed, at close.
    EXPECT_TRUE(FAILED(connection->GetFile("/small", "/dev/full", nullptr, false, false, false, nullptr)));
}

// Post appends to the given string rather than replacing it, and reports the status. The request
// carries the body as sent and a "text/json" Content-Type.
TEST_F(HTTPConnectionTest, PostSendsJsonAndAppendsTheAnswer) {
    server.SetResponse("/messages", {.status = 200, .body = "thanks"});
    server.SetResponse("/broken", {.status = 500, .body = "server error"});
    auto connection = Connect();
    std::string response = "before:";
    long status = -1;
    ASSERT_EQ(S_OK, connection->Post("/messages", "{\"k\":\"v\"}", response, &status));
    EXPECT_EQ(200, status);
    EXPECT_EQ("before:thanks", response);
    auto requests = server.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("{\"k\":\"v\"}", requests[0].body);
    EXPECT_EQ("text/json", requests[0].header("Content-Type"));

    // After a success on this connection the 500 gives LOST. The status and the error body still
    // come back: the body is appended after "before:thanks".
    EXPECT_EQ(E_QUOR_HTTP_CONNECTION_LOST, connection->Post("/broken", "{}", response, &status));
    EXPECT_EQ(500, status);
    EXPECT_EQ("before:thanksserver error", response);
}

// One handle moves through HEAD, POST, GET into memory, GET to a file and HEAD again. Connection
// number 1 on each request shows all five travel over the one server connection.
TEST_F(HTTPConnectionTest, OneHandleMovesBetweenMethodsOnOneConnection) {
    server.SetResponse("/a", {.status = 200, .body = "aaa"});
    server.SetResponse("/m", {.status = 200, .body = "ok"});
    auto connection = Connect();
    BOOL exists = FALSE;
    std::string response;
    std::vector<char> memory;
    ASSERT_EQ(S_OK, connection->FileExists("/a", exists));
    ASSERT_EQ(S_OK, connection->Post("/m", "{}", response, nullptr));
    ASSERT_EQ(S_OK, connection->GetFile("/a", "", nullptr, false, false, false, &memory));
    ASSERT_EQ(S_OK, connection->GetFile("/a", Local("a"), nullptr, false, false, false, nullptr));
    DWORD size = 0;
    ASSERT_EQ(S_OK, connection->GetFileSize("/a", exists, size));
    // The size 3 comes from the HEAD's Content-Length for "aaa".
    EXPECT_EQ(3u, size);
    EXPECT_EQ("aaa", std::string(memory.begin(), memory.end()));
    EXPECT_EQ("aaa", QuorTest::ReadFile(Local("a")));

    auto requests = server.requests();
    ASSERT_EQ(5u, requests.size());
    const char* methods[] = {"HEAD", "POST", "GET", "GET", "HEAD"};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(methods[i], requests[i].method) << i;
        EXPECT_EQ(1u, requests[i].connection) << "request " << i << " opened a new connection";
    }
    // The GET after the POST carries no body, so the switch to GET drops the JSON body set for the
    // POST.
    EXPECT_TRUE(requests[2].body.empty());
}

}  // namespace
