#include "install/WholePlacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/FolderOnAnotherFileSystem.h"
#include "tests/kit/InstallTreeTest.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

namespace fs = std::filesystem;
using InstallTesting::V;
constexpr DWORD kRelease = V(1, 0, 0, 1);

// What stands at the place before the file is put there, and how the renames are refused.
enum class AtPlace { kNothing, kFile, kLink, kPipe, kFolder };
enum class Refusal {
    kNone,
    kOtherFileSystemOnce,
    kOtherFileSystemAlways,
    kDiskError,
    kTempOnAnotherFileSystem,
    kTempOnAnotherMount  // the same device, but no rename leaves or enters {root}/temp
};

struct Case {
    const char* what;
    AtPlace at;
    Refusal refusal;
    bool placed;
};

class WholePlacementTest : public InstallTesting::InstallTreeTest, public ::testing::WithParamInterface<Case> {};

// The file takes its place whole or the place keeps what it held; what a link led to is never
// touched, and no temporary file is left beside the place or in {root}/temp.
TEST_P(WholePlacementTest, PutsTheFileInPlaceWholeOrLeavesThePlaceAsItWas) {
    const Case& c = GetParam();
    const std::string place = Deploy("game", kRelease, "data/file.bin");
    const std::string outside = Scratch("outside.txt", "the user's own");
    fs::create_directories(fs::path(place).parent_path());
    switch (c.at) {
        case AtPlace::kNothing: break;
        case AtPlace::kFile: QuorTest::WriteFile(place, "before"); break;
        case AtPlace::kLink: fs::create_symlink(outside, place); break;
        case AtPlace::kPipe: ASSERT_EQ(0, ::mkfifo(place.c_str(), 0644)); break;
        case AtPlace::kFolder: QuorTest::WriteFile(place + "/inside.txt", "kept"); break;
    }
    QuorTest::FaultInjectingFileSystem faults;
    const QuorTest::PathMatch fromTemp = QuorTest::PathMatch::Below(fs::canonical(root + "/temp").string());
    const QuorTest::PathMatch anywhere = QuorTest::PathMatch::Below(fs::canonical(root).string());
    switch (c.refusal) {
        case Refusal::kNone: break;
        case Refusal::kOtherFileSystemOnce: faults.Fail(QuorTest::FileCall::Rename, fromTemp, EXDEV); break;
        case Refusal::kOtherFileSystemAlways:
            faults.Fail(QuorTest::FileCall::Rename, anywhere, EXDEV, QuorTest::FaultInjectingFileSystem::kEvery);
            break;
        case Refusal::kDiskError: faults.Fail(QuorTest::FileCall::Rename, fromTemp, EIO); break;
        case Refusal::kTempOnAnotherFileSystem: break;
        case Refusal::kTempOnAnotherMount:
            faults.Fail(QuorTest::FileCall::Rename, fromTemp, EXDEV,
                        QuorTest::FaultInjectingFileSystem::kEvery);
            break;
    }
    QuorTest::FolderOnAnotherFileSystem elsewhere(fs::canonical(root + "/temp").string());
    Platform::IFileSystemCalls& calls =
        c.refusal == Refusal::kTempOnAnotherFileSystem ? static_cast<Platform::IFileSystemCalls&>(elsewhere) : faults;
    {
        HRESULT hr = S_OK;
        Common::AutoTemporaryFile aside(fileSystem, hr);
        ASSERT_EQ(S_OK, hr);
        QuorTest::WriteFile(aside.GetPath(), "the new whole file");
        const QuorTest::LogCapture quiet(Log::USER);
        const Vorn::ScopedOsContext os({.files = &calls});
        EXPECT_EQ(c.placed, SUCCEEDED(PlaceWhole(aside, place)));
    }
    std::error_code none;
    const fs::file_status status = fs::symlink_status(place, none);
    if (c.placed) {
        EXPECT_TRUE(fs::is_regular_file(status));
        EXPECT_EQ("the new whole file", QuorTest::ReadFile(place));
    } else if (c.at == AtPlace::kFolder) {
        EXPECT_EQ("kept", QuorTest::ReadFile(place + "/inside.txt"));
    } else {
        EXPECT_TRUE(fs::is_regular_file(status));
        EXPECT_EQ("before", QuorTest::ReadFile(place));
    }
    EXPECT_EQ("the user's own", QuorTest::ReadFile(outside));
    for (const auto& entry : fs::directory_iterator(fs::path(place).parent_path()))
        EXPECT_EQ(entry.path(), fs::path(place)) << "left beside the place";
    EXPECT_TRUE(fs::is_empty(root + "/temp")) << "left in the temporary folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholePlacementTest,
    ::testing::Values(
        Case{"IntoAnEmptyPlace", AtPlace::kNothing, Refusal::kNone, true},
        Case{"OverAFile", AtPlace::kFile, Refusal::kNone, true},
        Case{"OverALinkNotFollowed", AtPlace::kLink, Refusal::kNone, true},
        Case{"OverANamedPipe", AtPlace::kPipe, Refusal::kNone, true},
        Case{"NotOverAFolder", AtPlace::kFolder, Refusal::kNone, false},
        Case{"ByACopyAfterARefusedRename", AtPlace::kFile, Refusal::kOtherFileSystemOnce, true},
        Case{"ThroughAFileBesideAcrossFileSystems", AtPlace::kFile, Refusal::kTempOnAnotherFileSystem, true},
        Case{"ThroughAFileBesideAcrossMounts", AtPlace::kFile, Refusal::kTempOnAnotherMount, true},
        Case{"NotWhenNoRenameIsTaken", AtPlace::kFile, Refusal::kOtherFileSystemAlways, false},
        Case{"NotCopiedAfterADiskError", AtPlace::kFile, Refusal::kDiskError, false}),
    [](const ::testing::TestParamInfo<Case>& item) { return std::string(item.param.what); });

}  // namespace
}  // namespace Quor::User::UpdateAndInstallShared
