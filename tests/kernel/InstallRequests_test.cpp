// The kernel's install, uninstall and program-start requests end to end: a raw client, the request
// server and the handlers on the engine of this build, against nginx serving a content tree made
// by the content-tree builder. Installed trees are compared with what the description implies.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "common/testing/LogCapture.h"
#include "install/InstalledState.h"
#include "kernel/Engine.h"
#include "kernel/testing/KernelClient.h"
#include "kernel/testing/TestKernel.h"
#include "protocol/PacketType.h"
#include "remote/process/Process.h"
#include "tests/kit/NginxServer.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/InstalledTree.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

using namespace Quor::OrvaneProtocol;
using QuorTest::KernelClient;
using QuorTest::RecordedCall;
using Request = std::function<void(IAppToOrvane&)>;

// Passed as the solution version when none is named, and then the answer carries the version the
// discovery chose (kSuite here). It also comes back as the answer's word when no release is
// settled on, as in the preview of a version that is not installed and in the uninstall.
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr DWORD kV1 = 0x01000001;     // 1.0.0.1
constexpr DWORD kSuite = 0x02000001;  // 2.0.0.1
// The script of alpha that CreateProcessRequest runs; the repair test also damages it and expects
// it to be the one file fetched again.
const char* const kProgram = "Game.app/Contents/MacOS/Game";

std::string Bytes(size_t size, unsigned seed) {
    return QuorTest::SymbolBytes(size, seed, "abcdefghijklmnopqrstuvwxyz");
}

// Holds a project installation at its start until the request's cancel flag is set, so that a
// Cancel sent once `running` is ready reaches a running installation; a solution installation
// waits for the flag likewise and then fails.
class CancelGate : public Quor::Orvane::Engine {
public:
    // Set as soon as an install reaches the gate; tests wait on its future before sending Cancel.
    // A std::promise can be fulfilled once only, so each CancelGate serves a single install.
    std::promise<void> running;

    // Waits for the cancel flag and then hands the request to the real engine, so the base install
    // starts with the flag already set. The first cancel test expects the answer to that to be
    // 0x80004004 and no S_OK mark.
    HRESULT InstallProjectRelease(const std::string& project, DWORD version, FileSystem& fs, Server& server,
                                  Progress& progress) override {
        AwaitCancel(progress);
        return Engine::InstallProjectRelease(project, version, fs, server, progress);
    }
    // As the solution install's execution does when a project sees the cancellation.
    HRESULT InstallSolutionRelease(const std::string&, DWORD version, const std::string&, FileSystem&, Server&,
                                   Progress& progress, DWORD& settled) override {
        AwaitCancel(progress);
        // Reports the requested version as settled even though it fails; the cancelled-solution
        // test expects this version (kSuite) as the answer's word alongside the abort result.
        settled = version;
        return E_FAIL;
    }

private:
    // Signals `running` before polling, so the test's Cancel cannot arrive before the handler
    // holds the progress object. Polls every millisecond for at most 30000 rounds, then returns
    // even without a cancel; a null flag returns at once. The acquire load pairs with the kernel
    // setting the flag from another thread.
    void AwaitCancel(Progress& progress) {
        running.set_value();
        const signed char* cancel = progress.GetCancelFlag();
        for (int i = 0; cancel && i < 30000 && !__atomic_load_n(cancel, __ATOMIC_ACQUIRE); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// SetUp only describes the content; each test calls Start, optionally with its own engine, before
// sending any request.
class InstallRequests : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTest::UseOwnInstance();
        Quor::User::RegisterInstalledStateServices();
        Quor::Tools::ContentTree::ReleaseSpec& alpha = description.AddProject("alpha").AddRelease(kV1, {"xx"});
        // The script writes its working folder, first argument and the vorn_launched variable to
        // `ran` outside the tree. The start test compares that line with the canonical deploy
        // folder, "one argument" and "true". "$1" is quoted, so an argument with a space stays
        // whole.
        alpha.AddFile(kProgram, 0, "#!/bin/sh\necho \"$PWD|$1|$vorn_launched\" > '" + outside.path() + "/ran'\n");
        alpha.AddFile("data/z.txt", 0x04, Bytes(70000, 1));
        alpha.AddFile("m/shared.dat", 0x01, Bytes(9000, 2));
        alpha.AddFile("a/t1.bin", 0x06, Bytes(12000, 3));
        Quor::Tools::ContentTree::ProductSpec& suite = description.AddSolution("suite");
        Quor::Tools::ContentTree::ReleaseSpec& release = suite.AddRelease(kSuite, {"xx"});
        // The suite release pins alpha at kV1, so installing the suite installs alpha's release
        // too.
        release.projects = {{"alpha", kV1, 5, 0}};
        // ExpectedSuite and every solution request use this en_US configuration, the only one,
        // which contains alpha.
        release.configurations = {{"en_US", {"alpha"}}};
        // GameVersion's requests name this listing "g1"; it maps to the single suite release,
        // kSuite.
        suite.versionListing = {{"g1", {kSuite}}};
    }
    // The order matters: the content tree must exist before nginx serves it, and the system config
    // needs nginx's URL before the kernel starts. With a null engine the handlers are left to
    // TestKernel::Handlers.
    void Start(std::shared_ptr<Quor::Orvane::Engine> engine = nullptr) {
        std::string error;
        ASSERT_TRUE(Quor::Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        nginx = std::make_unique<QuorTest::NginxServer>(content.path());
        ASSERT_TRUE(nginx->started());
        // Points the kernel at nginx under /quor, with the same "xx" the releases were added with.
        tree.WriteSystemConfig(nginx->baseUrl(), "/quor", "xx");
        kernel = std::make_unique<QuorTest::TestKernel>(QuorTest::TestKernel::Handlers(engine));
        ASSERT_EQ(S_OK, kernel->hr);
        client = std::make_unique<KernelClient>(kernel->port);
    }
    // The answer, and how many progress reports of the request came before it.
    RecordedCall Ask(const Request& request, size_t* progressReports = nullptr) {
        EXPECT_TRUE(client->Request(request));
        size_t reports = 0;
        for (;;) {
            auto call = client->Next();
            EXPECT_TRUE(call.has_value()) << "no answer";
            if (!call) return RecordedCall();
            if (call->operation != "RequestProgress") {
                if (progressReports) *progressReports = reports;
                return *call;
            }
            // Each progress report must carry the newest id from Id(), so a request's id has to be
            // made just before its Ask.
            EXPECT_EQ(call->requestId, m_LastId);
            ++reports;
        }
    }
    // Ids start at 1 and grow by one per request, which keeps answers of successive requests
    // apart.
    DWORD Id() { return ++m_LastId; }
    // `preview` asks what an install would do without writing anything; `uninstall` removes the
    // game version instead of installing it.
    RecordedCall GameVersion(DWORD id, const std::string& configuration, bool preview, bool uninstall) {
        return Ask([&](IAppToOrvane& s) {
            s.InstallSolutionReleaseByProjectVersionRequest(0, id, "suite", "g1", configuration, preview, uninstall);
        });
    }

    QuorTest::TreeSnapshot Tree() const { return InstallTesting::InstalledSnapshot(tree.root()); }
    QuorTest::TreeSnapshot ExpectedAlpha() const {
        return QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kV1);
    }
    QuorTest::TreeSnapshot ExpectedSuite() const {
        return QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, "en_US");
    }
    // The S_OK file inside a release folder marks it complete. The cancel and repair tests check
    // that it is absent.
    std::string AlphaOk() const { return tree.root() + "projects/alpha/releases/1.0.0.1/S_OK"; }
    std::string SuiteOk() const { return tree.root() + "solutions/suite/releases/2.0.0.1/S_OK"; }

    QuorTest::LogCapture quiet{Quor::Log::USER};
    QuorTest::QuorTree tree;
    QuorTest::TempDir content{"quorcontent"};
    QuorTest::TempDir outside{"quorprogram"};
    Quor::Tools::ContentTree::ContentDescription description;
    std::unique_ptr<QuorTest::NginxServer> nginx;
    std::unique_ptr<QuorTest::TestKernel> kernel;
    std::unique_ptr<KernelClient> client;
    DWORD m_LastId = 0;
};

TEST_F(InstallRequests, AProjectReleaseInstallsWithProgressThenUninstalls) {
    Start();
    size_t reports = 0;
    const DWORD install = Id();
    // The install must send at least one progress report before its S_OK answer.
    EXPECT_EQ(RecordedCall("InstallProjectReleaseResponse", 0, install).Result(S_OK),
              Ask([&](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, install, "alpha", kV1); }, &reports));
    EXPECT_GT(reports, 0u);
    // An empty difference means the installed tree matches, file by file, what the description
    // implies.
    EXPECT_EQ(QuorTest::SnapshotDifference(ExpectedAlpha(), Tree()), "");

    const DWORD listed = Id();
    EXPECT_EQ(RecordedCall("EnumerateInstalledProjectReleasesResponse", 0, listed).Result(S_OK).Versions({kV1}),
              Ask([&](IAppToOrvane& s) { s.EnumerateInstalledProjectReleasesRequest(0, listed, "alpha"); }));

    const DWORD uninstall = Id();
    EXPECT_EQ(RecordedCall("UninstallProjectReleaseResponse", 0, uninstall).Result(S_OK),
              Ask([&](IAppToOrvane& s) { s.UninstallProjectReleaseRequest(0, uninstall, "alpha", kV1); },
                  &reports));
    EXPECT_EQ(reports, 0u);  // an uninstall of a project release reports nothing
    // The uninstall leaves no installed file behind, the same as a fresh tree.
    EXPECT_EQ(QuorTest::SnapshotDifference({}, Tree()), "");
    // Nothing left to remove.
    const DWORD again = Id();
    // A second uninstall of the same release fails, since nothing is left to remove.
    EXPECT_EQ(RecordedCall("UninstallProjectReleaseResponse", 0, again).Result(E_FAIL),
              Ask([&](IAppToOrvane& s) { s.UninstallProjectReleaseRequest(0, again, "alpha", kV1); }));
}

TEST_F(InstallRequests, ACancelledInstallAnswersAbortAndLeavesTheReleaseIncomplete) {
    auto gate = std::make_shared<CancelGate>();
    std::future<void> running = gate->running.get_future();
    Start(gate);
    const DWORD install = Id();
    ASSERT_TRUE(client->Request([&](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, install, "alpha", kV1); }));
    // Blocks until CancelGate holds the install, so the Cancel below reaches a running request
    // rather than a queued one.
    running.wait();
    // The Cancel packet carries the install's own id, which tells the kernel which request to
    // cancel.
    ASSERT_TRUE(client->Send(QuorTest::RawRequest(12, install, PACKET_TYPE_CANCEL)));
    EXPECT_EQ(RecordedCall("InstallProjectReleaseResponse", 0, install).Result(static_cast<HRESULT>(0x80004004u)),
              client->Answer());
    // The cancelled install must not mark the release complete.
    EXPECT_FALSE(std::filesystem::exists(AlphaOk()));
}

// The solution install reports a project that saw the cancellation as a plain failure; the client
// that cancelled is still answered 0x80004004.
TEST_F(InstallRequests, ACancelledSolutionInstallAnswersAbort) {
    auto gate = std::make_shared<CancelGate>();
    std::future<void> running = gate->running.get_future();
    Start(gate);
    const DWORD install = Id();
    ASSERT_TRUE(client->Request(
        [&](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, install, "suite", kSuite, "en_US"); }));
    running.wait();
    ASSERT_TRUE(client->Send(QuorTest::RawRequest(12, install, PACKET_TYPE_CANCEL)));
    EXPECT_EQ(RecordedCall("InstallSolutionReleaseResponse", 0, install)
                  .Result(static_cast<HRESULT>(0x80004004u))
                  .Word(kSuite),
              client->Answer());
    // As with the project, no S_OK mark is left for the cancelled solution release.
    EXPECT_FALSE(std::filesystem::exists(SuiteOk()));
}

TEST_F(InstallRequests, ASolutionReleaseInstallsAtTheVersionTheDiscoverySettledOn) {
    Start();
    const DWORD install = Id();
    size_t reports = 0;
    EXPECT_EQ(RecordedCall("InstallSolutionReleaseResponse", 0, install).Result(S_OK).Word(kSuite),
              Ask([&](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, install, "suite", kNone, "en_US"); },
                  &reports));
    // Solution installs report progress too.
    EXPECT_GT(reports, 0u);
    EXPECT_EQ(QuorTest::SnapshotDifference(ExpectedSuite(), Tree()), "");

    // A release the server does not offer: nothing settled on, nothing written.
    const QuorTest::TreeSnapshot before = Tree();
    const DWORD missing = Id();
    const RecordedCall answer =
        Ask([&](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, missing, "suite", 0x02000009, "en_US"); });
    EXPECT_EQ("InstallSolutionReleaseResponse", answer.operation);
    EXPECT_TRUE(FAILED(answer.hr)) << answer;
    EXPECT_EQ(QuorTest::SnapshotDifference(before, Tree()), "");

    const DWORD uninstall = Id();
    EXPECT_EQ(RecordedCall("UninstallSolutionReleaseResponse", 0, uninstall).Result(S_OK),
              Ask([&](IAppToOrvane& s) { s.UninstallSolutionReleaseRequest(0, uninstall, "suite", kSuite); }));
    EXPECT_EQ(QuorTest::SnapshotDifference({}, Tree()), "");
}

TEST_F(InstallRequests, AGameVersionIsPreviewedInstalledPreviewedAgainAndUninstalled) {
    Start();
    const RecordedCall preview = GameVersion(Id(), "en_US", true, false);
    EXPECT_EQ(S_OK, preview.hr) << preview;
    // Not installed yet, so the preview settles on no release.
    EXPECT_EQ(std::vector<DWORD>{kNone}, preview.words);
    ASSERT_EQ(1u, preview.texts.size());
    EXPECT_TRUE(preview.texts[0].starts_with("{\"result\":\"SUCCESS\",\"remainingTime\":")) << preview.texts[0];
    // The preview must report bytes still to fetch: its text may not contain a remainingBytes of 0
    // closing the JSON.
    EXPECT_EQ(preview.texts[0].find(",\"remainingBytes\":0}"), std::string::npos) << preview.texts[0];
    EXPECT_FALSE(std::filesystem::exists(SuiteOk()));
    EXPECT_FALSE(std::filesystem::exists(AlphaOk()));

    const DWORD install = Id();
    EXPECT_EQ(RecordedCall("InstallSolutionReleaseByProjectVersionResponse", 0, install)
                  .Result(S_OK)
                  .Word(kSuite)
                  .Text(""),
              GameVersion(install, "en_US", false, false));
    EXPECT_EQ(QuorTest::SnapshotDifference(ExpectedSuite(), Tree()), "");

    const DWORD again = Id();
    EXPECT_EQ(RecordedCall("InstallSolutionReleaseByProjectVersionResponse", 0, again)
                  .Result(S_OK)
                  .Word(kSuite)
                  .Text("{\"result\":\"INSTALLED\"}"),
              GameVersion(again, "EN_us", true, false));

    const DWORD uninstall = Id();
    EXPECT_EQ(RecordedCall("InstallSolutionReleaseByProjectVersionResponse", 0, uninstall)
                  .Result(S_OK)
                  .Word(kNone)
                  .Text(""),
              GameVersion(uninstall, "en_US", false, true));
    EXPECT_EQ(QuorTest::SnapshotDifference({}, Tree()), "");
}

// A damaged release loses what does not belong and its mark; an update of the project then
// fetches only what the repair took away and completes the release again.
TEST_F(InstallRequests, ARepairMendsADamagedTreeAndAnUpdateMakesTheReleaseWhole) {
    Start();
    const DWORD install = Id();
    ASSERT_EQ(RecordedCall("InstallProjectReleaseResponse", 0, install).Result(S_OK),
              Ask([&](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, install, "alpha", kV1); }));
    const std::string deploy = tree.root() + "projects/alpha/releases/1.0.0.1/deploy/";
    // Overwrites the program with different contents, so it no longer matches the manifest.
    QuorTest::WriteFile(deploy + kProgram, "#!/bin/sh\necho damaged\n");
    QuorTest::WriteFile(deploy + "junk.txt", "junk");
    // Junk outside the release folder but under the project's folder, which the repair must remove
    // as well.
    QuorTest::WriteFile(tree.root() + "projects/alpha/junk/file", "junk");
    // The access log's size is the baseline for counting what the repair and the update fetch.
    const size_t fetchedBefore = nginx->accessLog().size();

    size_t reports = 0;
    const DWORD repair = Id();
    EXPECT_EQ(RecordedCall("RepairResponse", 0, repair).Result(S_OK),
              Ask([&](IAppToOrvane& s) { s.RepairRequest(0, repair, 0); }, &reports));
    EXPECT_GT(reports, 0u);
    for (const std::string& gone : {deploy + kProgram, deploy + "junk.txt", tree.root() + "projects/alpha/junk", AlphaOk()})
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    EXPECT_TRUE(std::filesystem::exists(deploy + "data/z.txt"));
    // The repair only removes files; the log must not grow.
    EXPECT_EQ(nginx->accessLog().size(), fetchedBefore);  // a repair downloads nothing

    const DWORD update = Id();
    EXPECT_EQ(RecordedCall("UpdateProjectResponse", 0, update).Result(S_OK).Word(kV1),
              Ask([&](IAppToOrvane& s) { s.UpdateProjectRequest(0, update, "alpha"); }, &reports));
    EXPECT_GT(reports, 0u);
    EXPECT_EQ(QuorTest::SnapshotDifference(ExpectedAlpha(), Tree()), "");
    std::vector<std::string> files;
    const auto log = nginx->accessLog();
    // Counts plain file fetches made after the repair and ignores package URIs. Exactly one is
    // expected, the program the repair took away, while z.txt stays as it was.
    for (size_t i = fetchedBefore; i < log.size(); ++i)
        if (log[i].uri.find("/files/") != std::string::npos && log[i].uri.find("/packages/") == std::string::npos)
            files.push_back(log[i].uri);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_NE(files[0].find(std::string("/files/") + kProgram), std::string::npos) << files[0];
}

TEST_F(InstallRequests, AProgramOfAnInstalledReleaseStartsInItsDeployFolder) {
    Start();
    const DWORD install = Id();
    ASSERT_EQ(RecordedCall("InstallProjectReleaseResponse", 0, install).Result(S_OK),
              Ask([&](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, install, "alpha", kV1); }));
    // No trailing slash here, so the canonical path matches the $PWD that the script wrote.
    const std::string deploy = tree.root() + "projects/alpha/releases/1.0.0.1/deploy";

    const DWORD start = Id();
    const RecordedCall answer = Ask(
        [&](IAppToOrvane& s) { s.CreateProcessRequest(0, start, "alpha", kV1, "Game.app", "one argument"); });
    ASSERT_EQ("CreateProcessResponse", answer.operation);
    ASSERT_EQ(S_OK, answer.hr) << answer;
    // The first word is the new process's id and must not be 0; the second word is not checked
    // here.
    ASSERT_EQ(2u, answer.words.size());
    const DWORD pid = answer.words[0];
    ASSERT_NE(0u, pid);
    // The kernel's process helpers collect the program; wait for it through them.
    ASSERT_EQ(Vorn::ProcessWaitResult::Exited, Vorn::processWaitPid(static_cast<Vorn::ProcessId>(pid), 20000));
    // canonical resolves symbolic links in the deploy path, as the working folder the script sees
    // does.
    EXPECT_EQ(std::filesystem::canonical(deploy).string() + "|one argument|true\n",
              QuorTest::ReadFile(outside.path() + "/ran"));

    const DWORD unknown = Id();
    // A project with no installed release fails with E_FAIL, and both words are 0.
    EXPECT_EQ(RecordedCall("CreateProcessResponse", 0, unknown).Result(E_FAIL).Word(0).Word(0),
              Ask([&](IAppToOrvane& s) { s.CreateProcessRequest(0, unknown, "beta", kV1, "Game.app", ""); }));
}

}  // namespace
