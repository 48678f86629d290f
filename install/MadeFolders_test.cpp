#include "install/MadeFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "common/testing/LogCapture.h"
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

}  // namespace
}  // namespace Quor::User
