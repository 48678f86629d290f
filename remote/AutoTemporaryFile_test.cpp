#include "remote/AutoTemporaryFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/kit/TempDir.h"

namespace {

using Quor::Common::AutoTemporaryFile;
using Quor::Common::LocalFileSystem;

TEST(AutoTemporaryFile, MadeInRootTempAndDeletedUnlessKept) {
    QuorTest::QuorTree tree;
    LocalFileSystem fs;
    std::string deleted, kept;
    {
        HRESULT hr = E_FAIL;
        AutoTemporaryFile file(fs, hr);
        ASSERT_EQ(hr, S_OK);
        deleted = file.GetPath();
        EXPECT_EQ(deleted.rfind(tree.root() + "temp/TMP", 0), 0u) << deleted;
        EXPECT_TRUE(QuorTest::Exists(deleted));

        auto shared = std::make_shared<AutoTemporaryFile>(fs, hr);
        ASSERT_EQ(hr, S_OK);
        kept = shared->GetPath();
        EXPECT_NE(kept, deleted);
        QuorTest::WriteFile(kept, "payload");
        shared->SetKeep();
    }
    EXPECT_FALSE(QuorTest::Exists(deleted));
    EXPECT_EQ(QuorTest::ReadFile(kept), "payload");
}

TEST(AutoTemporaryFile, FailedCreationLeavesNoPath) {
    QuorTest::QuorTree tree;
    QuorTest::RemoveTree(tree.root() + "temp");
    QuorTest::WriteFile(tree.root() + "temp", "a file where the folder belongs");
    LocalFileSystem fs;
    HRESULT hr = S_OK;
    {
        AutoTemporaryFile file(fs, hr);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(file.GetPath(), "");
    }
    EXPECT_EQ(QuorTest::ReadFile(tree.root() + "temp"), "a file where the folder belongs");
}

// The start-up sweep takes every "TMP..." entry of {root}/temp whatever its age, except names
// ending in "."; other names and other folders stay. A "TMP..." folder (what a stop leaves of a
// tree being deleted there) goes with everything below it; a link in it goes as the link.
TEST(DeleteTemporaryFiles, SweepsRootTemp) {
    QuorTest::QuorTree tree;
    const std::string temp = tree.root() + "temp/";
    for (const char* name : {"TMPabc", "TMPx.", "other", "tmpLower", "TMP", "xTMP"}) QuorTest::WriteFile(temp + name, "x");
    QuorTest::WriteFile(tree.system() + "/TMPkeep", "not in temp");
    QuorTest::WriteFile(temp + "TMPtree/deploy/a/b.txt", "b");
    QuorTest::WriteFile(temp + "TMPtree/releasemanifest", "m");
    QuorTest::WriteFile(tree.system() + "/outside/kept.txt", "kept");
    ASSERT_EQ(::symlink((tree.system() + "/outside").c_str(), (temp + "TMPtree/deploy/link").c_str()), 0);
    QuorTest::WriteFile(temp + "keptFolder/TMPinside", "not directly in temp");
    Quor::Common::DeleteTemporaryFiles();
    EXPECT_FALSE(QuorTest::Exists(temp + "TMPabc"));
    EXPECT_FALSE(QuorTest::Exists(temp + "TMP"));
    EXPECT_FALSE(QuorTest::Exists(temp + "TMPtree"));
    EXPECT_TRUE(QuorTest::Exists(temp + "TMPx."));
    EXPECT_TRUE(QuorTest::Exists(temp + "other"));
    EXPECT_TRUE(QuorTest::Exists(temp + "xTMP"));
    EXPECT_TRUE(QuorTest::Exists(temp + "keptFolder/TMPinside"));
    EXPECT_TRUE(QuorTest::Exists(tree.system() + "/TMPkeep"));
    EXPECT_EQ(QuorTest::ReadFile(tree.system() + "/outside/kept.txt"), "kept");
}

// What a removal across file systems left beside the folder it removed goes as well: a folder named
// as the tree names what it puts aside ("TMP" and six letters or digits) in a project's folder, its
// managedfiles and releases folders and a release folder, and in a solution's releases folder. A
// file of such a name there, and such a folder anywhere else (in a deploy folder, a managed files'
// folder, a project or solution named so), stays.
TEST(DeleteTemporaryFiles, SweepsWhatARemovalLeftBesideItsFolder) {
    QuorTest::QuorTree tree;
    const std::string root = tree.root();
    const char* const gone[] = {"projects/p/TMPa1b2C3/x",
                                "projects/p/managedfiles/TMPB4c5d6/x",
                                "projects/p/releases/TMPc7D8e9/deploy/x",
                                "projects/p/releases/1.0.0.1/TMP0d1e2F/x",
                                "projects/p/releases/1.0.0.1/TMP123456/x",
                                "solutions/s/releases/TMPeEfFgG/x"};
    const char* const kept[] = {"projects/p/releases/TMPf1le23",
                                "projects/p/releases/1.0.0.1/deploy/TMPf4f5f6/x",
                                "projects/p/managedfiles/1.0.0.1/TMPg7g8g9/x",
                                "projects/TMPpr0jct/releases/1.0.0.1/x",
                                "solutions/TMPs0lutn/releases/x",
                                "solutions/s/TMPh1h2h3/x"};
    for (const char* path : gone) QuorTest::WriteFile(root + path, "x");
    for (const char* path : kept) QuorTest::WriteFile(root + path, "x");
    Quor::Common::DeleteTemporaryFiles();
    for (const char* path : gone)
        EXPECT_FALSE(QuorTest::Exists(std::filesystem::path(root + path).parent_path().string())) << path;
    for (const char* path : kept) EXPECT_TRUE(QuorTest::Exists(root + path)) << path;
}

// Beside those folders only the names the tree makes go: a user's folder of another case or length
// ("tmpcache" of a program's release, "Tmp2" of a project) stays with what it holds, and so does a
// folder of nine bytes that are not "TMP" and six ASCII letters or digits, and a file of the name.
TEST(DeleteTemporaryFiles, KeepsNamesTheTreeDoesNotMake) {
    QuorTest::QuorTree tree;
    const std::string root = tree.root();
    const char* const kept[] = {
        "projects/p1/releases/0.0.0.1/tmpcache/game.log",  // a program's own folder
        "projects/p1/Tmp2/notes.log",
        "projects/p1/TMPabc/short.log",                           // too short
        "projects/p1/releases/TMPabcdefg/long.log",               // too long
        "projects/p1/managedfiles/tmpABCDEF/case.log",            // other case
        "projects/p1/releases/0.0.0.1/TMPab-def/dash.log",        // not a letter or digit
        "projects/p1/releases/0.0.0.1/TMPabcd\xc3\xa9/utf8.log",  // a letter, but not ASCII
        "solutions/s1/releases/TmPabcdef/case.log",
        "projects/p1/releases/TMPabcdef.log",  // a file of that name
    };
    for (const char* path : kept) QuorTest::WriteFile(root + path, "log");
    QuorTest::WriteFile(root + "projects/p1/releases/TMPabcdef", "a file named as the tree names");
    QuorTest::WriteFile(root + "projects/p1/releases/0.0.0.1/releasemanifest", "m");
    Quor::Common::DeleteTemporaryFiles();
    for (const char* path : kept) EXPECT_EQ(QuorTest::ReadFile(root + path), "log") << path;
    EXPECT_EQ(QuorTest::ReadFile(root + "projects/p1/releases/TMPabcdef"), "a file named as the tree names");
}

// A symbolic link anywhere on the way down from {root}/projects or {root}/solutions, or standing
// under a temporary name, is neither followed nor removed: what it leads to outside the tree keeps
// every folder of a temporary name, and the link stays. The real folders elsewhere are still swept.
TEST(DeleteTemporaryFiles, NeitherFollowsNorRemovesALink) {
    const char* const links[] = {"projects",
                                 "projects/p1",
                                 "projects/p1/managedfiles",
                                 "projects/p1/releases",
                                 "projects/p1/releases/0.0.0.1",
                                 "projects/p1/releases/TMPl1nk00",
                                 "solutions/s1/releases"};
    // Following the link at any of those places would meet one of these.
    const char* const outsideFiles[] = {"TMPabcdef/kept.log",
                                        "p1/TMPabcdef/kept.log",
                                        "releases/TMPabcdef/kept.log",
                                        "0.0.0.1/TMPabcdef/kept.log",
                                        "managedfiles/TMPabcdef/kept.log",
                                        "p1/releases/0.0.0.1/TMPabcdef/kept.log",
                                        "releases/0.0.0.1/TMPabcdef/kept.log"};
    for (const char* place : links) {
        SCOPED_TRACE(place);
        QuorTest::QuorTree tree;
        QuorTest::TempDir outside("outside");
        for (const char* path : outsideFiles) QuorTest::WriteFile(outside / path, "log");
        const auto before = QuorTest::FilesAndFoldersBelow(outside.path());
        const std::string root = tree.root();
        QuorTest::WriteFile(root + "projects/p1/releases/0.0.0.1/releasemanifest", "m");
        QuorTest::WriteFile(root + "projects/p1/managedfiles/0.0.0.1/a", "a");
        QuorTest::WriteFile(root + "solutions/s1/releases/0.0.0.1/solutionmanifest", "m");
        QuorTest::WriteFile(root + "solutions/s2/releases/TMPg0ne00/x", "x");
        QuorTest::RemoveTree(root + place);
        ASSERT_EQ(::symlink(outside.path().c_str(), (root + place).c_str()), 0);
        Quor::Common::DeleteTemporaryFiles();
        EXPECT_EQ(QuorTest::FilesAndFoldersBelow(outside.path()), before);
        EXPECT_TRUE(std::filesystem::is_symlink(root + place));
        EXPECT_FALSE(QuorTest::Exists(root + "solutions/s2/releases/TMPg0ne00"));
    }
}

}  // namespace
