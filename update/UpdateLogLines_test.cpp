// What an update's log grows with: an update in place that adds one file to a project logs, at the
// kernel's level, about as many lines for a project of a few hundred managed and archived files as
// for one of ten times as many.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "install/InstallProjectRelease.h"
#include "install/InstalledState.h"
#include "remote/TelvoLogger.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/UpdateProject.h"

namespace Quor::User::UpdateProject {
namespace {

using InstallTesting::V;
constexpr DWORD kV1 = V(1, 0, 0, 1), kV2 = V(1, 0, 0, 2);

class UpdateLogLinesTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override { RegisterInstalledStateServices(); }
    void TearDown() override { TelvoLogger::Shutdown(); }

    // Project `project` of `files` managed and `files` archived files in 1.0.0.1; 1.0.0.2 keeps them
    // and adds one deploy file. Installs 1.0.0.1, then updates to 1.0.0.2 and returns how many lines
    // the update logged at DEBUG, the kernel's level.
    size_t LinesOfAnUpdateAddingOneFile(const std::string& project, size_t files) {
        Tools::ContentTree::ContentDescription description;
        auto& product = description.AddProject(project);
        auto& first = product.AddRelease(kV1, {"xx"});
        char name[64];
        for (size_t i = 0; i < files; ++i) {
            std::snprintf(name, sizeof name, "m/%02zu/f%05zu.dat", i / 500, i);
            first.AddFile(name, 0x01, name);
            std::snprintf(name, sizeof name, "a/%02zu/g%05zu.dat", i / 500, i);
            first.AddFile(name, 0x02, name);
        }
        // Taken before the next release is added: adding it may move the first one.
        const std::vector<Tools::ContentTree::FileSpec> kept = first.files;
        auto& second = product.AddRelease(kV2, {"xx"});
        second.files = kept;
        second.AddFile("new/added.txt", 0, "added by the second release");
        std::string error;
        EXPECT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        {
            QuorTest::LogCapture quiet(Log::USER);
            const InstallProjectRelease::InputParameters input{project, kV1, fileSystem, server, progress};
            const InstallProjectRelease::Discover discover(input);
            EXPECT_EQ(S_OK, InstallProjectRelease::Execute(discover).m_hr);
        }
        QuorTest::LogCapture log(Log::DEBUG);
        const InputParameters input{project, INVALID_RELEASE_VERSION, kV2, fileSystem, server, progress};
        const Discover discover(input);
        EXPECT_EQ(S_OK, Execute(discover, nullptr, nullptr).m_hr) << log.Errors();
        ManagedFileHelper::Release();
        return log.Entries().size();
    }

    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(UpdateLogLinesTest, AnUpdateAddingOneFileLogsNoMoreForTenTimesTheFiles) {
    const size_t small = LinesOfAnUpdateAddingOneFile("small", 100);
    const size_t large = LinesOfAnUpdateAddingOneFile("large", 1000);
    std::printf("the update logged %zu lines for 200 files, %zu lines for 2000 files\n", small, large);
    EXPECT_LE(large, small + 50) << "the update's log grew with the project, not with the change";
}

}  // namespace
}  // namespace Quor::User::UpdateProject
