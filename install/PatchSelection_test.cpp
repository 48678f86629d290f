/*
 * Tests the patch search against a content tree built on disk. The tree is served either by a fake
 * server that records requests and injects faults, or by a real nginx behind the HTTP client, and
 * installed releases are laid out by hand. The FindBestPatchTest fixture builds the server side in
 * Build, writes an installed release in Install, and calls the search through Find, whose
 * unique_ptr members take both outputs and free the previous ones on each call. The cases cover
 * which installed release is chosen, returned failures, unusable manifests and the budget they
 * spend, and the file fetched beside the patch manifest. The last tests check FindEntryByName's
 * single-match rule, GreaterVersion's order and which entry flags add disk work.
 */
#include "install/PatchSelection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "common/ManifestFile.h"
#include "common/testing/LogCapture.h"
#include "remote/RemoteFileServerHTTP.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/NginxServer.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::PatchManifest;
using Common::ReleaseManifest;
using InstallTesting::V;
using namespace Quor::Tools::ContentTree;

// k3 is always the wanted release; k1 and k2 are the possible sources.
constexpr DWORD k1 = V(1, 0, 0, 1), k2 = V(1, 0, 0, 2), k3 = V(1, 0, 0, 3);

// A server with releases 1.0.0.1 to 1.0.0.3 of "game", 1.0.0.3 carrying patches from the releases
// named by the test; installed releases are laid out by hand (S_OK and the release manifest).
class FindBestPatchTest : public InstallTesting::InstallTreeTest {
protected:
    // Each release gets an a.txt with its own content so that the three differ; only k3 lists
    // patches, one for each source given. A failed ASSERT here returns from Build alone.
    void Build(const std::vector<DWORD>& patchSources) {
        tree.InstallPatchTools();
        ProductSpec& game = description.AddProject("game");
        DWORD n = 0;
        for (DWORD version : {k1, k2, k3}) {
            ReleaseSpec& release = game.AddRelease(version);
            release.AddFile("a.txt", 0, "content " + std::to_string(++n));
            if (version == k3)
                for (DWORD source : patchSources) release.patches.push_back({source, 0, 0});
        }
        std::string error;
        ASSERT_TRUE(BuildContentTree(description, server.path(), error)) << error;
    }
    // The manifest is copied from the server's tree, so the installed release matches what the
    // server built; leaving out S_OK makes it incomplete, and the search passes it over.
    void Install(DWORD version, bool complete = true) {
        const std::string from = Quor::Tools::ContentTree::ReleaseFolder(server.path(), description, "game", version);
        QuorTest::WriteFile(InstallTreeTest::ReleaseFolder("game", version) + "/releasemanifest",
                            QuorTest::ReadFile(from + "/releasemanifest"));
        if (complete) QuorTest::WriteFile(InstallTreeTest::ReleaseFolder("game", version) + "/S_OK", "");
    }
    HRESULT Find() {
        // Both outputs start as a non-null marker, so the checks after the call show that the call
        // itself set them.
        PatchManifest* patches = reinterpret_cast<PatchManifest*>(1);
        ReleaseManifest* source = reinterpret_cast<ReleaseManifest*>(1);
        const HRESULT hr = FindBestPatchForRelease("game", k3, fileSystem, fake, patches, source, progress);
        // reset frees what the previous Find left, so repeated calls within one test do not leak.
        patchManifest.reset(patches);
        sourceManifest.reset(source);
        return hr;
    }

    // Declared before fake because members are built in declaration order and fake is built on
    // server.path().
    QuorTest::TempDir server{"quorserver"};
    ContentDescription description;
    QuorTest::FakeRemoteFileServer fake{server.path()};
    std::unique_ptr<PatchManifest> patchManifest;
    std::unique_ptr<ReleaseManifest> sourceManifest;
};

TEST_F(FindBestPatchTest, TheNewestCompleteInstalledReleaseWithAPatchIsTheSource) {
    // Both installed releases have patches; the newer one, k2, must be chosen.
    Build({k1, k2});
    Install(k1);
    Install(k2);
    QuorTest::LogCapture log;
    ASSERT_EQ(S_OK, Find()) << log.Errors();
    ASSERT_TRUE(patchManifest && sourceManifest);
    EXPECT_EQ(k2, patchManifest->m_SourceReleaseVersion);
    EXPECT_EQ(k3, patchManifest->m_DestinationReleaseVersion);
    EXPECT_EQ(k2, sourceManifest->m_ReleaseVersion);
    EXPECT_TRUE(log.Has(Log::DEBUG, "Found a patch from \"1.0.0.2\" to \"1.0.0.3\"."));
    // The temporary download is removed when the search returns.
    EXPECT_TRUE(std::filesystem::is_empty(root + "/temp")) << "the downloaded manifest is deleted";
}

TEST_F(FindBestPatchTest, AnIncompleteOrUnpatchedReleaseIsPassedOver) {
    Build({k1});
    Install(k1);
    Install(k2);  // complete, but the server has no patch from it
    // k2 is newest but has no patch, so the search moves on to k1.
    ASSERT_EQ(S_OK, Find());
    ASSERT_TRUE(patchManifest && sourceManifest);
    EXPECT_EQ(k1, sourceManifest->m_ReleaseVersion);

    // Without S_OK, k1 no longer counts as installed, which leaves no source at all.
    std::filesystem::remove(InstallTreeTest::ReleaseFolder("game", k1) + "/S_OK");
    QuorTest::LogCapture log;
    ASSERT_EQ(S_OK, Find());
    EXPECT_FALSE(patchManifest);
    EXPECT_FALSE(sourceManifest);
    EXPECT_TRUE(log.Has(Log::DEBUG, "Did not find a patch from any installed release to \"1.0.0.3\"."));
}

TEST_F(FindBestPatchTest, NothingInstalledGivesTwoNullsAndSuccess) {
    Build({k1, k2});
    QuorTest::LogCapture log;
    ASSERT_EQ(S_OK, Find());
    EXPECT_FALSE(patchManifest);
    EXPECT_FALSE(sourceManifest);
    EXPECT_TRUE(log.Has(Log::DEBUG, "Did not find a patch from any installed release to \"1.0.0.3\"."));
    // With nothing installed the loop never runs, so the server is asked nothing.
    EXPECT_TRUE(fake.RequestLog().empty());
}

TEST_F(FindBestPatchTest, FailuresOfTheServerAndOfTheSourceManifestAreReturned) {
    Build({k2});
    Install(k2);
    // A connection fault on the patch manifest's path already fails the enumeration, so the search
    // asks about that path before it downloads anything.
    fake.FailConnection("/quor/projects/game/releases/1.0.0.3/patchmanifests/1.0.0.2.patchmanifest");
    QuorTest::LogCapture log;
    EXPECT_TRUE(FAILED(Find()));
    EXPECT_TRUE(log.HasError("Failed to enumerate the available patches."));
    EXPECT_FALSE(patchManifest);

    fake.ClearFaults();
    // A broken source manifest fails only after the patch manifest was handed over.
    QuorTest::WriteFile(InstallTreeTest::ReleaseFolder("game", k2) + "/releasemanifest", "not a manifest");
    EXPECT_TRUE(FAILED(Find()));
    EXPECT_TRUE(log.HasError("Failed to load the src manifest for the patch."));
    EXPECT_TRUE(patchManifest) << "the patch manifest stays with the caller";
    EXPECT_FALSE(sourceManifest);
}

// A patch manifest that cannot be fetched or loaded is no patch: the search succeeds without one,
// so that the files are fetched whole. Cancelled meanwhile, it answers the cancel.
TEST_F(FindBestPatchTest, AnUnusablePatchManifestIsNoPatchUnlessTheJobIsCancelled) {
    Build({k2});
    Install(k2);
    const std::string path = "/quor/projects/game/releases/1.0.0.3/patchmanifests/1.0.0.2.patchmanifest";
    const std::string served = QuorTest::ReadFile(server.path() + path);
    const struct {
        const char* manifest;
        bool cut;           // the transfer fails part-way
        std::string bytes;  // what the server holds
        signed char cancel;
        HRESULT expected;
    } cases[] = {
        {"cut", true, served, 0, S_OK},
        {"not a manifest", false, "game\nno versions here\n", 0, S_OK},
        {"cut, the job cancelled", true, served, 1, E_ABORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        fake.ClearFaults();
        // The transfer is cut part-way; the "not a manifest" case is served whole but cannot be
        // parsed.
        if (c.cut) fake.CutBody(path, 10);
        QuorTest::WriteFile(server.path() + path, c.bytes);
        // Only the third case sets cancel, and only it expects E_ABORT and the cancellation log
        // line.
        cancel = c.cancel;
        QuorTest::LogCapture log;
        EXPECT_EQ(c.expected, Find());
        EXPECT_FALSE(patchManifest);
        EXPECT_FALSE(sourceManifest);
        EXPECT_EQ(c.expected == E_ABORT, log.HasError("Cancellation request detected, aborting"));
        // The temporary file is gone in every case, the aborted one included.
        EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
    }
}

// The patch manifests that could not be used cost the budget of the server's operation their bytes,
// a usable one costs nothing; once it is spent the search asks the server nothing and finds no
// patch, even where a usable manifest waits.
TEST_F(FindBestPatchTest, UnusablePatchManifestsSpendTheBudgetOfTheServersOperation) {
    Build({k2});
    Install(k2);
    const std::string path = "/quor/projects/game/releases/1.0.0.3/patchmanifests/1.0.0.2.patchmanifest";
    const std::string served = QuorTest::ReadFile(server.path() + path);
    const UnusableManifestBudget& budget = *fake.GetUnusableManifestBudget();
    // A usable manifest leaves the budget at zero.
    ASSERT_EQ(S_OK, Find());
    EXPECT_TRUE(patchManifest);
    EXPECT_EQ(0u, budget.Unusable());

    // Each garbage manifest arrives whole and counts its full size, half the limit plus its
    // header, so two of them pass kMostUnusableBytes.
    const std::string garbage =
        "game\nno versions here\n" + std::string(UnusableManifestBudget::kMostUnusableBytes / 2, '#');
    QuorTest::WriteFile(server.path() + path, garbage);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(S_OK, Find());
        EXPECT_FALSE(patchManifest);
        // Example: after round 2 the budget holds twice the garbage size.
        EXPECT_EQ(round * garbage.size(), budget.Unusable());
    }
    EXPECT_TRUE(budget.Spent());

    QuorTest::WriteFile(server.path() + path, served);
    fake.ClearRecords();
    ASSERT_EQ(S_OK, Find());
    EXPECT_FALSE(patchManifest);
    // With the budget spent, the loop breaks before enumerating, so the now-usable manifest is
    // never requested.
    EXPECT_EQ(0u, fake.RequestCount(path)) << "a patch manifest was asked for";
}

// Over HTTP a patch manifest cut at its limit counts as the whole limit: one spends the budget.
TEST_F(FindBestPatchTest, APatchManifestCutAtItsLimitSpendsTheBudget) {
    Build({k2});
    Install(k2);
    const std::string path = "/quor/projects/game/releases/1.0.0.3/patchmanifests/1.0.0.2.patchmanifest";
    // Padded 1 MiB past the patch-manifest bound, so the HTTP transfer stops at the bound; cut, it
    // counts the whole bound, and that one manifest spends the budget.
    std::filesystem::resize_file(server.path() + path, Common::kMaxPatchManifestBytes + (1 << 20));
    QuorTest::NginxServer nginx(server.path());
    ASSERT_TRUE(nginx.started());
    tree.WriteSystemConfig(nginx.baseUrl(), "/quor", "xx");
    HRESULT result = S_OK;
    // The client reports a construction failure through result.
    RemoteFileServerHTTP http(result, nginx.baseUrl());
    ASSERT_EQ(S_OK, result);
    PatchManifest* patches = nullptr;
    ReleaseManifest* source = nullptr;
    ASSERT_EQ(S_OK, FindBestPatchForRelease("game", k3, fileSystem, http, patches, source, progress));
    patchManifest.reset(patches);
    sourceManifest.reset(source);
    EXPECT_FALSE(patchManifest);
    EXPECT_TRUE(http.GetUnusableManifestBudget()->Spent()) << http.GetUnusableManifestBudget()->Unusable();
}

// The file beside the patch manifest (the target's release manifest) is fetched whether a patch is
// found or not; its failure is its own, the search's result is the patch manifest's.
TEST_F(FindBestPatchTest, TheFileBesideThePatchManifestIsFetchedWithOrWithoutAPatch) {
    Build({k2});
    const std::string manifest = "/quor/projects/game/releases/1.0.0.3/releasemanifest";
    const std::string patchManifest3 = "/quor/projects/game/releases/1.0.0.3/patchmanifests/1.0.0.2.patchmanifest";
    struct Case {
        const char* name;
        bool installed;      // 1.0.0.2, which has a patch to 1.0.0.3
        bool besideMissing;  // the release manifest is not on the server
        bool patchFound;
    };
    for (const Case& c : {Case{"a patch", true, false, true}, Case{"no patch", false, false, false},
                          Case{"a patch, the file beside missing", true, true, true},
                          Case{"no patch, the file beside missing", false, true, false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with k2 not installed; only the installed cases lay it out again.
        std::filesystem::remove_all(InstallTreeTest::ReleaseFolder("game", k2));
        if (c.installed) Install(k2);
        fake.ClearFaults();
        fake.ClearRecords();
        // The beside download fails while the search itself still succeeds.
        if (c.besideMissing) fake.FailPath(manifest);
        const std::string local = tree.temp() + "/beside";
        std::filesystem::remove(local);
        FetchedTogether beside{manifest, local, 1 << 20};
        PatchManifest* patches = nullptr;
        ReleaseManifest* source = nullptr;
        // The search returns S_OK in all four cases; a failure of the beside file shows only in
        // beside.result.
        EXPECT_EQ(S_OK, FindBestPatchForRelease("game", k3, fileSystem, fake, patches, source, progress, &beside));
        patchManifest.reset(patches);
        sourceManifest.reset(source);
        EXPECT_EQ(c.patchFound, patchManifest != nullptr);
        EXPECT_EQ(c.besideMissing, FAILED(beside.result));
        if (!c.besideMissing) {
            EXPECT_EQ(QuorTest::ReadFile(server.path() + manifest), QuorTest::ReadFile(local));
        }
        // The beside file is fetched exactly once, whether or not a patch was found.
        EXPECT_EQ(1u, fake.RequestCount(manifest)) << "fetched once";
        // Two requests are one question during enumeration and one download; with k2 not installed
        // there is no candidate and no request.
        EXPECT_EQ(c.patchFound ? 2u : 0u, fake.RequestCount(patchManifest3)) << "asked and fetched";
    }
}

// Over HTTP with downloads in flight the patch manifest and the file beside it are asked for
// together, each on a connection of its own, after the question whether there is a patch.
TEST_F(FindBestPatchTest, ThePatchManifestAndTheFileBesideItAreFetchedInFlight) {
    Build({k2});
    Install(k2);
    QuorTest::NginxServer nginx(server.path());
    ASSERT_TRUE(nginx.started());
    tree.WriteSystemConfig(nginx.baseUrl(), "/quor", "xx");
    HRESULT result = S_OK;
    // kJobTransfersInFlight lets the two downloads run at the same time.
    RemoteFileServerHTTP http(result, nginx.baseUrl(), RemoteFileServerHTTP::kJobTransfersInFlight);
    ASSERT_EQ(S_OK, result);
    const std::string manifest = "/quor/projects/game/releases/1.0.0.3/releasemanifest";
    FetchedTogether beside{manifest, tree.temp() + "/beside", 1 << 20};
    PatchManifest* patches = nullptr;
    ReleaseManifest* source = nullptr;
    ASSERT_EQ(S_OK, FindBestPatchForRelease("game", k3, fileSystem, http, patches, source, progress, &beside));
    patchManifest.reset(patches);
    sourceManifest.reset(source);
    ASSERT_TRUE(patchManifest);
    EXPECT_EQ(S_OK, beside.result);
    // Three requests are expected: a HEAD for the question whether there is a patch, then two
    // GETs.
    ASSERT_TRUE(nginx.WaitForAccessLog(3));
    const auto log = nginx.accessLog();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("HEAD", log[0].method);
    std::set<unsigned long long> connections;
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ("GET", log[i].method);
        connections.insert(log[i].connection);
    }
    EXPECT_EQ(2u, connections.size()) << "one connection each";
    // Neither GET reuses the connection the HEAD went over.
    EXPECT_FALSE(connections.count(log[0].connection)) << "not after the question on its connection";
}

// Only name and destination vary; source is always k1, and FindEntryByName does not read it.
PatchManifest::ENTRY PatchEntry(const std::string& name, DWORD destination) {
    PatchManifest::ENTRY entry;
    entry.name = name;
    entry.source = k1;
    entry.destination = destination;
    return entry;
}

TEST(FindEntryByName, OnlyASingleEntryForTheVersionIsFound) {
    PatchManifest manifest;
    // Loading refuses a name listed twice; a manifest built otherwise may still hold one.
    manifest.m_Entries = {PatchEntry("a.txt", k2), PatchEntry("B/Twice.txt", k2), PatchEntry("b/twice.TXT", k2),
                          PatchEntry("c.txt", k3)};
    // An upper-case query finds the lower-case entry and returns it with its stored spelling.
    const PatchManifest::ENTRY* found = FindEntryByName("A.TXT", k2, manifest);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ("a.txt", found->name);
    EXPECT_EQ(nullptr, FindEntryByName("b/twice.txt", k2, manifest)) << "listed twice: downloaded whole";
    EXPECT_EQ(nullptr, FindEntryByName("c.txt", k2, manifest)) << "made for another release";
    EXPECT_EQ(nullptr, FindEntryByName("d.txt", k2, manifest));
    // An empty manifest gives null without touching any entry.
    EXPECT_EQ(nullptr, FindEntryByName("a.txt", k2, PatchManifest()));
}

TEST(GreaterVersion, OrdersNewestFirstAsUnsignedNumbers) {
    EXPECT_TRUE(GreaterVersion(V(200, 0, 0, 0), V(1, 0, 0, 0)));
    // Equal versions compare false, as sort and equal_range require of a strict order.
    EXPECT_FALSE(GreaterVersion(k1, k1));
    EXPECT_FALSE(GreaterVersion(k1, k2));
}

using AddEntryBytesTest = InstallTesting::InstallTreeTest;

TEST_F(AddEntryBytesTest, OnlyWorkOnTheLocalDiskIsAdded) {
    struct Row {
        DWORD flags;
        DWORD added;  // 0: nothing
    };
    // size 1000, compressed size 300.
    const Row rows[] = {{0x00, 0}, {0x14, 0}, {0x34, 0}, {0x03, 0}, {0x04, 1300}, {0x20, 1300}, {0x10, 1300},
                        {0x06, 1300}, {0x11, 1300}};
    for (const Row& row : rows) {
        ReleaseManifest::ENTRY entry;
        entry.name = "f";
        entry.flags = row.flags;
        entry.size = 1000;
        entry.compressedSize = 300;
        QuorTest::LogCapture log;
        AddEntryBytesToTotal(entry, progress);
        // The added work is observed through the captured log: a VERBOSE disk-access line carrying
        // the amount, and never a download line.
        EXPECT_EQ(row.added != 0, log.Contains("WORK_TYPE_DISK_ACCESS")) << row.flags << "\n" << log.All();
        if (row.added) {
            EXPECT_TRUE(log.Has(Log::VERBOSE, "WORK_TYPE_DISK_ACCESS, " + std::to_string(row.added))) << row.flags;
        }
        EXPECT_FALSE(log.Contains("WORK_TYPE_DOWNLOAD")) << row.flags;
    }
}

}  // namespace
}  // namespace Quor::User::UpdateAndInstallShared
