#include "install/WholePlacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/ErrorHelper.h"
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
enum class AtPlace { kNoFolder, kNothing, kFile, kLink, kPipe, kFolder };
enum class Refusal {
    kNone,
    kOtherFileSystemOnce,
    kOtherFileSystemAlways,
    kDiskError,
    kOtherFileSystemAndNoSpace,  // the copy then finds no space to write
    kTempOnAnotherFileSystem,
    kTempOnAnotherMount  // the same device, but no rename leaves or enters {root}/temp
};

// How the placement ends, and what it logs at ERROR: nothing when the rename or a whole copy put
// the file in place; else the text of renameError and "Error moving file" under MoveFile's tag,
// the text of copyError under MoveFileWhole's when a whole copy failed too, and "Failed to move".
struct Case {
    const char* what;
    AtPlace at;
    Refusal refusal;
    bool placed;
    int renameError = 0;
    int copyError = 0;
};

const std::string kMoveFileTag =
    "static HRESULT Quor::Common::LocalFileSystem::MoveFile(const std::string &, const std::string &, DWORD)";
const std::string kMoveFileWholeTag =
    "static HRESULT Quor::Common::LocalFileSystem::MoveFileWhole(const std::string &, const std::string &, "
    "DWORD, bool &)";
const std::string kPlaceWholeTag =
    "HRESULT Quor::User::UpdateAndInstallShared::PlaceWhole("
    "Quor::Common::AutoTemporaryFile&, const std::string&)";

// The log's text of a system error.
std::string TextOf(int error) {
    errno = error;
    HRESULT code = S_OK;
    std::string text;
    Common::ErrorHelper::GetLastErrorCodeAndMessage(code, text);
    return text;
}

// The ERROR lines a placement of from at place logs, as LogCapture::All() shows them.
std::string ErrorLines(const Case& c, const std::string& from, const std::string& place) {
    if (c.renameError == 0) return "";
    std::string lines = kMoveFileTag + ": " + TextOf(c.renameError) + "\n";
    lines += kMoveFileTag + ": Error moving file \"" + from + "\" to \"" + place +
             "\" with flags 0x00000003 - return value 0\n";
    if (c.copyError != 0) lines += kMoveFileWholeTag + ": " + TextOf(c.copyError) + "\n";
    return lines + kPlaceWholeTag + ": Failed to move \"" + from + "\" to \"" + place + "\"\n";
}

class WholePlacementTest : public InstallTesting::InstallTreeTest, public ::testing::WithParamInterface<Case> {};

// The file takes its place whole or the place keeps what it held; what a link led to is never
// touched, and no temporary file is left beside the place or in {root}/temp. Only a placement that
// failed logs an ERROR line.
TEST_P(WholePlacementTest, PutsTheFileInPlaceWholeOrLeavesThePlaceAsItWas) {
    const Case& c = GetParam();
    const std::string place = Deploy("game", kRelease, "data/file.bin");
    const std::string outside = Scratch("outside.txt", "the user's own");
    if (c.at != AtPlace::kNoFolder) fs::create_directories(fs::path(place).parent_path());
    switch (c.at) {
        case AtPlace::kNoFolder:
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
        case Refusal::kOtherFileSystemAndNoSpace:
            faults.Fail(QuorTest::FileCall::Rename, fromTemp, EXDEV);
            faults.Fail(QuorTest::FileCall::Write, anywhere, ENOSPC,
                        QuorTest::FaultInjectingFileSystem::kEvery);
            break;
        case Refusal::kTempOnAnotherFileSystem: break;
        case Refusal::kTempOnAnotherMount:
            faults.Fail(QuorTest::FileCall::Rename, fromTemp, EXDEV,
                        QuorTest::FaultInjectingFileSystem::kEvery);
            break;
    }
    QuorTest::FolderOnAnotherFileSystem elsewhere(fs::canonical(root + "/temp").string());
    Platform::IFileSystemCalls& calls =
        c.refusal == Refusal::kTempOnAnotherFileSystem ? static_cast<Platform::IFileSystemCalls&>(elsewhere) : faults;
    // Read with the first error text; when it is missing, that is an ERROR line of its own.
    QuorTest::WriteFile(tree.system() + "/locale.cfg", "locale = en_US\n");
    {
        HRESULT hr = S_OK;
        Common::AutoTemporaryFile aside(fileSystem, hr);
        ASSERT_EQ(S_OK, hr);
        QuorTest::WriteFile(aside.GetPath(), "the new whole file");
        const QuorTest::LogCapture log(Log::ERROR);
        {
            const Vorn::ScopedOsContext os({.files = &calls});
            EXPECT_EQ(c.placed, SUCCEEDED(PlaceWhole(aside, place)));
        }
        EXPECT_EQ(log.All(), ErrorLines(c, aside.GetPath(), place));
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
        Case{"IntoAFolderNotYetMade", AtPlace::kNoFolder, Refusal::kNone, true},
        Case{"IntoAnEmptyPlace", AtPlace::kNothing, Refusal::kNone, true},
        Case{"OverAFile", AtPlace::kFile, Refusal::kNone, true},
        Case{"OverALinkNotFollowed", AtPlace::kLink, Refusal::kNone, true},
        Case{"OverANamedPipe", AtPlace::kPipe, Refusal::kNone, true},
        Case{"NotOverAFolder", AtPlace::kFolder, Refusal::kNone, false, EISDIR},
        Case{"ByACopyAfterARefusedRename", AtPlace::kFile, Refusal::kOtherFileSystemOnce, true},
        Case{"ThroughAFileBesideAcrossFileSystems", AtPlace::kFile, Refusal::kTempOnAnotherFileSystem, true},
        Case{"ThroughAFileBesideAcrossMounts", AtPlace::kFile, Refusal::kTempOnAnotherMount, true},
        Case{"NotWhenNoRenameIsTaken", AtPlace::kFile, Refusal::kOtherFileSystemAlways, false, EXDEV, EXDEV},
        Case{"NotCopiedAfterADiskError", AtPlace::kFile, Refusal::kDiskError, false, EIO},
        Case{"NotWhenTheCopyFindsNoSpace", AtPlace::kFile, Refusal::kOtherFileSystemAndNoSpace, false, EXDEV,
             ENOSPC}),
    [](const ::testing::TestParamInfo<Case>& item) { return std::string(item.param.what); });

}  // namespace
}  // namespace Quor::User::UpdateAndInstallShared
