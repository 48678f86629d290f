#include "install/ArchiveDropWithdrawal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "tests/kit/content/InstalledTree.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
constexpr DWORD kV1 = V(1, 0, 0, 1);
constexpr DWORD kV2 = V(1, 0, 0, 2);
constexpr DWORD kSuite = V(2, 0, 0, 1);
constexpr DWORD kArchived = 0x02;

// Project alpha 1.0.0.1 with two archived files in one pair, alpha 1.0.0.2 listing nothing of that
// pair, beta 1.0.0.1 with an archived file of its own; solution "suite" over alpha 1.0.0.1 and
// beta, "later" over alpha 1.0.0.2 alone. Then the pair's data file is cut inside the file whose
// bytes come last: `lost` is gone, `whole` still lies in it.
class ArchiveDropWithdrawalTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        InstallTesting::WriteInstalledProject(root, "alpha", kV1,
                                              {{"bin/run.sh", "one"}, {"a/one.bin", "", kArchived},
                                               {"a/two.bin", "", kArchived}});
        InstallTesting::WriteInstalledProject(root, "alpha", kV2, {{"bin/run.sh", "two"}});
        InstallTesting::WriteInstalledProject(root, "beta", kV1, {{"b/arch.bin", "", kArchived}});
        InstallTesting::WriteInstalledSolution(root, "suite", kSuite, "en_US", {{"alpha", kV1, 5}, {"beta", kV1, 9}});
        InstallTesting::WriteInstalledSolution(root, "later", kSuite, "en_US", {{"alpha", kV2, 5}});
        ASSERT_EQ(ManagedFileHelper::AddFile("alpha", kV1, "a/one.bin", Scratch("one", std::string(300, '1'))), S_OK);
        ASSERT_EQ(ManagedFileHelper::AddFile("alpha", kV1, "a/two.bin", Scratch("two", std::string(200, '2'))), S_OK);
        ASSERT_EQ(ManagedFileHelper::AddFile("beta", kV1, "b/arch.bin", Scratch("b", "beta")), S_OK);
        ASSERT_EQ(ManagedFileHelper::Flush(0), S_OK);
        std::string data;
        uint32_t one = 0, two = 0, oneSize = 0, twoSize = 0;
        ASSERT_TRUE(ManagedFileHelper::FindStoredBytes("alpha", kV1, "a/one.bin", data, one, oneSize));
        ASSERT_TRUE(ManagedFileHelper::FindStoredBytes("alpha", kV1, "a/two.bin", data, two, twoSize));
        ManagedFileHelper::Release();
        whole = one < two ? "a/one.bin" : "a/two.bin";
        lost = one < two ? "a/two.bin" : "a/one.bin";
        std::replace(data.begin(), data.end(), '\\', '/');
        dataFile = data;
        index = data.substr(0, data.size() - 4);
        ASSERT_EQ(::truncate(dataFile.c_str(), std::max(one + oneSize, two + twoSize) - 1), 0);
    }
    void TearDown() override { ManagedFileHelper::Release(); }

    // The stored paths of alpha's pair as a manager of the folder loads them.
    std::vector<std::string> Load() {
        std::shared_ptr<FileSystem::IManager> manager;
        EXPECT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kV1, manager), S_OK);
        std::vector<std::string> stored;
        if (manager) manager->GetContents(stored);
        ManagedFileHelper::Release();
        return stored;
    }
    std::string Folder() const { return root + "/projects/alpha/filearchives/1.0.0.1"; }
    // Which of the marks stand, in the order alpha 1, alpha 2, beta, suite, later.
    std::vector<bool> Marks() const {
        std::vector<bool> marks;
        for (const char* release : {"projects/alpha/releases/1.0.0.1", "projects/alpha/releases/1.0.0.2",
                                    "projects/beta/releases/1.0.0.1", "solutions/suite/releases/2.0.0.1",
                                    "solutions/later/releases/2.0.0.1"})
            marks.push_back(QuorTest::Exists(root + "/" + release + "/S_OK"));
        return marks;
    }

    std::string whole, lost, dataFile, index;
};

// A release marked complete never stands over an archived file that is gone: whatever loads the
// cut pair first, the marks of the releases listing the lost file (and of the solutions over them)
// go before the index without it is written; where they cannot go, or no operation asks, the pair
// stays on disk as it is and nothing of it is read.
TEST_F(ArchiveDropWithdrawalTest, ThePairIsWrittenWithoutALostFileOnlyOnceNoReleaseListingItIsMarked) {
    enum class Fault { kNone, kSolutionMarkStays, kUnreadableManifest };
    struct Case {
        const char* what;
        bool operation;  // an operation that may change the tree holds the withdrawal
        Fault fault;
        std::vector<bool> marks;
        bool dropped;
    };
    const Case cases[] = {
        {"a reader", false, Fault::kNone, {true, true, true, true, true}, false},
        {"an operation", true, Fault::kNone, {false, true, true, false, true}, true},
        {"a solution's mark that cannot be taken", true, Fault::kSolutionMarkStays, {true, true, true, true, true}, false},
        {"a release whose manifest cannot be read", true, Fault::kUnreadableManifest, {false, false, true, false, false},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            ManagedFileHelper::Release();
            for (const char* folder : {"/projects", "/solutions"}) {
                std::filesystem::remove_all(root + folder);
                std::filesystem::create_directories(root + folder);
            }
            SetUp();
            if (HasFatalFailure()) return;
        }
        const std::string indexBytes = QuorTest::ReadFile(index);
        const std::string dataBytes = QuorTest::ReadFile(dataFile);
        if (c.fault == Fault::kUnreadableManifest) {
            ASSERT_EQ(::unlink((root + "/projects/alpha/releases/1.0.0.2/releasemanifest").c_str()), 0);
        }
        QuorTest::FaultInjectingFileSystem faults;
        faults.Fail(QuorTest::FileCall::Unlink, QuorTest::PathMatch::EndingWith("/solutions/suite/releases/2.0.0.1/S_OK"),
                    EIO, QuorTest::FaultInjectingFileSystem::kEvery);
        std::vector<std::string> stored;
        {
            std::optional<Vorn::ScopedOsContext> os;
            if (c.fault == Fault::kSolutionMarkStays) os.emplace(Vorn::OsOverrides{.files = &faults});
            std::optional<ArchiveDropWithdrawal> withdrawal;
            if (c.operation) withdrawal.emplace();
            QuorTest::LogCapture log(Log::WARNING);
            stored = Load();
            EXPECT_TRUE(log.Contains("\"" + lost + "\" is not whole in the data file of")) << log.Errors();
        }
        EXPECT_EQ(Marks(), c.marks);
        // The file that lies whole is read either way; the lost one is never found.
        EXPECT_EQ(stored, std::vector<std::string>{whole});
        if (c.dropped) {
            EXPECT_NE(QuorTest::ReadFile(index), indexBytes);
        } else {
            EXPECT_EQ(QuorTest::ReadFile(index), indexBytes);
            EXPECT_EQ(QuorTest::ReadFile(dataFile), dataBytes);
        }
    }
}

// The releases are found by the archived entries they list, under any spelling of the stored
// path (the archive finds a path so), and only for an archive folder of the tree.
TEST_F(ArchiveDropWithdrawalTest, ReleasesListingAPathUnderAnySpellingLoseTheirMarks) {
    QuorTest::LogCapture log(Log::WARNING);
    EXPECT_FALSE(WithdrawReleasesListing(root + "/projects/alpha/managedfiles/1.0.0.1", {"A/ONE.BIN"}));
    EXPECT_FALSE(WithdrawReleasesListing(root + "/projects/alpha/filearchives/1.0.0.1x", {"A/ONE.BIN"}));
    EXPECT_FALSE(WithdrawReleasesListing(root + "/projects/../filearchives/1.0.0.1", {"A/ONE.BIN"}));
    EXPECT_TRUE(log.Contains("is no archive folder of the install tree"));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_TRUE(WithdrawReleasesListing(root + "/projects/alpha/filearchives/1.0.0.2", {"a/one.bin"}));
    EXPECT_TRUE(WithdrawReleasesListing(root + "/projects/beta/filearchives/1.0.0.1", {"a/one.bin"}));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_TRUE(WithdrawReleasesListing(Folder(), {"bin/run.sh", "A/ONE.BIN"}));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, true, false, true}));
}

}  // namespace
}  // namespace Quor::User
