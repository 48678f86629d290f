#include "install/MadeFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/FolderOnAnotherFileSystem.h"
#include "install/InstalledState.h"
#include "tests/kit/InstallTreeTest.h"

namespace Quor::User {
namespace {

using QuorTest::Exists;
using QuorTest::MakeDirs;
using QuorTest::WriteFile;

using MadeFoldersTest = InstallTesting::InstallTreeTest;

// The skeleton a step made for a new project goes again when the step fails, but only the folders
// it made and only while they are empty: a folder that holds anything stays (and so the folders
// above it), one that was there before stays, and a link planted at a made folder's place is
// never followed.
TEST_F(MadeFoldersTest, AFailedStepTakesAwayOnlyTheEmptySkeletonFoldersItMade) {
    const std::string project = root + "/projects/game";
    QuorTest::TempDir outside("outside");
    struct Case {
        const char* what;
        std::function<void()> before;  // before the step
        std::function<void()> during;  // after the skeleton is made
        HRESULT result;
        std::vector<std::string> left;  // below the project folder
        bool projectLeft;
    };
    const Case cases[] = {
        {"nothing was put in", [] {}, [] {}, E_FAIL, {}, false},
        {"the step succeeded", [] {}, [] {}, S_OK, {"releases", "managedfiles"}, true},
        {"a release folder came",
         [] {},
         [&] { MakeDirs(project + "/releases/1.0.0.1"); },
         E_FAIL,
         {"releases", "releases/1.0.0.1"},
         true},
        {"a file came",
         [] {},
         [&] { WriteFile(project + "/managedfiles/1.0.0.1/m.dat", "m"); },
         E_FAIL,
         {"managedfiles", "managedfiles/1.0.0.1", "managedfiles/1.0.0.1/m.dat"},
         true},
        {"the project folder was there", [&] { MakeDirs(project); }, [] {}, E_FAIL, {}, true},
        {"a link to a folder of empty folders took the project folder's place",
         [] {},
         [&] {
             QuorTest::RemoveTree(project);
             MakeDirs(outside / "releases");
             MakeDirs(outside / "managedfiles");
             ASSERT_EQ(::symlink(outside.path().c_str(), project.c_str()), 0);
         },
         E_FAIL,
         {},
         false},
        {"a link to an empty folder took a made folder's place",
         [] {},
         [&] {
             ASSERT_EQ(::rmdir((project + "/managedfiles").c_str()), 0);
             ASSERT_EQ(::symlink((outside / "managedfiles").c_str(), (project + "/managedfiles").c_str()), 0);
         },
         E_FAIL,
         {},
         false},
    };
    MakeDirs(outside / "releases");
    MakeDirs(outside / "managedfiles");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(project.c_str());
        QuorTest::RemoveTree(project);
        c.before();
        {
            QuorTest::LogCapture quiet;
            HRESULT result = S_OK;
            MadeFolders made(result, fileSystem, MadeFolders::Removal::kOnlyWhileEmpty);
            ASSERT_EQ(EnsureProjectInstalled("game", fileSystem, made), S_OK);
            c.during();
            result = c.result;
        }
        EXPECT_EQ(Exists(project), c.projectLeft);
        for (const std::string& name : c.left) EXPECT_TRUE(Exists(project + "/" + name)) << name;
        for (const char* name : {"releases", "managedfiles"})
            if (std::find(c.left.begin(), c.left.end(), name) == c.left.end()) {
                EXPECT_FALSE(Exists(project + "/" + name)) << name;
            }
        EXPECT_TRUE(Exists(outside / "releases")) << "below a link's target";
        EXPECT_TRUE(Exists(outside / "managedfiles")) << "a link's target";
    }
}

// A made folder kept because it holds something is the expected outcome, not a failure: it is
// logged at DEBUG as kept, with no ERROR line, however the system words the refusal (ENOTEMPTY,
// or EEXIST, which it may give instead); any other refusal is an ERROR.
TEST_F(MadeFoldersTest, AFolderKeptForWhatItHoldsIsNoError) {
    const std::string folder = root + "/projects/game";
    struct Case {
        const char* what;
        int refusal;  // the removal's error; 0: a file is put in the folder
        bool error;
    };
    const Case cases[] = {
        {"it holds a file", 0, false},
        {"refused as existing", EEXIST, false},
        {"refused as busy", EBUSY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuorTest::RemoveTree(folder);
        QuorTest::LogCapture log;
        {
            QuorTest::FaultInjectingFileSystem faults;
            if (c.refusal != 0)
                faults.Fail(QuorTest::FileCall::Unlink, QuorTest::PathMatch::EndingWith("/projects/game"), c.refusal,
                            QuorTest::FaultInjectingFileSystem::kEvery);
            const Vorn::ScopedOsContext os({.files = &faults});
            HRESULT result = E_FAIL;
            MadeFolders made(result, fileSystem, MadeFolders::Removal::kOnlyWhileEmpty);
            ASSERT_EQ(Common::LocalFileSystem::CreateDirectory(folder), S_OK);
            made.Made(folder);
            if (c.refusal == 0) WriteFile(folder + "/m.dat", "m");
        }
        EXPECT_TRUE(Exists(folder));
        EXPECT_EQ(log.Has(Log::DEBUG, "\"" + folder + "\" is not empty, kept."), !c.error) << log.All();
        EXPECT_EQ(log.HasError("Failed to remove \"" + folder + "\"."), c.error) << log.Errors();
        if (!c.error) {
            EXPECT_EQ(log.Errors(), "");
        }
    }
}

// With {root}/temp on another file system the folders a failed step made go all the same, each put
// aside beside itself and deleted there: nothing is left beside them, and no failure is logged.
TEST_F(MadeFoldersTest, WithTempOnAnotherFileSystemAFailedStepStillTakesAwayTheFoldersItMade) {
    const std::string releases = root + "/projects/game/releases", release = releases + "/1.0.0.1";
    MakeDirs(releases);
    QuorTest::FolderOnAnotherFileSystem elsewhere(std::filesystem::canonical(root + "/temp").string());
    QuorTest::LogCapture log(Log::ERROR);
    {
        const Vorn::ScopedOsContext os({.files = &elsewhere});
        HRESULT result = S_OK;
        MadeFolders made(result, fileSystem);
        ASSERT_EQ(Common::LocalFileSystem::CreateDirectory(release + "/deploy"), S_OK);
        made.Made(release);
        made.Made(release + "/deploy");
        WriteFile(release + "/releasemanifest", "fetched");
        WriteFile(release + "/deploy/bin/run.sh", "run");
        result = E_FAIL;
    }
    EXPECT_FALSE(Exists(release));
    EXPECT_TRUE(std::filesystem::is_empty(releases)) << "left aside";
    EXPECT_EQ(log.Errors(), "");
}

}  // namespace
}  // namespace Quor::User
