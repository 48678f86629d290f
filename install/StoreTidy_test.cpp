/*
 * Tests TidyProjectStores on project alpha, which SetUp builds from two releases, stray copies,
 * links and one archive pair. Stores() snapshots every file and link of the two stores, leaving
 * out names containing ".zef", plus each stored path as "v:path". `before` is the snapshot SetUp
 * must give and `tidied` the one a full tidy must leave. The first test rebuilds the tree for each
 * case and applies that case's change before tidying. The second raises the cancel flag before the
 * tidy or at its first unlink, then checks that a second tidy reaches `tidied`.
 */
#include "install/StoreTidy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "install/InstalledState.h"
#include "tests/kit/InstallTreeTest.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
constexpr DWORD kV1 = V(1, 0, 0, 1);
constexpr DWORD kV2 = V(1, 0, 0, 2);
constexpr DWORD kV3 = V(1, 0, 0, 3);

// Project alpha: release 1.0.0.2 complete, listing a managed and an archived copy of 1.0.0.1;
// release 1.0.0.3 incomplete, listing a managed and an archived copy of its own version. The
// stores hold those copies and what interrupted runs left beside them.
class StoreTidyTest : public InstallTesting::InstallTreeTest {
protected:
    // The tests call this again for each case, after ManagedFileHelper::Release and removing the
    // project folder, so that no cached manager or earlier file outlives the rebuild.
    void SetUp() override {
        RegisterInstalledStateServices();
        WriteRelease(kV2, true, {{"m/keep.dat", kV1, 0x01}, {"a/Keep.bin", kV1, 0x02}, {"bin/run", kV2, 0}});
        WriteRelease(kV3, false, {{"m/partial.dat", kV3, 0x01}, {"a/wait.bin", kV3, 0x02}});
        // "m/keep.dat" is listed and stays; "m/old.dat" is unlisted and "M/keep.dat" differs only
        // in case, so both go, because managed copies match only their exact spelling.
        for (const char* name : {"m/keep.dat", "m/old.dat", "M/keep.dat"})
            QuorTest::WriteFile(Managed("alpha", kV1, name), name);
        QuorTest::WriteFile(Managed("alpha", kV3, "m/partial.dat"), "partial");
        std::filesystem::create_symlink(Scratch("outside", "not ours"), Managed("alpha", kV1, "m/link"));
        for (const char* name : {"a/keep.bin", "a/gone.bin"})
            ASSERT_EQ(S_OK, ManagedFileHelper::AddFile("alpha", kV1, name, Scratch(name, name)));
        // This writes the pair before the plain copy below is added; "a/gone.bin" is listed
        // nowhere, so the tidy removes it from the archive.
        ASSERT_EQ(S_OK, ManagedFileHelper::Flush(0));
        // This is spelled exactly as listed, yet `tidied` drops it because its archive already
        // stores that file.
        QuorTest::WriteFile(Archives(kV1) + "/a/Keep.bin", "stored already");
        // This folder has no pair. "a/wait.bin" is listed exactly and stays; "a/orphan.bin" and
        // "a/WAIT.bin" go. "TMPabc123.dat" sits at the folder's top, where the archive layer's own
        // files are passed over, and it stays.
        for (const char* name : {"a/wait.bin", "a/orphan.bin", "a/WAIT.bin", "TMPabc123.dat"})
            QuorTest::WriteFile(Archives(kV3) + "/" + name, name);
    }
    // This is one manifest entry for WriteRelease: its path, the version it is listed at, and its
    // flags.
    struct Listed {
        std::string name;
        DWORD version;
        DWORD flags;
    };
    void WriteRelease(DWORD version, bool complete, const std::vector<Listed>& entries) {
        Common::ReleaseManifest manifest;
        manifest.m_ProjectName = "alpha";
        manifest.m_ReleaseVersion = version;
        const unsigned char md5[16] = {};
        for (const Listed& entry : entries)
            ASSERT_EQ(S_OK, manifest.Add(entry.name, entry.version, md5, entry.flags, 1, 1));
        std::filesystem::create_directories(ReleaseFolder("alpha", version) + "/deploy");
        ASSERT_EQ(S_OK, manifest.Save(ReleaseFolder("alpha", version) + "/releasemanifest"));
        if (complete) QuorTest::WriteFile(ReleaseFolder("alpha", version) + "/S_OK", "");
    }
    std::string Archives(DWORD version) const {
        return root + "/projects/alpha/filearchives/" + Common::ConvertVersion::ToString(version);
    }
    // Every file and link of the stores (but the pairs), and every stored file as "v:path".
    std::set<std::string> Stores() const {
        std::set<std::string> found;
        const std::filesystem::path project = root + "/projects/alpha";
        for (const char* store : {"managedfiles", "filearchives"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(project / store)) {
                const std::string name = entry.path().lexically_relative(project).generic_string();
                if ((entry.is_regular_file() || entry.is_symlink()) && name.find(".zef") == std::string::npos)
                    found.insert(name);
            }
        for (const DWORD version : {kV1, kV3}) {
            std::shared_ptr<FileSystem::IManager> manager;
            EXPECT_EQ(S_OK, ManagedFileHelper::GetFileSystemManager("alpha", version, manager));
            std::vector<std::string> stored;
            if (manager) manager->GetContents(stored);
            for (const std::string& path : stored)
                found.insert(Common::ConvertVersion::ToString(version) + ":" + path);
        }
        return found;
    }

    const std::set<std::string> before{"managedfiles/1.0.0.1/m/keep.dat",
                                       "managedfiles/1.0.0.1/m/old.dat",
                                       "managedfiles/1.0.0.1/M/keep.dat",
                                       "managedfiles/1.0.0.1/m/link",
                                       "managedfiles/1.0.0.3/m/partial.dat",
                                       "filearchives/1.0.0.1/archive.lock",
                                       "filearchives/1.0.0.1/a/Keep.bin",
                                       "1.0.0.1:a/keep.bin",
                                       "1.0.0.1:a/gone.bin",
                                       "filearchives/1.0.0.3/a/wait.bin",
                                       "filearchives/1.0.0.3/a/orphan.bin",
                                       "filearchives/1.0.0.3/a/WAIT.bin",
                                       "filearchives/1.0.0.3/TMPabc123.dat"};
    // A copy listed by a release stays (an incomplete one's too, for the next run of its install);
    // a stored file stays when a release lists it in any spelling, a managed or plain one only in
    // exactly its own; a plain copy beside an archive that stores it goes; links, and the archive
    // layer's own files, stay.
    const std::set<std::string> tidied{"managedfiles/1.0.0.1/m/keep.dat",
                                       "managedfiles/1.0.0.1/m/link",
                                       "managedfiles/1.0.0.3/m/partial.dat",
                                       "filearchives/1.0.0.1/archive.lock",
                                       "1.0.0.1:a/keep.bin",
                                       "filearchives/1.0.0.3/a/wait.bin",
                                       "filearchives/1.0.0.3/TMPabc123.dat"};
};

TEST_F(StoreTidyTest, WhatNoReleaseListsGoesAndWhatAnyListsStays) {
    // LockFile fills these in. A nonzero handle marks a held lock, which must be unlocked before
    // the next case's Release and rebuild.
    std::string lock;
    uint32_t offset = 0, size = 0, handle = 0;
    struct Case {
        const char* what;
        std::function<void()> before;
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"every release readable", [] {}, tidied},
        {"a release folder without its manifest (what it needs is unknown)",
         [&] { std::filesystem::create_directories(ReleaseFolder("alpha", V(1, 0, 0, 4)) + "/deploy"); },
         before},
        {"another release listing the other spelling of a managed and of a plain copy (both stay)",
         [&] {
             // A second release lists the other spellings, so each of them now matches exactly and
             // stays.
             WriteRelease(V(1, 0, 0, 4), true, {{"M/keep.dat", kV1, 0x01}, {"a/WAIT.bin", kV3, 0x02}});
         },
         [&] {
             std::set<std::string> kept = tidied;
             kept.insert({"managedfiles/1.0.0.1/M/keep.dat", "filearchives/1.0.0.3/a/WAIT.bin"});
             return kept;
         }()},
        {"a reader holding a file of the pair (its unlisted file waits, the pair stays searchable)",
         [&] {
             // With a reader holding a file of the pair, WriteArchiveFiles fails and the queued
             // removal is discarded. "a/gone.bin" stays stored while the plain copies still go.
             ASSERT_EQ(S_OK,
                       ManagedFileHelper::LockFile("alpha", kV1, "a/keep.bin", lock, offset, size, handle));
         },
         [&] {
             std::set<std::string> kept = tidied;
             kept.insert("1.0.0.1:a/gone.bin");
             return kept;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The managers must be released before the folder is removed, or cached state would point
        // at deleted files.
        ManagedFileHelper::Release();
        std::filesystem::remove_all(root + "/projects/alpha");
        SetUp();
        ASSERT_EQ(before, Stores());
        c.before();
        // The unreadable-manifest case logs a warning, and this capture keeps it out of the
        // output.
        QuorTest::LogCapture quiet(Log::WARNING);
        EXPECT_EQ(S_OK, TidyProjectStores("alpha", fileSystem, nullptr));
        EXPECT_EQ(c.after, Stores());
        // After every case "a/keep.bin" must remain readable through the helper.
        EXPECT_TRUE(ManagedFileHelper::DoesFileOrDirectoryExist("alpha", kV1, "a/keep.bin"));
        if (handle) {
            EXPECT_EQ(S_OK, ManagedFileHelper::UnlockFile(handle));
            handle = 0;
        }
    }
    // The link's target lies outside the stores and must keep its contents.
    EXPECT_EQ("not ours", QuorTest::ReadFile(root + "/scratch/outside"));
}

// Raises the job's cancel flag as the first entry is removed.
class CancelAtFirstRemoval final : public QuorTest::ForwardingFileSystemCalls {
public:
    // This forwards every file call to the real one. It raises the flag only after an unlink
    // returns, so that first removal completes and DeleteAll's next check stops the rest.
    explicit CancelAtFirstRemoval(signed char& cancel) : m_Cancel(cancel) {}
    int Unlink(const char* path) override { return Raise(Inner().Unlink(path)); }
    int UnlinkAt(int folder, const char* name, int flags) override {
        return Raise(Inner().UnlinkAt(folder, name, flags));
    }

private:
    // The flag is set after the inner call, whatever that call returned.
    int Raise(int result) {
        m_Cancel = 1;
        return result;
    }
    signed char& m_Cancel;
};

TEST_F(StoreTidyTest, ACancelledTidyStopsAtOnceAndTheNextTidiesTheRest) {
    // Raised before the tidy, nothing goes; raised as it removes its first copy, no other follows.
    for (const bool beforeTheTidy : {true, false}) {
        SCOPED_TRACE(beforeTheTidy ? "raised before the tidy" : "raised at the first removal");
        ManagedFileHelper::Release();
        std::filesystem::remove_all(root + "/projects/alpha");
        SetUp();
        // When the flag is raised beforehand, ReadListed or the first walk already stops and
        // nothing is removed.
        cancel = beforeTheTidy ? 1 : 0;
        QuorTest::LogCapture log(Log::WARNING);
        {
            // The seam applies only inside this block; Stores() and the second tidy below use the
            // real file calls.
            CancelAtFirstRemoval seam(cancel);
            Vorn::ScopedOsContext os({.files = &seam});
            EXPECT_EQ(E_ABORT, TidyProjectStores("alpha", fileSystem, &cancel));
        }
        EXPECT_TRUE(log.HasError("Cancellation request detected, aborting"));
        const std::set<std::string> left = Stores();
        // `left` must be a subset of `before`: a cancelled tidy only removes.
        EXPECT_TRUE(std::includes(before.begin(), before.end(), left.begin(), left.end()));
        // This checks that exactly one entry went when the flag was raised at the first removal,
        // and none otherwise.
        EXPECT_EQ(before.size() - (beforeTheTidy ? 0 : 1), left.size());
        cancel = 0;
        // The flag is cleared but still passed, so the second tidy watches it and finishes.
        EXPECT_EQ(S_OK, TidyProjectStores("alpha", fileSystem, &cancel));
        EXPECT_EQ(tidied, Stores()) << "the next tidy left what the first did not reach";
    }
}

}  // namespace
}  // namespace Quor::User
