#include "install/GetFileUsingPackage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ManifestFile.h"
#include "remote/RemoteFileServerHTTP.h"
#include "remote/ServerPaths.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/content/FakeRemoteFileServer.h"

namespace {

constexpr DWORD kRelease = 0x01000001;  // 1.0.0.1

class GetFileUsingPackageTest : public InstallTesting::InstallTreeTest {
protected:
    std::string Files() { return server.GetDownloadPath() + "/projects/alpha/releases/1.0.0.1/files/"; }
    std::string Root() {
        return Quor::Common::ServerPaths::FilePackageRoot(server.GetDownloadPath(), "alpha", kRelease);
    }
    // Serves a package manifest of these lines (after its magic line).
    void ServeManifest(const std::string& lines) {
        QuorTest::WriteFile(content.path() + Quor::Common::ServerPaths::PackageManifestPath(Root()),
                            "PKG1\n" + lines);
    }

    QuorTest::TempDir content;
    QuorTest::FakeRemoteFileServer server{content.path()};
};

// Every announced file counts in its own bin, however the bins' names run against the order the
// files are announced in (here each file in a bin of its own, the bins' names descending), and a
// bin is one bin whatever the case of its name.
TEST_F(GetFileUsingPackageTest, AnnouncedFilesCountInTheirBinsWhateverOrderTheBinsRunIn) {
    const int files = 3000;
    std::string lines;
    char line[128];
    for (int i = 0; i < files; ++i) {
        std::snprintf(line, sizeof line, "/projects/alpha/releases/1.0.0.1/files/f%05d,bin%05d,0,%d,0\n", i,
                      files - i, 10 + i);
        lines += line;
    }
    lines +=
        "/projects/alpha/releases/1.0.0.1/files/s1,Shared,0,4,0\n"
        "/projects/alpha/releases/1.0.0.1/files/s2,SHARED,4,6,0\n";
    ServeManifest(lines);
    Quor::User::GetFileUsingPackage packages(Root(), server, fileSystem, progress);
    ASSERT_TRUE(packages.HasManifest());
    for (int i = 0; i < files; ++i) {
        std::snprintf(line, sizeof line, "f%05d", i);
        packages.WeIntendToDownloadThisFile(Files() + line);
    }
    packages.WeIntendToDownloadThisFile(Files() + "s1");
    packages.WeIntendToDownloadThisFile(Files() + "s2");
    for (int i = 0; i < files; ++i) {
        std::snprintf(line, sizeof line, "BIN%05d", files - i);
        const auto* bin = packages.FindBin(line);
        ASSERT_NE(nullptr, bin) << line;
        EXPECT_EQ(static_cast<DWORD>(10 + i), bin->m_UsedBytes) << line;
        EXPECT_TRUE(bin->m_MarkedForDownload) << line;
    }
    const auto* shared = packages.FindBin("shared");
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ("Shared", shared->m_Name);
    EXPECT_EQ(10u, shared->m_UsedBytes);
    EXPECT_EQ(nullptr, packages.FindBin("bin00000"));
}

// The object over HTTP, against the scripted server: what a package manifest costs the server's
// budget for the manifests of its operation that could not be used.
class GetFileUsingPackageOverHttpTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(http.started());
        tree.WriteSystemConfig(http.baseUrl(), "/quor", "xx");
        HRESULT result = E_FAIL;
        remote = std::make_unique<Quor::User::RemoteFileServerHTTP>(result, http.baseUrl());
        ASSERT_EQ(S_OK, result);
    }

    const std::string root = Quor::Common::ServerPaths::FilePackageRoot("/quor", "alpha", kRelease);
    const std::string manifest = Quor::Common::ServerPaths::PackageManifestPath(root);
    QuorTest::ScriptedHttpServer http;
    std::unique_ptr<Quor::User::RemoteFileServerHTTP> remote;
};

// Raises the job's cancellation flag once the progress shows bytes downloaded; its clock lets
// every tick reach it.
class CancelOnceBytesCome final : public Quor::API::IUpdateProgress, public Quor::User::IProgressClock {
public:
    explicit CancelOnceBytesCome(signed char& flag) : m_Flag(flag) {}
    void UpdateProgress(const Quor::API::Progress& record) override {
        if (record.m_BytesDownloaded > 0) m_Flag = 1;
    }
    DWORD NowMs() override { return m_Now += 1000; }

private:
    signed char& m_Flag;
    DWORD m_Now = 0;
};

// A package manifest that cannot be used costs the budget what its fetch received, over every
// attempt and error pages included, and at least the size its look gave when it was cut there; a
// usable or missing one costs nothing, and so does one whose job was cancelled while it came (a
// cancel is no fault of the manifest). Once the budget is spent no package manifest is asked for
// (neither its size nor its body), and every file is fetched directly.
TEST_F(GetFileUsingPackageOverHttpTest, UnusablePackageManifestsSpendTheBudgetAndOnceSpentNoneIsAsked) {
    const std::string file = "/quor/projects/alpha/releases/1.0.0.1/files/a.txt";
    const std::string usable = "PKG1\n/projects/alpha/releases/1.0.0.1/files/a.txt,bin0,0,5,0\n";
    const std::string junk = "not a package manifest\n" + std::string(1000, '#');
    using QuorTest::ScriptedResponse;
    // Each answers the look (HEAD) with the first response and the fetches (three attempts, the
    // last response repeated) with the ones after it.
    const struct {
        const char* manifest;
        std::vector<ScriptedResponse> answers;
        bool loads;
        uint64_t cost;
        bool cancelled = false;  // the job is cancelled once the body's first bytes came
    } cases[] = {
        {"usable", {{.body = usable}}, true, 0},
        {"missing", {{.status = 404, .body = "gone"}}, false, 0},
        {"not a manifest", {{.body = junk}}, false, junk.size()},
        {"an error page", {{.body = junk}, {.status = 500, .body = std::string(300, 'e')}}, false, 3 * 300},
        {"broken off", {{.body = junk}, {.body = junk, .cutBodyAfter = 400}}, false, 3 * 400},
        {"longer than its look said", {{.body = junk}, {.body = junk + junk}}, false, junk.size()},
        {"not a manifest, the job cancelled meanwhile", {{.body = junk}}, false, 0, true},
        {"broken off, the job cancelled meanwhile", {{.body = junk}, {.body = junk, .cutBodyAfter = 400}}, false, 0,
         true},
    };
    Quor::User::UnusableManifestBudget& budget = *remote->GetUnusableManifestBudget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        http.SetResponses(manifest, c.answers);
        const uint64_t before = budget.Unusable();
        cancel = 0;
        CancelOnceBytesCome sink(cancel);
        Quor::User::AutoUpdateProgress watched(c.cancelled ? &sink : nullptr, &cancel, 0, sink);
        const Quor::User::GetFileUsingPackage packages(root, *remote, fileSystem, watched);
        EXPECT_EQ(c.loads, packages.HasManifest());
        EXPECT_EQ(c.cost, budget.Unusable() - before);
        EXPECT_EQ(c.cancelled, cancel != 0);
    }
    cancel = 0;
    EXPECT_FALSE(budget.Spent());

    // One manifest of junk at its limit spends it.
    http.SetResponse(manifest, {.body = "junk\n", .padBodyTo = Quor::Common::kMaxPackageManifestBytes});
    {
        const Quor::User::GetFileUsingPackage packages(root, *remote, fileSystem, progress);
        EXPECT_FALSE(packages.HasManifest());
    }
    EXPECT_TRUE(budget.Spent()) << budget.Unusable();

    http.SetResponse(manifest, {.body = usable});
    http.SetResponse(file, {.body = "hello"});
    http.SetResponse(root + "bin0", {.body = "hello"});
    const size_t asked = http.RequestCount(manifest);
    Quor::User::GetFileUsingPackage packages(root, *remote, fileSystem, progress);
    EXPECT_FALSE(packages.HasManifest());
    EXPECT_EQ(asked, http.RequestCount(manifest)) << "a package manifest was asked for";
    packages.WeIntendToDownloadThisFile(file);
    const std::string local = Scratch("a.txt", "");
    ASSERT_EQ(S_OK, packages.GetFile(file, local));
    EXPECT_EQ("hello", QuorTest::ReadFile(local));
    EXPECT_EQ(0u, http.RequestCount(root + "bin0"));
    EXPECT_EQ(1u, http.RequestCount(file));
}

}  // namespace
