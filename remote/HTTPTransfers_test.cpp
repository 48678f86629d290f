// HTTPTransfers against the scripted loopback server: each download, several in flight at once,
// ends as HTTPConnection::GetFile of the same answers would (result, file, attempts, bytes told),
// a raised stop flag ends every one of them, and a body cut at its bound (or left in the middle)
// leaves no connection that a later request, one at a time or in flight, could take.
#include "remote/HTTPTransfers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "remote/testing/DownloadProgressDouble.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/TempDir.h"

namespace {

using Quor::Common::HTTPAnswer;
using Quor::Common::HTTPConnection;
using Quor::Common::HTTPTransfers;
using Quor::Common::IFileTransfers;
using QuorTest::ScriptedResponse;

struct Case {
    const char* name;
    std::vector<ScriptedResponse> answers;
    int64_t maximum;  // the listener's bound, -1: none
};

std::vector<Case> Cases() {
    return {
        {"whole", {{.body = "hello"}}, -1},
        {"missing", {{.status = 404, .body = "no"}}, -1},
        {"third attempt", {{.status = 500}, {.status = 503}, {.body = "third"}}, -1},
        {"always cut", {{.body = "abcdefgh", .cutBodyAfter = 3}}, -1},
        {"over its bound", {{.body = "longer than the bound"}}, 6},
        {"exactly its bound", {{.body = "sixsix"}}, 6},
    };
}

// A listener with an optional bound that adds up what it is told.
class Listener final : public Quor::Common::IGetFileProgressCallback {
public:
    explicit Listener(int64_t maximum) : m_maximum(maximum) {}
    HRESULT GetFileProgressCallback(const SIZE_T delta) override {
        bytes += delta;
        return S_OK;
    }
    int64_t GetFileMaximumBytes() const override { return m_maximum; }
    uint64_t bytes = 0;

private:
    int64_t m_maximum;
};

TEST(HTTPTransfersTest, EveryDownloadInFlightEndsAsGetFileWould) {
    QuorTest::ScriptedHttpServer server;
    QuorTest::TempDir dir;
    ASSERT_TRUE(server.started());
    const std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        server.SetResponses("/one/" + std::to_string(i), cases[i].answers);
        server.SetResponses("/many/" + std::to_string(i), cases[i].answers);
    }
    HRESULT result = E_FAIL;
    HTTPConnection connection(result, server.baseUrl(), 80, 60, false, nullptr);
    ASSERT_EQ(S_OK, result);
    HTTPTransfers transfers(result, connection, 3);
    ASSERT_EQ(S_OK, result);
    ASSERT_EQ(3u, transfers.Capacity());

    std::vector<std::unique_ptr<Listener>> listeners;
    std::map<size_t, HRESULT> results;
    size_t next = 0;
    while (next < cases.size() || transfers.Running() > 0) {
        while (next < cases.size() && transfers.Running() < transfers.Capacity()) {
            listeners.push_back(std::make_unique<Listener>(cases[next].maximum));
            ASSERT_EQ(S_OK, transfers.Start(next, "/many/" + std::to_string(next),
                                            dir / ("many" + std::to_string(next)), listeners.back().get()));
            ++next;
        }
        std::vector<IFileTransfers::Ended> ended;
        transfers.Run(ended);
        EXPECT_FALSE(ended.empty());
        for (const auto& one : ended) results[one.id] = one.result;
    }
    ASSERT_EQ(cases.size(), results.size());
    EXPECT_LE(2u, server.connectionCount());

    for (size_t i = 0; i < cases.size(); ++i) {
        Listener alone(cases[i].maximum);
        const HRESULT expected =
            connection.GetFile("/one/" + std::to_string(i), dir / ("one" + std::to_string(i)), &alone, false, true,
                               false, nullptr);
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(SUCCEEDED(expected), SUCCEEDED(results[i]));
        EXPECT_EQ(QuorTest::ReadFile(dir / ("one" + std::to_string(i))),
                  QuorTest::ReadFile(dir / ("many" + std::to_string(i))));
        EXPECT_EQ(server.RequestCount("/one/" + std::to_string(i)), server.RequestCount("/many/" + std::to_string(i)));
        EXPECT_EQ(alone.bytes, listeners[i]->bytes);
    }
}

TEST(HTTPTransfersTest, RaisedStopFlagEndsEveryDownloadInFlight) {
    QuorTest::ScriptedHttpServer server;
    QuorTest::TempDir dir;
    ASSERT_TRUE(server.started());
    server.SetDefaultResponse({.body = std::string(50000, 's'),
                               .stallAfterBodyBytes = 100,
                               .stallInBody = QuorTest::kStallUntilStop});
    std::atomic<bool> stop{false};
    HRESULT result = E_FAIL;
    HTTPConnection connection(result, server.baseUrl(), 80, 60, false, nullptr);
    connection.SetStopFlag(&stop);
    HTTPTransfers transfers(result, connection, 3);
    ASSERT_EQ(S_OK, result);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, transfers.Start(i, "/stall/" + std::to_string(i), dir / std::to_string(i), nullptr));
    // Raised from another thread once every download is in the middle of its body.
    std::thread raiser([&] {
        EXPECT_TRUE(server.WaitForRequests(3));
        stop = true;
    });
    std::vector<IFileTransfers::Ended> ended;
    while (transfers.Running() > 0) transfers.Run(ended);
    raiser.join();
    ASSERT_EQ(3u, ended.size());
    for (const auto& one : ended) EXPECT_TRUE(FAILED(one.result)) << one.id;
}

// Bounds a download and counts its attempts.
class CountedBound final : public Quor::Common::IGetFileProgressCallback {
public:
    explicit CountedBound(int64_t maximum) : m_maximum(maximum) {}
    HRESULT GetFileProgressCallback(const SIZE_T) override { return S_OK; }
    int64_t GetFileMaximumBytes() const override { return m_maximum; }
    void GetFileAttemptEnded(uint64_t, bool cut) override {
        ++attempts;
        cuts += cut ? 1 : 0;
    }
    int attempts = 0;
    int cuts = 0;

private:
    int64_t m_maximum;
};

// The connection the server read the (only) request for path on; 0 when it read none.
unsigned ConnectionOf(const QuorTest::ScriptedHttpServer& server, const std::string& path) {
    for (const QuorTest::RecordedRequest& request : server.requests())
        if (request.path == path) return request.connection;
    return 0;
}

// Runs every download in flight to its end; the results by id.
std::map<size_t, HRESULT> RunToEnd(HTTPTransfers& transfers) {
    std::map<size_t, HRESULT> results;
    std::vector<IFileTransfers::Ended> ended;
    while (transfers.Running() > 0) {
        ended.clear();
        transfers.Run(ended);
        for (const auto& one : ended) results[one.id] = one.result;
    }
    return results;
}

// A body the server would send on and on (without a length, chunked, or announced far past the
// bound, each on a connection kept alive before it), cut at its bound one at a time, in flight
// beside another download, or ahead at the budget it shares; or a download in flight left in the
// middle of its body: the client closes that connection before anything else is asked (the server
// sees it go), and the next requests, on the same connection object or the same transfers, go on
// other connections and end in their first attempt. A connection still holding the unread body
// would carry the next request to a server that is still sending, not reading: that request
// would wait for the stall rule and be retried.
TEST(HTTPTransfersTest, ABodyCutAtItsBoundLeavesNoConnectionForTheNextRequest) {
    constexpr uint64_t kEndless = uint64_t{3} << 30;
    constexpr int64_t kBound = 256 * 1024;
    const struct {
        const char* shape;
        ScriptedResponse answer;
    } shapes[] = {
        {"without a length", {.body = "", .contentLength = false, .padBodyTo = kEndless}},
        {"chunked without end", {.body = "", .padBodyTo = kEndless, .chunked = true}},
        {"announced past the bound", {.body = "", .padBodyTo = kEndless}},
    };
    // Each road ends "/cut" (bounded by kBound where it is cut) after "/warm" opened the
    // connections it may take, and returns once the cut body's transfer is over: one at a time
    // through the connection object (transfers null), or through transfers of two slots.
    const struct {
        const char* road;
        bool alone;
        std::function<void(HTTPConnection&, HTTPTransfers*, const std::string& dir)> cut;
    } roads[] = {
        {"one at a time", true,
         [](HTTPConnection& connection, HTTPTransfers*, const std::string& dir) {
             CountedBound bound(kBound);
             EXPECT_TRUE(FAILED(connection.GetFile("/cut", dir + "/cut", &bound, false, true, false, nullptr)));
             EXPECT_EQ(1, bound.cuts);
         }},
        {"in flight beside another", false,
         [](HTTPConnection&, HTTPTransfers* transfers, const std::string& dir) {
             CountedBound bound(kBound);
             ASSERT_EQ(S_OK, transfers->Start(0, "/cut", dir + "/cut", &bound));
             ASSERT_EQ(S_OK, transfers->Start(1, "/beside", dir + "/beside", nullptr));
             std::map<size_t, HRESULT> results = RunToEnd(*transfers);
             EXPECT_TRUE(FAILED(results[0]));
             EXPECT_EQ(S_OK, results[1]);
             EXPECT_EQ(1, bound.cuts);
         }},
        {"ahead, at the budget it shares", false,
         [](HTTPConnection&, HTTPTransfers* transfers, const std::string& dir) {
             int64_t budget = kBound;
             ASSERT_EQ(S_OK, transfers->StartProbe(0, false, "/cut", dir + "/cut", -1, &budget));
             std::vector<std::pair<size_t, HTTPAnswer>> ended;
             while (transfers->ProbesRunning() > 0) transfers->RunProbes(ended);
             ASSERT_EQ(1u, ended.size());
             EXPECT_TRUE(ended[0].second.cut);
         }},
        // No bound: the body runs on until the transfers end every download still running.
        {"in flight, left in the middle", false,
         [](HTTPConnection&, HTTPTransfers* transfers, const std::string& dir) {
             ASSERT_EQ(S_OK, transfers->Start(0, "/cut", dir + "/cut", nullptr));
             ASSERT_EQ(S_OK, transfers->Start(1, "/beside", dir + "/beside", nullptr));
             std::vector<IFileTransfers::Ended> ended;
             while (ended.empty()) transfers->Run(ended);
             ASSERT_EQ(1u, ended[0].id) << "the endless body ended";
             ASSERT_EQ(1u, transfers->Running());
             transfers->EndAll();
         }},
    };
    for (const auto& road : roads) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(road.road) + ", " + shape.shape);
            QuorTest::ScriptedHttpServer server;
            QuorTest::TempDir dir;
            ASSERT_TRUE(server.started());
            server.SetResponse("/cut", shape.answer);
            server.SetDefaultResponse({.body = std::string(1000, 'f')});
            HRESULT result = E_FAIL;
            HTTPConnection connection(result, server.baseUrl(), 80, 5, false, nullptr);
            ASSERT_EQ(S_OK, result);
            const bool alone = road.alone;
            std::unique_ptr<HTTPTransfers> transfers;
            if (!alone) {
                transfers = std::make_unique<HTTPTransfers>(result, connection, 2);
                ASSERT_EQ(S_OK, result);
            }
            // Connections kept alive for the cut to go on.
            if (alone) {
                ASSERT_EQ(S_OK, connection.GetFile("/warm", dir / "warm", nullptr, false, true, false, nullptr));
            } else {
                ASSERT_EQ(S_OK, transfers->Start(0, "/warm0", dir / "warm0", nullptr));
                ASSERT_EQ(S_OK, transfers->Start(1, "/warm1", dir / "warm1", nullptr));
                RunToEnd(*transfers);
            }
            const unsigned closedBefore = server.peerCloseCount();
            road.cut(connection, transfers.get(), dir.path());
            const unsigned cutOn = ConnectionOf(server, "/cut");
            ASSERT_NE(0u, cutOn);
            EXPECT_TRUE(server.WaitForPeerCloses(closedBefore + 1))
                << "the connection of the cut body was left open";

            std::vector<std::unique_ptr<CountedBound>> afters;
            for (size_t i = 0; i < 2; ++i) afters.push_back(std::make_unique<CountedBound>(-1));
            if (alone) {
                for (size_t i = 0; i < afters.size(); ++i)
                    EXPECT_EQ(S_OK, connection.GetFile("/after" + std::to_string(i), dir / "after", afters[i].get(),
                                                       false, true, false, nullptr));
            } else {
                for (size_t i = 0; i < afters.size(); ++i)
                    ASSERT_EQ(S_OK, transfers->Start(i, "/after" + std::to_string(i),
                                                     dir / ("after" + std::to_string(i)), afters[i].get()));
                for (const auto& [id, ended] : RunToEnd(*transfers)) EXPECT_EQ(S_OK, ended) << id;
            }
            for (size_t i = 0; i < afters.size(); ++i) {
                EXPECT_EQ(1, afters[i]->attempts) << "request " << i << " after the cut needed another attempt";
                const unsigned on = ConnectionOf(server, "/after" + std::to_string(i));
                EXPECT_NE(0u, on);
                EXPECT_NE(cutOn, on) << "request " << i << " after the cut went on the cut body's connection";
            }
        }
    }
}

}  // namespace
