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

// What a removal across file systems left beside the folder it removed goes as well: a "TMP..."
// folder in a project's folder, its managedfiles and releases folders and a release folder, and in
// a solution's releases folder. A file of such a name there, and such a folder anywhere else (in a
// deploy folder, a managed files' folder, a project or solution named so), stays.
TEST(DeleteTemporaryFiles, SweepsWhatARemovalLeftBesideItsFolder) {
    QuorTest::QuorTree tree;
    const std::string root = tree.root();
    const char* const gone[] = {"projects/p/TMPa/x", "projects/p/managedfiles/TMPb/x",
                                "projects/p/releases/TMPc/deploy/x", "projects/p/releases/1.0.0.1/TMPd/x",
                                "solutions/s/releases/TMPe/x"};
    const char* const kept[] = {"projects/p/releases/TMPfile",
                                "projects/p/releases/1.0.0.1/deploy/TMPf/x",
                                "projects/p/managedfiles/1.0.0.1/TMPg/x",
                                "projects/TMPproject/releases/1.0.0.1/x",
                                "solutions/TMPsolution/releases/x",
                                "solutions/s/TMPh/x"};
    for (const char* path : gone) QuorTest::WriteFile(root + path, "x");
    for (const char* path : kept) QuorTest::WriteFile(root + path, "x");
    Quor::Common::DeleteTemporaryFiles();
    for (const char* path : gone)
        EXPECT_FALSE(QuorTest::Exists(std::filesystem::path(root + path).parent_path().string())) << path;
    for (const char* path : kept) EXPECT_TRUE(QuorTest::Exists(root + path)) << path;
}

}  // namespace
