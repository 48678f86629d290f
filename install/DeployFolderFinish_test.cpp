#include "install/DeployFolderFinish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "install/PreviousManifest.h"
#include "tests/kit/InstallTreeTest.h"

namespace {

namespace fs = std::filesystem;
using namespace InstallTesting;
using Quor::Common::ReleaseManifest;
using Quor::User::UpdateAndInstallShared::RemoveStaleDeployFiles;
namespace PreviousManifest = Quor::User::PreviousManifest;

constexpr DWORD kFirst = V(1, 0, 0, 1), kSecond = V(1, 0, 0, 2), kThird = V(1, 0, 0, 3);

class DeployFolderFinishTest : public InstallTreeTest {
protected:
    // The manifest of release `version` of "game" with these entries (flags, name), each file
    // holding its name.
    ReleaseManifest Manifest(DWORD version, const std::vector<std::pair<DWORD, std::string>>& entries) const {
        ReleaseManifest manifest;
        manifest.m_ProjectName = "game";
        manifest.m_ReleaseVersion = version;
        for (const auto& [flags, name] : entries) {
            const ReleaseManifest::ENTRY entry = Entry(name, version, flags, name, root + "/scratch");
            EXPECT_EQ(S_OK, manifest.Add(entry.name, entry.version, entry.md5, entry.flags, entry.size,
                                         entry.compressedSize));
        }
        return manifest;
    }
    // The regular files and folders below the deploy folder, relative to it (folders end in "/").
    std::set<std::string> Left(DWORD version) const {
        std::set<std::string> left;
        const std::string deploy = ReleaseFolder("game", version) + "/deploy";
        for (const auto& entry : fs::recursive_directory_iterator(deploy))
            left.insert(fs::relative(entry.path(), deploy).string() + (entry.is_directory() ? "/" : ""));
        return left;
    }
};

// A file goes only when the record names exactly its spelling and the release does not list
// exactly that spelling; names that differ in case are other files.
TEST_F(DeployFolderFinishTest, AFileGoesOnlyWhenTheRecordNamesItsExactSpellingAndTheReleaseDoesNot) {
    const struct {
        const char* what;
        std::vector<std::string> onDisk, recorded, listed;
        std::set<std::string> left;
    } cases[] = {
        {"a user's file beside an earlier release's name in another case",
         {"user.cfg", "User.cfg"}, {"User.cfg"}, {}, {"user.cfg"}},
        {"a user's file and folder beside the release's name in another case",
         {"saves/slot1.sav", "Saves/Slot1.sav"}, {}, {"Saves/Slot1.sav"},
         {"saves/", "saves/slot1.sav", "Saves/", "Saves/Slot1.sav"}},
        {"the old spelling of a file renamed in case, beside the user's third spelling",
         {"Readme.txt", "README.txt", "readme.txt"}, {"Readme.txt"}, {"README.txt"}, {"README.txt", "readme.txt"}},
        {"a recorded file the release lists again", {"bin/run.sh"}, {"bin/run.sh"}, {"bin/run.sh"},
         {"bin/", "bin/run.sh"}},
        {"a recorded file in another case of a recorded folder", {"Old/x.bin", "old/x.bin"}, {"old/x.bin"}, {},
         {"Old/", "Old/x.bin"}},
        {"an earlier release's files, the folder they emptied and one the user keeps",
         {"old/x.bin", "gone/a/y.bin", "gone/b/"}, {"old/x.bin", "gone/a/y.bin"}, {}, {"gone/", "gone/b/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string release = ReleaseFolder("game", kSecond);
        fs::remove_all(release);
        for (const std::string& name : c.onDisk) {
            if (name.ends_with("/"))
                fs::create_directories(release + "/deploy/" + name);
            else
                QuorTest::WriteFile(release + "/deploy/" + name, name);
        }
        ASSERT_EQ(S_OK, PreviousManifest::AddNames(release, c.recorded, &cancel));
        std::vector<std::pair<DWORD, std::string>> entries;
        for (const std::string& name : c.listed) entries.emplace_back(0, name);
        EXPECT_EQ(S_OK, RemoveStaleDeployFiles("game", kSecond, Manifest(kSecond, entries), fileSystem, progress));
        EXPECT_EQ(c.left, Left(kSecond));
    }
}

// A moved folder's record starts as its release's whole manifest; a release after it that keeps
// plain what that one archived or managed adds those names as plain files.
TEST_F(DeployFolderFinishTest, PlainFilesOfAReleaseAfterOneThatArchivedThemAreRecorded) {
    const std::string release = ReleaseFolder("game", kThird);
    ASSERT_EQ(S_OK, Manifest(kFirst, {{0, "bin/run.sh"}, {0x02, "lib/l1.so"}, {0x01, "a/f9.dat"}})
                        .Save(release + "/releasemanifest"));
    ASSERT_EQ(S_OK, PreviousManifest::TakeFromMovedFolder(release));
    ASSERT_EQ(S_OK, Manifest(kSecond, {{0, "bin/run.sh"}, {0, "lib/l1.so"}, {0, "a/f9.dat"}, {0, "bin/app3"}})
                        .Save(release + "/releasemanifest"));
    ASSERT_EQ(S_OK, PreviousManifest::KeepForeign("game", kThird, release, &cancel));
    for (const char* name : {"bin/run.sh", "lib/l1.so", "a/f9.dat", "bin/app3", "bin/APP3"})
        QuorTest::WriteFile(release + "/deploy/" + name, name);

    EXPECT_EQ(S_OK, RemoveStaleDeployFiles("game", kThird, Manifest(kThird, {{0, "bin/run.sh"}, {0x02, "lib/l1.so"}}),
                                           fileSystem, progress));
    EXPECT_EQ((std::set<std::string>{"bin/", "bin/run.sh", "bin/APP3"}), Left(kThird));
}

// Releases that spell a name, or a folder, in other letter cases each leave that spelling in the
// folder, and the record keeps every one of them (a moved folder's, one installed over, a
// solution's copy): each goes unless listed exactly, and a spelling no release of the folder had
// stays (savesa/f20.dat goes, the user's SavesA/f20.dat stays). The record's files all go with it.
TEST_F(DeployFolderFinishTest, EverySpellingOfANameTheFolderHeldIsRecorded) {
    const std::string release = ReleaseFolder("game", kThird);
    ASSERT_EQ(S_OK, Manifest(kFirst, {{0, "SavesA/f13.dat"}, {0, "bin/run.sh"}}).Save(release + "/releasemanifest"));
    ASSERT_EQ(S_OK, PreviousManifest::TakeFromMovedFolder(release));
    ASSERT_EQ(S_OK, Manifest(kSecond, {{0, "savesa/f13.dat"}, {0, "bin/Run.sh"}}).Save(release + "/releasemanifest"));
    ASSERT_EQ(S_OK, PreviousManifest::KeepForeign("game", kThird, release, &cancel));
    ASSERT_EQ(S_OK,
              PreviousManifest::AddNames(release, {"SAVESA/f13.dat", "bin/run.sh", "savesa/f20.dat"}, &cancel));
    for (const char* name : {"SavesA/f13.dat", "savesa/f13.dat", "SAVESA/f13.dat", "saveSA/f13.dat", "bin/run.sh",
                             "bin/Run.sh", "savesa/f20.dat", "SavesA/f20.dat"})
        QuorTest::WriteFile(release + "/deploy/" + name, name);

    EXPECT_EQ(S_OK, RemoveStaleDeployFiles("game", kThird, Manifest(kThird, {{0, "savesa/f13.dat"}}), fileSystem,
                                           progress));
    EXPECT_EQ((std::set<std::string>{"savesa/", "savesa/f13.dat", "saveSA/", "saveSA/f13.dat", "SavesA/",
                                     "SavesA/f20.dat"}),
              Left(kThird));
    EXPECT_EQ(S_OK, PreviousManifest::Forget(release));
    for (const auto& entry : fs::directory_iterator(release))
        EXPECT_FALSE(entry.path().filename().string().starts_with(PreviousManifest::kFileName)) << entry.path();
}

}  // namespace
