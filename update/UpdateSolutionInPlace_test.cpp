// The solution update in place over HTTP with downloads in flight: what the later projects'
// discoveries ask for (version choice, patch search, release manifest) is on its way before the
// first project's discovery asks for anything, and their executions' package manifests before
// the first execution asks for its own; every server path is asked exactly as often as by the
// same update made one request at a time, to the same tree.
#include "update/UpdateSolutionInPlace.h"

#include <gtest/gtest.h>

#include <cctype>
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
#include "remote/TelvoLogger.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/ObservedServer.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/UpdateSolution.h"

namespace Quor::User::UpdateSolution::UpdateInPlace {
namespace {

using InstallTesting::V;
constexpr DWORD kV1 = V(1, 0, 0, 1), kV2 = V(1, 0, 0, 2);
constexpr DWORD kSuite1 = V(2, 0, 0, 1), kSuite2 = V(2, 0, 0, 2);
const std::vector<std::string> kProjects{"alpha", "beta", "gamma"};

std::string Releases(const std::string& project) {
    return "/quor/projects/" + project + "/releases/";
}

// The text with each temporary file named by `prefix` and its random letters written "<temp>".
std::string NameTemporaryFiles(std::string text, const std::string& prefix) {
    for (size_t at; (at = text.find(prefix)) != std::string::npos;) {
        size_t end = at + prefix.size();
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
        text.replace(at, end - at, "<temp>");
    }
    return text;
}

// Suite 2.0.0.1 of alpha, beta and gamma 1.0.0.1, and 2.0.0.2 of their 1.0.0.2, each changing one
// file with a patch from 1.0.0.1; served by the scripted server, the region "xx" without a
// listing of its own.
class SolutionUpdateAheadTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        ASSERT_TRUE(http.started());
        tree.WriteSystemConfig(http.baseUrl(), "/quor", "xx");
        ASSERT_EQ("/quor", Common::GetDownloadPath());  // the settings are read once, from here
        tree.InstallPatchTools();                       // the builder makes the patches with our jdiff
        auto& suite = description.AddSolution("suite");
        suite.AddRelease(kSuite1, {"xx"});
        suite.AddRelease(kSuite2, {"xx"});
        auto& first = *suite.FindRelease(kSuite1);
        auto& second = *suite.FindRelease(kSuite2);
        for (size_t i = 0; i < kProjects.size(); ++i) {
            auto& project = description.AddProject(kProjects[i]);
            auto& one = project.AddRelease(kV1, {"xx"});
            one.AddFile("data/" + kProjects[i] + ".txt", 0, std::string(3000, 'a' + static_cast<char>(i)));
            one.AddFile("kept/" + kProjects[i] + ".txt", 0, "kept by " + kProjects[i]);
            auto& two = project.AddRelease(kV2, {"xx"});
            two.AddFile("data/" + kProjects[i] + ".txt", 0,
                        std::string(3000, 'a' + static_cast<char>(i)) + "two");
            two.AddFile("kept/" + kProjects[i] + ".txt", 0, "kept by " + kProjects[i]);
            two.patches.push_back({kV1, 0, 0});
            first.projects.push_back({kProjects[i], kV1, static_cast<DWORD>(i + 1), 0});
            second.projects.push_back({kProjects[i], kV2, static_cast<DWORD>(i + 1), 0});
        }
        first.configurations = {{"en_US", kProjects}};
        second.configurations = {{"en_US", kProjects}};
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        http.ServeFolder(content.path());
    }
    void TearDown() override { TelvoLogger::Shutdown(); }

    struct Outcome {
        HRESULT result = S_OK;
        std::map<std::string, size_t> requests;  // of the update, per "METHOD path"
        QuorTest::TreeSnapshot tree;             // everything below the root but system/ and temp/
        std::string errors;                      // the update's, its temporary files named "<temp>"
    };
    // Installs suite 2.0.0.1 from the in-process server into the tree at treeRoot (the working
    // folder's), then updates it to the newest release through `inFlight` downloads at once (1: one
    // at a time, nothing fetched ahead), the hook told of every request of the update.
    Outcome InstallThenUpdate(unsigned inFlight, const std::string& treeRoot,
                              const QuorTest::ObservedServer::Hook& hook) {
        Outcome outcome;
        {
            QuorTest::LogCapture quiet(Log::ERROR);
            const InstallSolutionRelease::InputParameters input{"suite",    kSuite1, "en_US",
                                                                fileSystem, fake,    progress};
            const InstallSolutionRelease::Discover discover(input);
            outcome.result = InstallSolutionRelease::Execute(discover).m_hr;
            EXPECT_EQ(S_OK, outcome.result) << quiet.Errors();
            if (FAILED(outcome.result)) return outcome;
        }
        const size_t before = http.requests().size();
        {
            HRESULT made = E_FAIL;
            auto connection =
                std::make_shared<Common::HTTPConnection>(made, http.baseUrl(), 80, 60, false, nullptr);
            EXPECT_EQ(S_OK, made);
            RemoteFileServerHTTP remote(connection, inFlight);
            QuorTest::ObservedServer server(
                remote, hook ? hook : [](const std::string&) {});
            const std::string solution = "suite", configuration = "en_US";
            QuorTest::LogCapture log(Log::ERROR);
            const UpdateSolution::InputParameters input{solution,   configuration, INVALID_RELEASE_VERSION,
                                                        fileSystem, server,        progress};
            const UpdateSolution::Discover discover(input);
            EXPECT_NE(nullptr, discover.m_UpdateInPlaceDiscover) << "the update is made in place";
            outcome.result = UpdateSolution::Execute(discover, nullptr).m_hr;
            outcome.errors = log.Errors();
        }
        outcome.errors = NameTemporaryFiles(outcome.errors, treeRoot + "/temp/TMP");
        outcome.requests = Requests(before);
        ManagedFileHelper::Release();
        outcome.tree = QuorTest::TakeSnapshot(treeRoot, {"system/", "temp/"});
        EXPECT_TRUE(std::filesystem::is_empty(treeRoot + "/temp")) << inFlight;
        return outcome;
    }
    // The same in a tree of its own (the working folder moved there meanwhile).
    Outcome InOtherTree(unsigned inFlight) {
        QuorTest::QuorTree other;
        other.InstallPatchTools();
        const std::string otherRoot = Common::LocalRootFolder::Get();
        EXPECT_NE(root, otherRoot);
        return InstallThenUpdate(inFlight, otherRoot, {});
    }
    // Requests per "METHOD path" from the index `from` of the server's record on.
    std::map<std::string, size_t> Requests(size_t from) const {
        std::map<std::string, size_t> counts;
        const std::vector<QuorTest::RecordedRequest> requests = http.requests();
        for (size_t i = from; i < requests.size(); ++i) ++counts[requests[i].method + " " + requests[i].path];
        return counts;
    }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer fake{content.path(), "/quor", "xx"};
    QuorTest::ScriptedHttpServer http;
};

// Observed when alpha's discovery begins (its version choice) and when alpha's execution asks for
// the size of its patches' package manifest: the other projects' requests of the same phase were
// made.
TEST_F(SolutionUpdateAheadTest, LaterProjectsRequestsAreOnTheirWayBeforeTheFirstProjectAsks) {
    const Outcome oneAtATime = InOtherTree(1);
    ASSERT_EQ(S_OK, oneAtATime.result) << oneAtATime.errors;

    const auto packages = [](const std::string& project) {
        return Releases(project) + "1.0.0.2/packages/patches/1.0.0.1/packagemanifest";
    };
    const std::string discovering = "ProjectReleases alpha", executing = "GetFileSize " + packages("alpha");
    std::map<std::string, std::set<std::string>> askedBefore;
    const size_t before = http.requests().size();
    const Outcome ahead = InstallThenUpdate(4, root, [&](const std::string& request) {
        if ((request != discovering && request != executing) || askedBefore.count(request)) return;
        for (const auto& [made, count] : Requests(before)) askedBefore[request].insert(made);
    });
    ASSERT_EQ(S_OK, ahead.result) << ahead.errors;
    for (const char* project : {"beta", "gamma"}) {
        SCOPED_TRACE(project);
        for (const std::string& request :
             {"GET " + Releases(project) + "releaselisting_xx", "GET " + Releases(project) + "releaselisting",
              "HEAD " + Releases(project) + "1.0.0.2/xx_OK",
              "HEAD " + Releases(project) + "1.0.0.2/patchmanifests/1.0.0.1.patchmanifest",
              "GET " + Releases(project) + "1.0.0.2/patchmanifests/1.0.0.1.patchmanifest",
              "GET " + Releases(project) + "1.0.0.2/releasemanifest"})
            EXPECT_TRUE(askedBefore[discovering].count(request))
                << request << " was not asked before alpha's discovery began";
        EXPECT_TRUE(askedBefore[executing].count("HEAD " + packages(project)))
            << "its package manifest was not asked for before alpha's execution asked for its own";
    }
    EXPECT_EQ(oneAtATime.requests, ahead.requests) << "every path is asked as often as one request at a time";
    EXPECT_EQ("", QuorTest::SnapshotDifference(oneAtATime.tree, ahead.tree));
}

// beta's target manifest is not on the server: its discovery fails and stops the walk (alpha was
// updated in place already). gamma's requests came ahead and are dropped: gamma is never touched,
// and the tree, the result and the errors are those of the same update made one request at a time.
TEST_F(SolutionUpdateAheadTest, ADiscoveryFailingAtOneProjectLeavesTheTreeAsOneRequestAtATime) {
    http.SetResponse(Releases("beta") + "1.0.0.2/releasemanifest", {.status = 404});
    const Outcome oneAtATime = InOtherTree(1);
    EXPECT_TRUE(FAILED(oneAtATime.result));
    const size_t before = http.requests().size();
    const Outcome ahead = InstallThenUpdate(4, root, {});
    EXPECT_EQ(oneAtATime.result, ahead.result);
    EXPECT_EQ("", QuorTest::SnapshotDifference(oneAtATime.tree, ahead.tree));
    EXPECT_EQ(oneAtATime.errors, ahead.errors);
    EXPECT_FALSE(QuorTest::Exists(root + "/projects/gamma/releases/1.0.0.2"));
    EXPECT_TRUE(QuorTest::Exists(root + "/projects/gamma/releases/1.0.0.1/S_OK"));
    EXPECT_EQ(1u, Requests(before).count("GET " + Releases("gamma") + "1.0.0.2/releasemanifest"))
        << "gamma's manifest came ahead";
}

}  // namespace
}  // namespace Quor::User::UpdateSolution::UpdateInPlace
