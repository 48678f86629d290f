// An archived copy that its pair no longer holds whole is dropped when the pair is read. An update
// to a release that no longer lists that copy finds nothing left to delete: it skips the copy, as
// it skips a plain file already deleted, and ends complete at its first run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/Manager.h"
#include "tests/kit/TestData.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kV1 = 0x00000001, kV2 = 0x00000002, kV3 = 0x00000003;
constexpr DWORD kArchived = 0x02;

// The data files of the pairs of an archive folder.
std::vector<std::string> DataFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dat") found.push_back(entry.path());
    return found;
}

class LostArchivedCopyTest : public OrvaneTest {
protected:
    // Serves `description`, installs p 0.0.0.1 and cuts the data file of its one archive pair
    // (`holding` says what it holds) to half its size.
    void InstallAndHalveThePair(const ContentDescription& description, const char* holding) {
        Serve(description);
        if (HasFatalFailure()) return;
        std::string errors;
        ASSERT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "InstallProjectRelease", "p", "0.0.0.1"}, {},
                                         &errors))
            << errors;
        const std::vector<std::string> data = DataFiles(Archives());
        ASSERT_EQ(1u, data.size()) << holding;
        const auto size = fs::file_size(data.front());
        ASSERT_GT(size, 0u);
        fs::resize_file(data.front(), size / 2);
    }
    std::string Archives() const { return root->root() + "/projects/p/filearchives/0.0.0.1"; }
};

TEST_F(LostArchivedCopyTest, AnUpdateSkipsAnArchivedCopyItsDamagedPairAlreadyLost) {
    ContentDescription description;
    auto& game = description.AddProject("p");
    auto& first = game.AddRelease(kV1, {"xx"});
    first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
    first.AddFile("lib/l0.so", kArchived, QuorTest::ProgramBytes(40000, 7));
    auto& third = game.AddRelease(kV3, {"xx"});
    third.AddFile("bin/run.sh", 0, "#!/bin/sh\necho three\n");
    ASSERT_NO_FATAL_FAILURE(InstallAndHalveThePair(description, "lib/l0.so alone in one pair"));
    const std::string archives = Archives();

    std::string errors;
    const int status = QuorTest::RunOrvane(*root, {"-noupdate", "UpdateProject", "p"}, {}, &errors);
    const std::string log = Log();
    EXPECT_EQ(0, status) << errors;
    EXPECT_TRUE(QuorTest::Exists(root->root() + "/projects/p/releases/0.0.0.3/S_OK")) << log;
    EXPECT_TRUE(Has(log, "\"lib/l0.so\" is not whole in the data file of")) << "the load dropped it";
    EXPECT_FALSE(Has(log, "Delete files step failed")) << log;
    EXPECT_TRUE(Has(log, "File \"lib/l0.so\" was already deleted")) << log;
    Quor::FileSystem::Impl::Manager left;
    ASSERT_TRUE(left.SetRootDirectory(archives, ""));
    EXPECT_FALSE(left.FileExists("lib/l0.so"));
}

// A release that lists an archived copy its pair lost is no longer complete once any operation
// reads the pair: here the install of another release of the project that shares one copy of the
// pair. Its mark goes before the pair is written without the copy.
TEST_F(LostArchivedCopyTest,
       AReleaseListingAnArchivedCopyItsPairLostLosesItsMarkWhenAnotherOperationReadsThePair) {
    ContentDescription description;
    auto& game = description.AddProject("p");
    auto& first = game.AddRelease(kV1, {"xx"});
    first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
    first.AddFile("lib/l0.so", kArchived, QuorTest::ProgramBytes(40000, 7));
    first.AddFile("lib/l1.so", kArchived, QuorTest::ProgramBytes(40000, 8));
    auto& second = game.AddRelease(kV2, {"xx"});
    second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
    second.AddFile("lib/l1.so", kArchived, QuorTest::ProgramBytes(40000, 8)).version = kV1;
    ASSERT_NO_FATAL_FAILURE(InstallAndHalveThePair(description, "both copies in one pair"));
    const std::string archives = Archives();

    std::string errors;
    ASSERT_EQ(0,
              QuorTest::RunOrvane(*root, {"-noupdate", "InstallProjectRelease", "p", "0.0.0.2"}, {}, &errors))
        << errors;
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "is not whole in the data file of")) << log;
    EXPECT_FALSE(QuorTest::Exists(root->root() + "/projects/p/releases/0.0.0.1/S_OK")) << log;
    EXPECT_TRUE(QuorTest::Exists(root->root() + "/projects/p/releases/0.0.0.2/S_OK")) << log;
    Quor::FileSystem::Impl::Manager left;
    ASSERT_TRUE(left.SetRootDirectory(archives, ""));
    EXPECT_TRUE(left.FileExists("lib/l1.so"));
}

}  // namespace
}  // namespace OrvaneTest
