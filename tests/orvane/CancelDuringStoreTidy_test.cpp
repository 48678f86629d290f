// The kernel program tidying a project's stores that interrupted operations left full of stray
// copies: a Cancel that arrives while the tidy walks and deletes them is answered as a cancel,
// with strays left for the next operation, which tidies the rest and succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/testing/KernelClient.h"
#include "protocol/PacketType.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;
using QuorTest::KernelClient;

constexpr DWORD kRelease = 0x01000001;  // 1.0.0.1
// Stray files in each of the project's two stores: enough that tidying them lasts well beyond the
// time a Cancel takes to arrive.
constexpr size_t kStraysPerStore = 20000;
const HRESULT kAborted = static_cast<HRESULT>(0x80004004u);

class CancelDuringStoreTidyTest : public OrvaneTest {
protected:
    // Project alpha 1.0.0.1 with a deploy, a managed and an archived file, installed by a kernel
    // that keeps serving.
    void SetUp() override {
        OrvaneTest::SetUp();
        auto& release = description.AddProject("alpha").AddRelease(kRelease, {"xx"});
        release.AddFile("deploy.txt", 0, "deploy");
        release.AddFile("data/managed.bin", 0x01, "managed");
        release.AddFile("data/archived.bin", 0x02, "archived");
        Serve(description);
        kernel = std::make_unique<QuorTest::OrvaneRun>(*root,
                                                       std::vector<std::string>{"-noupdate", "-tsr", "noop"});
        ASSERT_TRUE(WaitServing(*kernel, port)) << kernel->Stderr();
        KernelClient client(port);
        ASSERT_TRUE(
            client.Request([](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, 1, "alpha", kRelease); }));
        const auto answer = client.Answer(120000);
        ASSERT_TRUE(answer && answer->hr == S_OK) << "the release was not installed";
    }

    std::string Store(const char* kind) const {
        return root->root() + "/projects/alpha/" + kind + "/1.0.0.1/stray";
    }
    size_t Strays() const {
        return QuorTest::RegularFilesBelow(Store("managedfiles")).size() +
               QuorTest::RegularFilesBelow(Store("filearchives")).size();
    }
    void PlantStrays() const {
        for (const char* kind : {"managedfiles", "filearchives"}) {
            fs::create_directories(Store(kind));
            for (size_t i = 0; i < kStraysPerStore; ++i)
                std::ofstream(Store(kind) + "/s" + std::to_string(i)) << 's';
        }
    }
    // Installs the release again (a validation of what is there): the answer.
    HRESULT InstallAgain(DWORD id) const {
        KernelClient client(port);
        if (!client.Request(
                [id](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, id, "alpha", kRelease); }))
            return E_FAIL;
        const auto answer = client.Answer(300000);
        return answer ? answer->hr : static_cast<HRESULT>(0xDEADBEEFu);
    }

    ContentDescription description;
    std::unique_ptr<QuorTest::OrvaneRun> kernel;
};

TEST_F(CancelDuringStoreTidyTest, ACancelDuringTheTidyIsAnsweredAndTheNextOperationTidiesTheRest) {
    PlantStrays();
    // This request's lines only: the tidy of the install above is in the log already.
    const std::streamoff logged = LogSize();
    KernelClient client(port);
    ASSERT_TRUE(
        client.Request([](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, 2, "alpha", kRelease); }));
    ASSERT_TRUE(WaitForLogLine(logged, "TidyProjectStores")) << "the tidy never began";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Send(QuorTest::RawRequest(12, 2, Quor::OrvaneProtocol::PACKET_TYPE_CANCEL)));
    const auto answer = client.Answer(300000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(answer.has_value()) << "no answer";
    const size_t left = Strays();
    std::printf("the cancel was answered 0x%08x after %.2f s, %zu of %zu strays left\n",
                static_cast<unsigned>(answer->hr), seconds, left, 2 * kStraysPerStore);
    EXPECT_EQ(kAborted, answer->hr) << std::hex << answer->hr;
    EXPECT_LT(0u, left) << "the tidy ran to its end";

    EXPECT_EQ(S_OK, InstallAgain(3));
    EXPECT_EQ(0u, Strays());
    EXPECT_EQ("",
              QuorTest::SnapshotDifference(
                  QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kRelease), [this] {
                      QuorTest::TreeSnapshot tree = InstallTesting::InstalledSnapshot(root->root());
                      std::erase_if(tree,
                                    [](const auto& item) { return item.first.rfind("projects/", 0) != 0; });
                      return tree;
                  }()));
}

}  // namespace
}  // namespace OrvaneTest
