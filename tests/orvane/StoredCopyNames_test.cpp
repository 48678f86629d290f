// On this file system "Media/m6.bin" and "media/m6.bin" are two files, also below managedfiles/:
// a managed copy is known by its entry version and its exact spelling. The kernel program, run
// from its command line, keeps a copy that a release lists under exactly its spelling through a
// repair, deletes one that no release lists so, and withdraws exactly the releases whose copy it
// rewrites in another stored form, whatever other releases list under another spelling. After
// every step no release marked complete lacks a copy or holds one in another form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ConvertVersion.h"
#include "tests/orvane/CompleteReleases.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {
namespace {

using Quor::Common::ConvertVersion;
using Quor::Tools::ContentTree::FileSpec;
using Quor::Tools::ContentTree::ProductSpec;
using Quor::Tools::ContentTree::ReleaseSpec;

constexpr DWORD kV1 = 0x00000001, kV2 = 0x00000002, kV3 = 0x00000003, kV4 = 0x00000004;
constexpr DWORD kManaged = 0x01;
constexpr DWORD kManagedLzmaKept = 0x31;  // managed, kept compressed with LZMA

class StoredCopyNamesTest : public OrvaneTest {
protected:
    // Runs one command of the kernel program; its exit status (0: the command answered S_OK).
    int Run(const std::vector<std::string>& command) {
        std::vector<std::string> arguments{"-noupdate"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        std::string errors;
        const int status = QuorTest::RunOrvane(*root, arguments, {}, &errors);
        if (status != 0) ADD_FAILURE() << command[0] << " ended with " << status << "\n" << errors;
        return status;
    }
    // The server lists exactly these releases of the project.
    void List(const std::string& project, const std::vector<DWORD>& newestFirst) const {
        std::string text;
        for (const DWORD version : newestFirst) text += ConvertVersion::ToString(version) + "\n";
        QuorTest::WriteFile(content.path() + "/quor/projects/" + project + "/releases/releaselisting", text);
    }
    std::string Release(const char* tree, const std::string& name, DWORD version) const {
        return root->root() + "/" + tree + "/" + name + "/releases/" + ConvertVersion::ToString(version);
    }
    bool Complete(const char* tree, const std::string& name, DWORD version) const {
        return QuorTest::Exists(Release(tree, name, version) + "/S_OK");
    }
};

// Release 0.0.0.3 renames the managed copy of 0.0.0.2 by letter case only, at the same entry
// version: both spellings stay through a repair, and a third that no release lists goes.
TEST_F(StoredCopyNamesTest, ARepairKeepsEveryManagedCopyAReleaseListsUnderExactlyItsSpelling) {
    ContentDescription description;
    ProductSpec& game = description.AddProject("game");
    ReleaseSpec& second = game.AddRelease(kV2, {"xx"});
    second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
    second.AddFile("Media/m6.bin", kManaged, "the sixth medium");
    ReleaseSpec& third = game.AddRelease(kV3, {"xx"});
    third.AddFile("bin/run.sh", 0, "#!/bin/sh\necho three\n");
    third.files.push_back(FileSpec{"media/m6.bin", kV2, kManaged, "the sixth medium"});
    Serve(description);
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, Run({"InstallProjectRelease", "game", "0.0.0.2"}));
    ASSERT_EQ(0, Run({"InstallProjectRelease", "game", "0.0.0.3"}));
    const std::string managed = root->root() + "/projects/game/managedfiles/0.0.0.2/";
    ASSERT_TRUE(QuorTest::Exists(managed + "Media/m6.bin"));
    ASSERT_TRUE(QuorTest::Exists(managed + "media/m6.bin"));
    QuorTest::WriteFile(managed + "MEDIA/m6.bin", "the sixth medium");  // listed by no release so

    ASSERT_EQ(0, Run({"Repair"}));
    EXPECT_TRUE(QuorTest::Exists(managed + "Media/m6.bin"));
    EXPECT_TRUE(QuorTest::Exists(managed + "media/m6.bin"));
    EXPECT_FALSE(QuorTest::Exists(managed + "MEDIA/m6.bin"));
    EXPECT_TRUE(Complete("projects", "game", kV2));
    EXPECT_TRUE(Complete("projects", "game", kV3));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));
    EXPECT_FALSE(Has(Log(), "We should never be checking the same file twice"));
}

// 0.0.0.1 and 0.0.0.2 keep a/b/f2.dat (entry version 0.0.0.1) compressed, 0.0.0.3 plain, and
// 0.0.0.4 lists it plain as A/b/f2.dat, a copy of its own. Installing 0.0.0.1 leaves 0.0.0.4
// complete; updating to 0.0.0.3 rewrites a/b/f2.dat plain and withdraws the releases that keep it
// compressed (and the solution release over one of them).
TEST_F(StoredCopyNamesTest, ACopyRewrittenInAnotherFormWithdrawsTheReleasesOfItsSpellingAlone) {
    ContentDescription description;
    ProductSpec& game = description.AddProject("game");
    const std::string f2 = "f2: " + std::string(400, 'x');
    ReleaseSpec& first = game.AddRelease(kV1, {"xx"});
    first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
    first.AddFile("a/b/f2.dat", kManagedLzmaKept, f2);
    ReleaseSpec& second = game.AddRelease(kV2, {"xx"});
    second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
    second.files.push_back(FileSpec{"a/b/f2.dat", kV1, kManagedLzmaKept, f2});
    ReleaseSpec& third = game.AddRelease(kV3, {"xx"});
    third.AddFile("bin/run.sh", 0, "#!/bin/sh\necho three\n");
    third.files.push_back(FileSpec{"a/b/f2.dat", kV1, kManaged, f2});
    ReleaseSpec& fourth = game.AddRelease(kV4, {"xx"});
    fourth.AddFile("bin/run.sh", 0, "#!/bin/sh\necho four\n");
    fourth.files.push_back(FileSpec{"A/b/f2.dat", kV1, kManaged, f2});
    const auto addSolution = [&](const char* name, DWORD version, DWORD project) {
        ReleaseSpec& release = description.AddSolution(name).AddRelease(version, {"xx"});
        release.projects = {{"game", project, 1, 0}};
        release.configurations = {{"en_US", {"game"}}};
    };
    addSolution("suite", 0x01000003, kV2);
    addSolution("bundle", 0x01000002, kV4);
    Serve(description);
    if (HasFatalFailure()) return;

    ASSERT_EQ(0, Run({"UpdateSolution", "bundle", "en_US"}));
    ASSERT_EQ(0, Run({"InstallProjectRelease", "game", "0.0.0.1"}));
    EXPECT_TRUE(Complete("projects", "game", kV4)) << "its A/b/f2.dat was not touched";
    EXPECT_TRUE(Complete("solutions", "bundle", 0x01000002));
    ASSERT_EQ(0, Run({"UpdateProject", "game"}));
    ASSERT_EQ(0, Run({"InstallSolutionRelease", "suite", "1.0.0.3", "en_US"}));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));

    List("game", {kV3, kV2, kV1});
    ASSERT_EQ(0, Run({"UpdateProject", "game"}));
    EXPECT_TRUE(Complete("projects", "game", kV3));
    EXPECT_EQ(f2, QuorTest::ReadFile(root->root() + "/projects/game/managedfiles/0.0.0.1/a/b/f2.dat"));
    EXPECT_EQ(f2, QuorTest::ReadFile(root->root() + "/projects/game/managedfiles/0.0.0.1/A/b/f2.dat"));
    EXPECT_TRUE(Complete("projects", "game", kV4));
    EXPECT_EQ("", WrongCopiesOfCompleteReleases(root->root(), content.path(), description));
}

}  // namespace
}  // namespace OrvaneTest
