// Answers fetched ahead by the remote file server against the scripted loopback server: an answer
// stands for the first attempt of one later request and nothing else (the same result, bytes,
// listener calls, log lines and number of requests as asking the server then), the chains that
// follow from answers (listings, markers, patch manifests) come ahead too, and the transfers'
// connections stay open from one use to the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/ConvertVersion.h"
#include "common/testing/LogCapture.h"
#include "remote/RemoteFileServerHTTP.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/TempDir.h"

namespace {

using Quor::User::AheadRequest;
using Quor::User::RemoteFileServerHTTP;
using QuorTest::ScriptedResponse;

constexpr unsigned kInFlight = 4;

// A listener with an optional bound that adds up what it is told.
class Listener final : public Quor::Common::IGetFileProgressCallback {
public:
    HRESULT GetFileProgressCallback(const SIZE_T delta) override {
        bytes += delta;
        return S_OK;
    }
    int64_t GetFileMaximumBytes() const override { return maximum; }
    int64_t maximum = -1;
    uint64_t bytes = 0;
};

class RemoteFileServerAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(http.started());
        tree.WriteSystemConfig(http.baseUrl(), "/quor", "xx");
        HRESULT result = E_FAIL;
        connection =
            std::make_shared<Quor::Common::HTTPConnection>(result, http.baseUrl(), 80, 60, false, nullptr);
        ASSERT_EQ(S_OK, result);
        remote = std::make_unique<RemoteFileServerHTTP>(connection, kInFlight);
    }
    bool TempEmpty() const { return std::filesystem::is_empty(tree.temp()); }
    size_t RequestsAfter(size_t before) const { return http.requests().size() - before; }

    QuorTest::QuorTree tree;
    QuorTest::ScriptedHttpServer http;
    std::shared_ptr<Quor::Common::HTTPConnection> connection;
    std::unique_ptr<RemoteFileServerHTTP> remote;
};

struct Case {
    const char* name;
    std::vector<ScriptedResponse> answers;
    int64_t bound;  // the later request's bound (-1: none)
    bool sized;     // asked as a size, then fetched under it (as a package manifest is)
    size_t wasted;  // requests made ahead whose answer was not kept (a transfer that failed)
};

std::vector<Case> Cases() {
    return {
        {"whole", {{.body = "hello"}}, -1, false, 0},
        {"missing, retried three times", {{.status = 404, .body = "no"}}, -1, false, 0},
        {"a server error, then the file", {{.status = 503}, {.body = "second"}}, -1, false, 0},
        {"longer than the later bound", {{.body = "longer than the bound"}}, 6, false, 0},
        {"chunked", {{.body = "chunky", .chunked = true}}, -1, false, 0},
        {"without a length", {{.body = "closed", .contentLength = false, .keepAlive = false}}, -1, false, 0},
        {"cut ahead: not kept", {{.body = "abcdefgh", .cutBodyAfter = 3}}, -1, false, 1},
        {"a size, then the file", {{.body = "sized body"}}, -1, true, 0},
        {"no size: not fetched", {{.status = 404}}, -1, true, 0},
    };
}

// Each row is served twice, at /quor/ahead/<row> (named ahead) and /quor/live/<row> (not): the
// later requests of both must end alike, the first being answered from what came ahead.
TEST_F(RemoteFileServerAheadTest, EachAnswerStandsForTheFirstAttemptOfOneLaterRequest) {
    const std::vector<Case> cases = Cases();
    std::vector<AheadRequest> ahead;
    for (size_t i = 0; i < cases.size(); ++i) {
        http.SetResponses("/quor/ahead/" + std::to_string(i), cases[i].answers);
        http.SetResponses("/quor/live/" + std::to_string(i), cases[i].answers);
        ahead.push_back({cases[i].sized ? AheadRequest::Kind::PackageManifest : AheadRequest::Kind::File,
                         "/quor/ahead/" + std::to_string(i),
                         "",
                         0,
                         {},
                         1 << 20});
    }
    http.SetResponse("/quor/warm", {.body = "warm"});
    // A first request, so that a failure below is the connection's "lost", ahead or not.
    ASSERT_EQ(S_OK, remote->GetFile("/quor/warm", tree.root() + "warm", nullptr, false));
    remote->FetchAhead(ahead);

    const std::string local = tree.root() + "fetched";
    struct Outcome {
        HRESULT size = S_OK, file = S_OK;
        DWORD sizeValue = 0;
        std::string bytes;
        uint64_t told = 0;
        bool confirmed = false;
        std::vector<std::string> lines;
    };
    Listener listener;
    const auto fetch = [&](const Case& row, const std::string& path) {
        Outcome outcome;
        QuorTest::LogCapture log;
        std::filesystem::remove(local);
        listener.bytes = 0;
        listener.maximum = row.bound;
        if (row.sized) outcome.size = remote->GetFileSize(path, outcome.sizeValue);
        if (!row.sized || outcome.sizeValue > 0) {
            if (row.sized) listener.maximum = outcome.sizeValue;
            outcome.file = remote->GetFile(path, local, &listener, false);
        }
        outcome.bytes = QuorTest::Exists(local) ? QuorTest::ReadFile(local) : "<none>";
        outcome.told = listener.bytes;
        outcome.confirmed = remote->LastFileLengthConfirmed();
        for (std::string line : log.Entries()) {
            for (size_t at; (at = line.find("/quor/live/")) != std::string::npos;)
                line.replace(at, 11, "/quor/ahead/");
            outcome.lines.push_back(line);
        }
        return outcome;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string aheadPath = "/quor/ahead/" + std::to_string(i),
                          livePath = "/quor/live/" + std::to_string(i);
        EXPECT_EQ(cases[i].wasted == 0,
                  connection->Ahead().Holds(cases[i].sized ? Quor::Common::FetchedAhead::Method::Head
                                                           : Quor::Common::FetchedAhead::Method::Get,
                                            aheadPath));
        const Outcome answered = fetch(cases[i], aheadPath);
        const Outcome asked = fetch(cases[i], livePath);
        EXPECT_EQ(asked.size, answered.size);
        EXPECT_EQ(asked.sizeValue, answered.sizeValue);
        EXPECT_EQ(asked.file, answered.file);
        EXPECT_EQ(asked.bytes, answered.bytes);
        EXPECT_EQ(asked.told, answered.told);
        EXPECT_EQ(asked.confirmed, answered.confirmed);
        EXPECT_EQ(asked.lines, answered.lines);
        EXPECT_EQ(http.RequestCount(livePath) + cases[i].wasted, http.RequestCount(aheadPath))
            << "an answer fetched ahead is one of the attempts, not one more";
    }

    // Once each: asked again, the server answers.
    const size_t before = http.RequestCount("/quor/ahead/0");
    EXPECT_EQ(S_OK, remote->GetFile("/quor/ahead/0", local, nullptr, false));
    EXPECT_EQ(before + 1, http.RequestCount("/quor/ahead/0"));

    // What was not taken is forgotten, its files with it.
    remote->FetchAhead({{AheadRequest::Kind::File, "/quor/ahead/0", "", 0, {}, 1 << 20}});
    EXPECT_FALSE(TempEmpty());
    remote->DropFetchedAhead();
    EXPECT_TRUE(TempEmpty());
    EXPECT_EQ(S_OK, remote->GetFile("/quor/ahead/0", local, nullptr, false));
    EXPECT_EQ(before + 3, http.RequestCount("/quor/ahead/0"));
}

// Three projects whose region has no listing of its own: the general listing and the region
// markers of its releases follow the region listing ahead; the patch manifests are looked for from
// each source in turn and the one found is fetched. Afterwards the enumerations ask the server
// only for the region listing's retries, and every path was asked as often as without answers
// fetched ahead.
TEST_F(RemoteFileServerAheadTest, ListingsMarkersAndPatchManifestsFollowTheirAnswersAhead) {
    const std::vector<std::string> projects{"p0", "p1", "p2"};
    const auto releases = [](const std::string& project) {
        return "/quor/projects/" + project + "/releases/";
    };
    const auto manifest = [&](const std::string& project, const char* source) {
        return releases(project) + "1.0.0.2/patchmanifests/" + source + ".patchmanifest";
    };
    std::vector<AheadRequest> ahead;
    for (size_t i = 0; i < projects.size(); ++i) {
        const std::string& project = projects[i];
        http.SetResponse(releases(project) + "releaselisting", {.body = "1.0.0.2\n1.0.0.1\n"});
        http.SetResponse(releases(project) + "1.0.0.2/xx_OK", {.body = ""});
        // p0's patch comes from 1.0.0.1, p1's from 1.0.0.0, p2 has none.
        if (i == 0) http.SetResponse(manifest(project, "1.0.0.1"), {.body = "manifest of " + project});
        if (i == 1) http.SetResponse(manifest(project, "1.0.0.0"), {.body = "manifest of " + project});
        ahead.push_back({AheadRequest::Kind::ProjectReleases, "", project, 0, {}, -1});
        ahead.push_back(
            {AheadRequest::Kind::Patches, "", project, 0x01000002, {0x01000001, 0x01000000}, 1 << 20});
    }
    remote->FetchAhead(ahead);
    const size_t made = http.requests().size();

    for (size_t i = 0; i < projects.size(); ++i) {
        const std::string& project = projects[i];
        SCOPED_TRACE(project);
        std::vector<DWORD> versions;
        EXPECT_EQ(S_OK, remote->EnumerateAvailableProjectReleases(project, versions, 0));
        EXPECT_EQ(std::vector<DWORD>{0x01000002}, versions);
        std::vector<DWORD> patches;
        for (DWORD source : {0x01000001u, 0x01000000u}) {
            ASSERT_EQ(S_OK, remote->EnumerateAvailablePatches(project, 0x01000002, patches, source));
            if (!patches.empty()) break;
        }
        if (i == 2) {
            EXPECT_TRUE(patches.empty());
            continue;
        }
        ASSERT_EQ(1u, patches.size());
        const std::string path =
            manifest(project, Quor::Common::ConvertVersion::ToString(patches[0]).c_str());
        ASSERT_EQ(S_OK, remote->GetFile(path, tree.root() + "pm", nullptr, false));
        EXPECT_EQ("manifest of " + project, QuorTest::ReadFile(tree.root() + "pm"));
        EXPECT_EQ(2u, http.RequestCount(path)) << "one HEAD, one GET";
    }
    std::map<std::string, size_t> afterwards;
    const std::vector<QuorTest::RecordedRequest> requests = http.requests();
    for (size_t i = made; i < requests.size(); ++i) ++afterwards[requests[i].method + " " + requests[i].path];
    std::map<std::string, size_t> retries;
    for (const std::string& project : projects) retries["GET " + releases(project) + "releaselisting_xx"] = 2;
    EXPECT_EQ(retries, afterwards) << "only the retries of the region listing come after the answers";
    for (const std::string& project : projects) {
        EXPECT_EQ(3u, http.RequestCount(releases(project) + "releaselisting_xx"));
        EXPECT_EQ(1u, http.RequestCount(releases(project) + "releaselisting"));
        EXPECT_EQ(1u, http.RequestCount(releases(project) + "1.0.0.2/xx_OK"));
        EXPECT_EQ(1u, http.RequestCount(releases(project) + "1.0.0.1/xx_OK"));
    }
    EXPECT_EQ(0u, connection->Ahead().Size());
    remote->DropFetchedAhead();
    EXPECT_TRUE(TempEmpty());
}

// A raised cancellation flag: nothing is asked ahead, and the later requests ask the server.
TEST_F(RemoteFileServerAheadTest, NothingIsFetchedAheadOnceTheJobIsCancelled) {
    http.SetResponse("/quor/file", {.body = "file"});
    signed char cancel = 1;
    connection->SetCancelFlag(&cancel);
    remote->FetchAhead({{AheadRequest::Kind::File, "/quor/file", "", 0, {}, 1 << 20},
                        {AheadRequest::Kind::ProjectReleases, "", "p0", 0, {}, -1}});
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(0u, connection->Ahead().Size());
    cancel = 0;
    EXPECT_EQ(S_OK, remote->GetFile("/quor/file", tree.root() + "file", nullptr, false));
    EXPECT_EQ(1u, http.RequestCount("/quor/file"));
}

// Once the manifests that could not be used spent the operation's budget, neither a patch search
// nor a package manifest (of files or of patches) is asked ahead; the other requests still are.
TEST_F(RemoteFileServerAheadTest, NoPatchSearchOrPackageManifestIsFetchedAheadOnceTheBudgetIsSpent) {
    const std::string release = "/quor/projects/p0/releases/1.0.0.2/";
    const std::string patchManifest = release + "patchmanifests/1.0.0.1.patchmanifest";
    const std::string filePackages = release + "packages/files/packagemanifest";
    const std::string patchPackages = release + "packages/patches/1.0.0.1/packagemanifest";
    for (const std::string& path : {patchManifest, filePackages, patchPackages})
        http.SetResponse(path, {.body = "manifest"});
    http.SetResponse("/quor/file", {.body = "file"});
    const std::vector<AheadRequest> ahead{
        {AheadRequest::Kind::Patches, "", "p0", 0x01000002, {0x01000001}, 1 << 20},
        {AheadRequest::Kind::PackageManifest, filePackages, "", 0, {}, 1 << 20},
        {AheadRequest::Kind::PackageManifest, patchPackages, "", 0, {}, 1 << 20},
        {AheadRequest::Kind::File, "/quor/file", "", 0, {}, 1 << 20}};
    Quor::User::UnusableManifestBudget& budget = *remote->GetUnusableManifestBudget();
    // Short of the budget everything is asked.
    budget.CountUnusable(Quor::User::UnusableManifestBudget::kMostUnusableBytes - 1);
    remote->FetchAhead(ahead);
    for (const std::string& path : {patchManifest, filePackages, patchPackages, std::string("/quor/file")})
        EXPECT_LE(1u, http.RequestCount(path)) << path;
    remote->DropFetchedAhead();

    budget.CountUnusable(1);
    const size_t before = http.requests().size();
    remote->FetchAhead(ahead);
    const std::vector<QuorTest::RecordedRequest> requests = http.requests();
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ("/quor/file", requests[i].path) << "asked ahead once the budget was spent";
    EXPECT_EQ(1u, RequestsAfter(before));
    remote->DropFetchedAhead();
}

// Downloads in flight take their answers fetched ahead too (such a download ends without the
// server and is reported by the next Run), and the transfers' connections stay open: a second
// use opens no connection beyond the first ones.
TEST_F(RemoteFileServerAheadTest, DownloadsInFlightTakeTheirAnswersAndKeepTheirConnections) {
    constexpr size_t kFiles = 8;
    for (size_t i = 0; i < kFiles; ++i)
        http.SetResponse("/quor/f" + std::to_string(i), {.body = std::string(100 + i, 'x')});
    const auto fetchAll = [&] {
        std::unique_ptr<Quor::Common::IFileTransfers> transfers = remote->CreateFileTransfers();
        ASSERT_NE(nullptr, transfers);
        std::vector<Quor::Common::IFileTransfers::Ended> ended;
        size_t next = 0;
        while (next < kFiles || transfers->Running() > 0) {
            while (next < kFiles && transfers->Running() < transfers->Capacity()) {
                ASSERT_EQ(S_OK, transfers->Start(next, "/quor/f" + std::to_string(next),
                                                 tree.root() + "f" + std::to_string(next), nullptr));
                ++next;
            }
            transfers->Run(ended);
        }
        ASSERT_EQ(kFiles, ended.size());
        for (const auto& one : ended) {
            EXPECT_EQ(S_OK, one.result) << one.id;
            EXPECT_EQ(std::string(100 + one.id, 'x'),
                      QuorTest::ReadFile(tree.root() + "f" + std::to_string(one.id)));
        }
    };
    std::vector<AheadRequest> ahead;
    for (size_t i = 0; i < kFiles; i += 2)
        ahead.push_back({AheadRequest::Kind::File, "/quor/f" + std::to_string(i), "", 0, {}, 1 << 20});
    remote->FetchAhead(ahead);
    const unsigned opened = http.connectionCount();
    fetchAll();
    for (size_t i = 0; i < kFiles; ++i) EXPECT_EQ(1u, http.RequestCount("/quor/f" + std::to_string(i))) << i;
    EXPECT_EQ(0u, connection->Ahead().Size());
    fetchAll();
    EXPECT_EQ(opened, http.connectionCount()) << "the connections of the first use serve the second";
    EXPECT_LE(opened, kInFlight + 1);
    remote->DropFetchedAhead();
    EXPECT_TRUE(TempEmpty());
}

}  // namespace

namespace {

// A look that a busy or failing server answered ahead is asked again when it comes: only the
// file or its absence stands for the look's answer.
TEST_F(RemoteFileServerAheadTest, ALookAnsweredWithAServerErrorAheadIsAskedAgain) {
    http.SetResponses("/quor/busy", {{.status = 503}, {.body = "ten bytes!"}});
    remote->FetchAhead({{AheadRequest::Kind::PackageManifest, "/quor/busy", "", 0, {}, 1 << 20}});
    EXPECT_EQ(1u, http.RequestCount("/quor/busy"));
    DWORD size = 0;
    ASSERT_EQ(S_OK, remote->GetFileSize("/quor/busy", size));
    EXPECT_EQ(10u, size) << "the server's error stood for the look";
    EXPECT_EQ(2u, http.RequestCount("/quor/busy"));
    remote->DropFetchedAhead();
    EXPECT_TRUE(TempEmpty());
}

// The budget of answers held ahead spans the rounds of a phase: a body fetched in an earlier round
// still counts, also once taken, so a later round fetches no more than what is left of it. The
// later request then asks the server.
TEST_F(RemoteFileServerAheadTest, AnswersHeldFromAnEarlierRoundCountAgainstTheBudgetOfTheNext) {
    constexpr uint64_t kBudget = RemoteFileServerHTTP::kMostBytesAhead;
    const std::string first(kBudget / 4 * 3, 'f'), second(kBudget / 2, 's');
    http.SetResponse("/quor/first", {.body = first});
    http.SetResponse("/quor/second", {.body = second});
    const auto heldInTemp = [&] {
        uint64_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tree.temp()))
            if (entry.is_regular_file()) bytes += entry.file_size();
        return bytes;
    };
    const int64_t bound = int64_t{1} << 30;
    remote->FetchAhead({{AheadRequest::Kind::File, "/quor/first", "", 0, {}, bound}});
    ASSERT_TRUE(connection->Ahead().Holds(Quor::Common::FetchedAhead::Method::Get, "/quor/first"));
    ASSERT_EQ(S_OK, remote->GetFile("/quor/first", tree.root() + "first", nullptr, false));
    EXPECT_EQ(1u, http.RequestCount("/quor/first")) << "the first answer came ahead";

    remote->FetchAhead({{AheadRequest::Kind::File, "/quor/second", "", 0, {}, bound}});
    EXPECT_FALSE(connection->Ahead().Holds(Quor::Common::FetchedAhead::Method::Get, "/quor/second"))
        << "the second round took the whole budget again";
    EXPECT_LE(connection->Ahead().Bytes(), kBudget);
    EXPECT_LE(heldInTemp(), kBudget);
    ASSERT_EQ(S_OK, remote->GetFile("/quor/second", tree.root() + "second", nullptr, false));
    EXPECT_EQ(second, QuorTest::ReadFile(tree.root() + "second"));
    remote->DropFetchedAhead();
    EXPECT_TRUE(TempEmpty());
}

// Transfers lent when the server object ends stay with their borrower (a download worker given
// up after its join limit): its downloads run to their end on them.
TEST_F(RemoteFileServerAheadTest, TransfersLentWhenTheServerEndsServeTheirBorrowerToTheEnd) {
    http.SetResponse("/quor/late", {.body = "still here"});
    std::unique_ptr<Quor::Common::IFileTransfers> transfers = remote->CreateFileTransfers();
    ASSERT_NE(nullptr, transfers);
    remote.reset();
    ASSERT_EQ(S_OK, transfers->Start(7, "/quor/late", tree.root() + "late", nullptr));
    std::vector<Quor::Common::IFileTransfers::Ended> ended;
    while (ended.empty()) transfers->Run(ended);
    EXPECT_EQ(S_OK, ended.front().result);
    EXPECT_EQ("still here", QuorTest::ReadFile(tree.root() + "late"));
    transfers.reset();
}

}  // namespace
