/*
 * Tests ProcessFileArchives and RemoveFromFileArchives on one installed version of project alpha.
 * The fixture writes alpha's manifest and stores two of its files in the archive pairs through
 * ManagedFileHelper. Each test releases the managers so that the pairs are loaded again from disk,
 * runs the check and, where it succeeds, the removal. It then reads back the stored contents,
 * `validated`, `toRemove` and the captured log lines.
 */
#include "update/ProcessFileArchives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "tests/kit/content/InstalledTree.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
constexpr DWORD kV = V(1, 0, 0, 1);
// The key prefix of every validated file, kept with its trailing slash; ArchiveFolder drops that
// slash to name the folder.
const std::string kPrefix = "projects/alpha/filearchives/1.0.0.1/";

// alpha 1.0.0.1 lists a/good.bin (archived), a/packed.bin (archived, kept zlib-compressed) and
// a/odd.bin (kept compressed without a codec); the archives of that version hold them as stored.
class ProcessFileArchivesTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        InstallTesting::WriteInstalledProject(root, "alpha", kV,
                                              {{"a/good.bin", "good bytes", 0x02},
                                               {"a/packed.bin", std::string(3000, 'p'), 0x16},
                                               {"a/odd.bin", "odd", 0x12}});
        // a/odd.bin is listed but not stored here, so by default the archives hold only the two
        // files the manifest can vouch for.
        Store("a/good.bin", "good bytes");
        Store("a/packed.bin", InstallTesting::Compressed(std::string(3000, 'p'), 0x04, root + "/scratch"));
    }
    void Store(const std::string& path, const std::string& bytes) {
        ASSERT_EQ(ManagedFileHelper::AddFile("alpha", kV, path, Scratch("store", bytes)), S_OK);
        // Each add is flushed at once so that a later Release and reload find the file in the pair
        // on disk.
        ASSERT_EQ(ManagedFileHelper::Flush(0), S_OK);
    }
    std::string ArchiveFolder() const { return root + "/" + kPrefix.substr(0, kPrefix.size() - 1); }
    std::vector<std::string> Contents() {
        std::shared_ptr<FileSystem::IManager> manager;
        EXPECT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kV, manager), S_OK);
        std::vector<std::string> contents;
        if (manager) manager->GetContents(contents);
        // Sorted so that the comparisons do not depend on the order the pair keeps.
        std::sort(contents.begin(), contents.end());
        return contents;
    }
    // Flips one byte of the stored bytes of path in its data file.
    void Corrupt(const std::string& path) {
        std::shared_ptr<FileSystem::IManager> manager;
        ASSERT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kV, manager), S_OK);
        std::string archive;
        uint32_t offset = 0, size = 0;
        // Find gives the data file and the offset of the stored bytes; XOR with a nonzero mask
        // changes the first stored byte, so the MD5 no longer matches while the index still lists
        // the path.
        ASSERT_TRUE(manager->Find(path, archive, offset, size));
        std::fstream data(manager->GetRootDirectory() + "/" + archive, std::ios::in | std::ios::out | std::ios::binary);
        data.seekg(offset);
        char byte = 0;
        data.read(&byte, 1);
        byte = static_cast<char>(byte ^ 0x5A);
        data.seekp(offset);
        data.write(&byte, 1);
    }
    // The check, then (as the repair does once the marks are settled) the removal of what it found.
    HRESULT Run() {
        const Common::ReleaseManifest* manifest = nullptr;
        // Loads alpha's manifest into the cache the check is given.
        EXPECT_EQ(cache.Get("alpha", kV, manifest), S_OK);
        const HRESULT hr = ProcessFileArchives("alpha", kV, cache, {"projects", "alpha", "filearchives", "1.0.0.1"},
                                               validated, progress, toRemove);
        // The removal runs only after a successful check, so a failed or cancelled check leaves
        // the archives untouched.
        if (FAILED(hr)) return hr;
        return RemoveFromFileArchives("alpha", kV, toRemove, progress);
    }
    // The last write time of each file in the archive folder; equal snapshots show that no pair
    // was written back.
    std::map<std::string, std::filesystem::file_time_type> DataFileTimes() const {
        std::map<std::string, std::filesystem::file_time_type> times;
        for (const auto& item : std::filesystem::directory_iterator(ArchiveFolder()))
            times[item.path().filename().string()] = std::filesystem::last_write_time(item.path());
        return times;
    }

    Common::ReleaseManifestCache cache;
    // "a" and "zz" sort before and after every kPrefix key, so each test shows where the merge
    // places the new keys and that earlier keys stay.
    std::vector<std::string> validated{"a", "zz"};
    std::vector<std::string> toRemove;
};

TEST_F(ProcessFileArchivesTest, AStoredCopyWithoutCodecIsRemoved) {
    Store("a/odd.bin", "odd");
    // Drops the cached managers so that the check reopens the pairs from disk.
    ManagedFileHelper::Release();
    // The stored copy of a/odd.bin has no codec: it is the only one removed.
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"a/good.bin", "a/packed.bin"}));
    // The odd copy has no key; "a" < "projects/…" < "zz" keeps the merged list sorted.
    EXPECT_EQ(validated, (std::vector<std::string>{"a", kPrefix + "a/good.bin", kPrefix + "a/packed.bin", "zz"}));
    EXPECT_TRUE(log.Has("Compression format not specified"));
    EXPECT_TRUE(log.Has("Failed to decompress"));
    EXPECT_TRUE(log.Has("Failed to compute MD5.  File will be deleted from file archive: \"a/odd.bin\""));
}

TEST_F(ProcessFileArchivesTest, AllGoodRewritesNoPair) {
    ManagedFileHelper::Release();
    const auto before = DataFileTimes();
    ASSERT_EQ(Run(), S_OK);
    // An empty `toRemove` leaves every data file with its old write time.
    EXPECT_EQ(DataFileTimes(), before);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"a/good.bin", "a/packed.bin"}));
    // The 2 starting keys plus the 2 good files.
    EXPECT_EQ(validated.size(), 4u);
}

// The check names the unknown and the damaged files and changes nothing; their removal comes apart.
TEST_F(ProcessFileArchivesTest, UnknownAndCorruptFilesAreRemoved) {
    Store("a/unknown.bin", "nobody lists me");
    Corrupt("a/good.bin");
    ManagedFileHelper::Release();
    QuorTest::LogCapture log(Log::DEBUG);
    const Common::ReleaseManifest* manifest = nullptr;
    ASSERT_EQ(cache.Get("alpha", kV, manifest), S_OK);
    ASSERT_EQ(ProcessFileArchives("alpha", kV, cache, {"projects", "alpha", "filearchives", "1.0.0.1"}, validated,
                                  progress, toRemove),
              S_OK);
    // `toRemove` is in the order found, so it is sorted before the comparison.
    std::sort(toRemove.begin(), toRemove.end());
    EXPECT_EQ(toRemove, (std::vector<std::string>{"a/good.bin", "a/unknown.bin"}));
    ManagedFileHelper::Release();
    // After the check alone all three stored files remain.
    EXPECT_EQ(Contents(), (std::vector<std::string>{"a/good.bin", "a/packed.bin", "a/unknown.bin"}));
    ASSERT_EQ(RemoveFromFileArchives("alpha", kV, toRemove, progress), S_OK);
    ManagedFileHelper::Release();
    EXPECT_EQ(Contents(), (std::vector<std::string>{"a/packed.bin"}));
    // The damaged a/good.bin earns no key; only a/packed.bin joins.
    EXPECT_EQ(validated, (std::vector<std::string>{"a", kPrefix + "a/packed.bin", "zz"}));
    EXPECT_TRUE(log.Has("Failed to match in release manifest.  File will be deleted from file archive: \"a/unknown.bin\""));
    EXPECT_TRUE(log.Has("MD5 mismatch.  File will be deleted from file archive: \"a/good.bin\""));
}

// Another project's entry of the same name and version never decides about alpha's archives.
TEST_F(ProcessFileArchivesTest, OnlyTheProjectsOwnManifestsCount) {
    // The same path and version under "aaa" with other bytes; once cached, it would make
    // a/good.bin look damaged if the check consulted it.
    InstallTesting::WriteInstalledProject(root, "aaa", kV, {{"a/good.bin", "other bytes", 0x02}});
    const Common::ReleaseManifest* other = nullptr;
    ASSERT_EQ(cache.Get("aaa", kV, other), S_OK);
    ManagedFileHelper::Release();
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"a/good.bin", "a/packed.bin"}));
}

TEST_F(ProcessFileArchivesTest, AManagerThatCannotLoadFailsAndValidatesNothing) {
    ManagedFileHelper::Release();
    // An index that cannot be read at all (over 4 GiB, sparse) fails the folder's load.
    QuorTest::WriteFile(ArchiveFolder() + "/Huge.zef", "");
    // 5ull << 30 is 5,368,709,120 bytes, past 4 GiB (4,294,967,296); the file stays sparse, so no
    // disk space is used.
    std::filesystem::resize_file(ArchiveFolder() + "/Huge.zef", 5ull << 30);
    QuorTest::LogCapture log(Log::DEBUG);
    EXPECT_TRUE(FAILED(Run()));
    EXPECT_TRUE(log.Has("Failed to get file system manager"));
    // The merge happens only on full success, so the starting keys stand alone.
    EXPECT_EQ(validated, (std::vector<std::string>{"a", "zz"}));
}

TEST_F(ProcessFileArchivesTest, CancelRemovesNothing) {
    Store("a/unknown.bin", "nobody lists me");
    ManagedFileHelper::Release();
    // The fixture's cancel flag is set before the run, so the check returns E_ABORT and the
    // removal never starts; it is cleared before the archives are reloaded.
    cancel = 1;
    EXPECT_EQ(Run(), E_ABORT);
    cancel = 0;
    ManagedFileHelper::Release();
    EXPECT_EQ(Contents(), (std::vector<std::string>{"a/good.bin", "a/packed.bin", "a/unknown.bin"}));
    EXPECT_EQ(validated, (std::vector<std::string>{"a", "zz"}));
}

}  // namespace
}  // namespace Quor::User
