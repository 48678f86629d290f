// A deploy file kept compressed (flag 0x10) whose stream is followed by bytes of no stream is
// damage on every road of the resident kernel program, asked over the protocol as a client asks,
// against nginx: validation fetches it again (or copies it again into a solution's deploy folder),
// the copy step of a solution release does not take it, and a repair deletes it and withdraws the
// marks over it. After every step no release marked complete holds other bytes than it lists.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ConvertVersion.h"
#include "kernel/testing/KernelClient.h"
#include "tests/kit/TestData.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/CompleteReleases.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

using Quor::Common::ConvertVersion;
using Quor::OrvaneProtocol::IAppToOrvane;
using Quor::Tools::ContentTree::ReleaseSpec;

constexpr DWORD kSuite = 0x02000001;  // 2.0.0.1
constexpr DWORD kZlibKept = 0x14;
constexpr DWORD kLzmaKept = 0x30;
const std::string kAfterTheStream = "24 bytes after the end.\n";

// Bytes as a failure shows them: how many, and their digest.
std::string Described(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, MD5 " + QuorTest::Md5Hex(bytes);
}

class KeptCompressedCopyTest : public ServingKernelTest {
protected:
    // The result of one request (its progress reports passed over); E_UNEXPECTED without an answer.
    HRESULT Ask(const std::function<void(IAppToOrvane&)>& request) {
        QuorTest::KernelClient client(port);
        if (!client.Request(request)) return E_UNEXPECTED;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end)
            if (const auto call = client.Next(1000); call && call->operation != "RequestProgress")
                return call->hr;
        return E_UNEXPECTED;
    }
    HRESULT InstallSuite() {
        return Ask([](IAppToOrvane& k) { k.InstallSolutionReleaseRequest(0, 1, "suite", kSuite, "en_US"); });
    }
    std::string Release(const char* tree, const std::string& name, DWORD version) const {
        return root->root() + "/" + tree + "/" + name + "/releases/" + ConvertVersion::ToString(version);
    }
    bool Complete(const char* tree, const std::string& name, DWORD version) const {
        return QuorTest::Exists(Release(tree, name, version) + "/S_OK");
    }
    std::string ProjectCopy(const std::string& name) const {
        return Release("projects", "game", kFirst) + "/deploy/" + name;
    }
    std::string SolutionCopy(const std::string& name) const {
        return Release("solutions", "suite", kSuite) + "/deploy/" + name;
    }
    std::string Held(const std::string& path) const {
        return QuorTest::Exists(path) ? QuorTest::ReadFile(path) : "";
    }
    void Append(const std::string& path) const {
        QuorTest::WriteFile(path, QuorTest::ReadFile(path) + kAfterTheStream);
    }

    ContentDescription description;
};

TEST_F(KeptCompressedCopyTest, BytesAfterTheStreamAreDamageOnEveryRoad) {
    ReleaseSpec& game = description.AddProject("game").AddRelease(kFirst, {"xx"});
    game.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
    game.AddFile("data/kept.z", kZlibKept, QuorTest::TextBytes(20000, 4));
    game.AddFile("data/kept.lzma", kLzmaKept, QuorTest::TextBytes(20000, 5));
    ReleaseSpec& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
    suite.projects = {{"game", kFirst, 1, 0}};
    suite.configurations = {{"en_US", {"game"}}};
    Serve(description);
    if (HasFatalFailure()) return;
    StartKernel();
    if (HasFatalFailure()) return;
    const std::vector<std::string> names = {"data/kept.z", "data/kept.lzma"};

    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "game", kFirst); }));
    std::vector<std::string> stored;
    for (const std::string& name : names) {
        stored.push_back(QuorTest::ReadFile(ProjectCopy(name)));
        Append(ProjectCopy(name));
    }

    // Validation fetches each again: it is right afterwards, and the release keeps its mark.
    EXPECT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.ValidateProjectRequest(0, 1, "game"); }));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Described(stored[i]), Described(Held(ProjectCopy(names[i])))) << names[i];
    EXPECT_TRUE(Complete("projects", "game", kFirst));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));

    // The copy step does not take a damaged copy into a solution release: the installation fails
    // and leaves the release without its mark; the next one fetches the project's copy again.
    Append(ProjectCopy(names[0]));
    EXPECT_TRUE(FAILED(InstallSuite()));
    EXPECT_FALSE(Complete("solutions", "suite", kSuite));
    EXPECT_NE(Described(stored[0] + kAfterTheStream), Described(Held(SolutionCopy(names[0]))));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));
    EXPECT_EQ(S_OK, InstallSuite());
    EXPECT_TRUE(Complete("solutions", "suite", kSuite));
    EXPECT_EQ(Described(stored[0]), Described(Held(ProjectCopy(names[0]))));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));

    // The validation of the solution copies a damaged deploy copy again from its project.
    Append(SolutionCopy(names[1]));
    EXPECT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.ValidateSolutionRequest(0, 1, "suite"); }));
    EXPECT_EQ(Described(stored[1]), Described(Held(SolutionCopy(names[1]))));
    EXPECT_TRUE(Complete("solutions", "suite", kSuite));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));

    // A repair deletes a damaged copy and withdraws the marks of the releases over it.
    Append(ProjectCopy(names[1]));
    EXPECT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.RepairRequest(0, 1, 0); }));
    EXPECT_FALSE(QuorTest::Exists(ProjectCopy(names[1])));
    EXPECT_FALSE(Complete("projects", "game", kFirst));
    EXPECT_FALSE(Complete("solutions", "suite", kSuite));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));
}

}  // namespace
}  // namespace OrvaneTest
