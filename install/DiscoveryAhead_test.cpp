// The solution installation's project phases over HTTP with downloads in flight: what the later
// projects' discoveries (and executions) ask for is on its way before the first project asks for
// its own, and a discovery that fails leaves the tree as it does one request at a time.
#include "install/DiscoveryAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "remote/RemoteFileServerHTTP.h"
#include "remote/ServerSettings.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/ObservedServer.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
constexpr DWORD kProject = V(1, 0, 0, 1);
constexpr DWORD kSuite = V(2, 0, 0, 1);
const std::vector<std::string> kProjects{"alpha", "beta", "gamma"};

std::string ManifestPath(const std::string& project) {
    return "/quor/projects/" + project + "/releases/1.0.0.1/releasemanifest";
}

// Suite 2.0.0.1 of alpha, beta and gamma 1.0.0.1 (a few plain files each), served by the scripted
// server from the built content tree.
class SolutionDiscoveryAheadTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        ASSERT_TRUE(http.started());
        tree.WriteSystemConfig(http.baseUrl(), "/quor", "xx");
        auto& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
        for (size_t i = 0; i < kProjects.size(); ++i) {
            auto& release = description.AddProject(kProjects[i]).AddRelease(kProject, {"xx"});
            release.AddFile("data/" + kProjects[i] + ".txt", 0, "bytes of " + kProjects[i]);
            release.AddFile("shared/n.txt", 0, std::string(100 + i, 'n'));
            suite.projects.push_back({kProjects[i], kProject, static_cast<DWORD>(i + 1), 0});
        }
        suite.configurations = {{"en_US", kProjects}};
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        http.ServeFolder(content.path());
    }

    // The server in front of the scripted one, `inFlight` downloads at once (1: one at a time,
    // nothing fetched ahead).
    std::unique_ptr<RemoteFileServerHTTP> Server(unsigned inFlight) {
        HRESULT made = E_FAIL;
        auto connection =
            std::make_shared<Common::HTTPConnection>(made, http.baseUrl(), 80, 60, false, nullptr);
        EXPECT_EQ(S_OK, made);
        return std::make_unique<RemoteFileServerHTTP>(connection, inFlight);
    }
    HRESULT Install(IRemoteFileServer& server) {
        const InstallSolutionRelease::InputParameters input{"suite",    kSuite, "en_US",
                                                            fileSystem, server, progress};
        const InstallSolutionRelease::Discover discover(input);
        return InstallSolutionRelease::Execute(discover).m_hr;
    }
    std::set<std::string> RequestedPaths() const {
        std::set<std::string> paths;
        for (const QuorTest::RecordedRequest& request : http.requests()) paths.insert(request.path);
        return paths;
    }
    // Everything below the root (empty folders too), but system/ and temp/.
    static QuorTest::TreeSnapshot Everything(const std::string& root) {
        ManagedFileHelper::Release();
        return QuorTest::TakeSnapshot(root, {"system/", "temp/"});
    }
    static bool TempEmpty(const std::string& root) { return std::filesystem::is_empty(root + "/temp"); }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::ScriptedHttpServer http;
};

// Observed when alpha's discovery asks for its release manifest, and when alpha's execution asks for
// the size of its package manifest: the other projects' requests of the same phase were made.
TEST_F(SolutionDiscoveryAheadTest, LaterProjectsRequestsAreOnTheirWayBeforeTheFirstProjectAsks) {
    const std::unique_ptr<RemoteFileServerHTTP> remote = Server(4);
    const auto packages = [](const std::string& project) {
        return "/quor/projects/" + project + "/releases/1.0.0.1/packages/files/packagemanifest";
    };
    std::map<std::string, std::set<std::string>> askedBefore;
    QuorTest::ObservedServer server(*remote, [&](const std::string& request) {
        if ((request == "GetFile " + ManifestPath("alpha") ||
             request == "GetFileSize " + packages("alpha")) &&
            !askedBefore.count(request))
            askedBefore[request] = RequestedPaths();
    });
    QuorTest::LogCapture log(Log::ERROR);
    ASSERT_EQ(S_OK, Install(server)) << log.Errors();
    const std::set<std::string>& discovering = askedBefore["GetFile " + ManifestPath("alpha")];
    const std::set<std::string>& executing = askedBefore["GetFileSize " + packages("alpha")];
    for (const char* project : {"beta", "gamma"}) {
        EXPECT_TRUE(discovering.count(ManifestPath(project)))
            << project << "'s manifest was not asked for before alpha's discovery asked for its own";
        EXPECT_TRUE(executing.count(packages(project)))
            << project << "'s package manifest was not asked for before alpha's execution asked for its own";
    }
    for (const std::string& project : kProjects) {
        EXPECT_EQ(1u, http.RequestCount(ManifestPath(project))) << project;
        EXPECT_EQ(1u, http.RequestCount(packages(project))) << project;
    }
    EXPECT_EQ("", QuorTest::SnapshotDifference(QuorTest::ExpectedSolutionInstall(description, content.path(),
                                                                                 "suite", kSuite, "en_US"),
                                               InstallTesting::InstalledSnapshot(root)));
    EXPECT_TRUE(TempEmpty(root));
}

// beta's manifest is not on the server: its discovery fails and stops the loop. What gamma's
// discovery would have asked for came ahead and is dropped: gamma is never touched, and the tree
// and the failure are those of the same installation made one request at a time.
TEST_F(SolutionDiscoveryAheadTest, ADiscoveryFailingAtOneProjectLeavesTheTreeAsOneRequestAtATime) {
    http.SetResponse(ManifestPath("beta"), {.status = 404});
    struct Outcome {
        HRESULT result = S_OK;
        QuorTest::TreeSnapshot tree;
        std::vector<std::string> errors;
    };
    const auto install = [&](unsigned inFlight, const std::string& treeRoot) {
        Outcome outcome;
        const std::unique_ptr<RemoteFileServerHTTP> server = Server(inFlight);
        QuorTest::LogCapture log;
        outcome.result = Install(*server);
        outcome.tree = Everything(treeRoot);
        std::string errors = log.Errors();
        for (size_t at; (at = errors.find(treeRoot)) != std::string::npos;)
            errors.replace(at, treeRoot.size(), "<root>");
        for (size_t start = 0, end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1)
            outcome.errors.push_back(errors.substr(start, end - start));
        EXPECT_TRUE(TempEmpty(treeRoot)) << inFlight;
        EXPECT_FALSE(QuorTest::Exists(treeRoot + "/projects/gamma")) << inFlight;
        return outcome;
    };
    // The settings are read once per process: here, from this tree's system.cfg.
    ASSERT_EQ("/quor", Common::GetDownloadPath());
    Outcome oneAtATime;
    {
        QuorTest::QuorTree other;  // its own root, the working folder moved there for the scope
        const std::string otherRoot = Common::LocalRootFolder::Get();
        ASSERT_NE(root, otherRoot);
        oneAtATime = install(1, otherRoot);
    }
    const size_t before = http.requests().size();
    const Outcome ahead = install(4, root);
    EXPECT_TRUE(FAILED(oneAtATime.result));
    EXPECT_EQ(oneAtATime.result, ahead.result);
    EXPECT_EQ("", QuorTest::SnapshotDifference(oneAtATime.tree, ahead.tree));
    EXPECT_EQ(oneAtATime.errors, ahead.errors);
    const std::vector<QuorTest::RecordedRequest> requests = http.requests();
    EXPECT_TRUE(std::any_of(
        requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
        [](const QuorTest::RecordedRequest& request) { return request.path == ManifestPath("gamma"); }))
        << "gamma's manifest came ahead";
}

}  // namespace
}  // namespace Quor::User
