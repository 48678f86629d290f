#include "remote/LocalFileSystemHelper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/FolderOnAnotherFileSystem.h"
#include "remote/AutoTemporaryFile.h"
#include "tests/kit/TempDir.h"

namespace {

using Quor::Common::LocalFileSystem;
using Quor::Common::LocalFileSystemHelper;
namespace Time = Quor::Common::Time;

std::string WorkingFolder() { return std::filesystem::current_path().string(); }

void Age(const std::string& path, int days) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(days) * 86400;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class LocalFileSystemHelperTest : public ::testing::Test {
protected:
    QuorTest::QuorTree m_tree;
    LocalFileSystem m_fs;
    std::string Root() const { return m_tree.root(); }
};

// A symbolic link to a folder outside the tree is removed as a link: the outside folder keeps
// everything, and the working folder (from which the root folder comes) never moves.
TEST_F(LocalFileSystemHelperTest, DeleteDirectoryTreeRemovesLinksNotWhatTheyPointTo) {
    const std::string outside = Root() + "outside";
    QuorTest::WriteFile(outside + "/precious.txt", "keep me");
    QuorTest::WriteFile(outside + "/sub/deeper.txt", "keep me too");
    const std::string tree = Root() + "projects/p/releases/0.0.0.1";
    QuorTest::WriteFile(tree + "/S_OK", "");
    QuorTest::WriteFile(tree + "/deploy/a/b/c.txt", "c");
    QuorTest::MakeDirs(tree + "/deploy/empty");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/deploy/link-to-outside").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious.txt").c_str(), (tree + "/deploy/a/file-link").c_str()), 0);
    const std::string before = WorkingFolder();

    EXPECT_EQ(LocalFileSystemHelper::DeleteDirectoryTree(tree, m_fs), S_OK);
    EXPECT_FALSE(QuorTest::Exists(tree));
    EXPECT_TRUE(QuorTest::Exists(Root() + "projects/p/releases"));
    EXPECT_EQ(QuorTest::ReadFile(outside + "/precious.txt"), "keep me");
    EXPECT_EQ(QuorTest::ReadFile(outside + "/sub/deeper.txt"), "keep me too");
    EXPECT_EQ(WorkingFolder(), before);

    // A dangling link is deleted too, or its folder could never be removed.
    const std::string withDangling = Root() + "projects/p/releases/0.0.0.2";
    QuorTest::MakeDirs(withDangling + "/deploy");
    ASSERT_EQ(symlink((Root() + "gone").c_str(), (withDangling + "/deploy/dangling").c_str()), 0);
    EXPECT_EQ(LocalFileSystemHelper::DeleteDirectoryTree(withDangling, m_fs), S_OK);
    EXPECT_FALSE(QuorTest::Exists(withDangling));

    // A path that is itself a link loses only the link.
    const std::string link = Root() + "top-link";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_EQ(LocalFileSystemHelper::DeleteDirectoryTree(link, m_fs), S_OK);
    EXPECT_FALSE(QuorTest::Exists(link));
    EXPECT_EQ(QuorTest::ReadFile(outside + "/precious.txt"), "keep me");
}

TEST_F(LocalFileSystemHelperTest, DeleteDirectoryTreeFailuresKeepTheWorkingFolder) {
    const std::string before = WorkingFolder();
    // Nothing there: the failure deletes nothing.
    EXPECT_TRUE(FAILED(LocalFileSystemHelper::DeleteDirectoryTree(Root() + "missing", m_fs)));
    EXPECT_EQ(WorkingFolder(), before);

    // Paths longer than the runtime's 1024-byte path buffers are deleted too.
    const std::string tree = Root() + "tree";
    std::string deep = tree + "/deep";
    while (deep.size() < 1100) deep += "/" + std::string(100, 'd');
    QuorTest::WriteFile(deep + "/far.txt", "x");
    EXPECT_EQ(LocalFileSystemHelper::DeleteDirectoryTree(tree, m_fs), S_OK);
    EXPECT_FALSE(QuorTest::Exists(tree));

    // Entries that cannot be deleted (nothing under /proc can, not even by root): the deletion
    // fails and the working folder has not moved.
    EXPECT_TRUE(FAILED(LocalFileSystemHelper::DeleteDirectoryTree("/proc/self/fdinfo", m_fs)));
    EXPECT_EQ(WorkingFolder(), before);

    // An empty folder is removed; relative paths work too (from the working folder).
    QuorTest::MakeDirs(Root() + "system/empty");
    EXPECT_EQ(LocalFileSystemHelper::DeleteDirectoryTree("empty", m_fs), S_OK);
    EXPECT_FALSE(QuorTest::Exists(Root() + "system/empty"));
    EXPECT_EQ(WorkingFolder(), before);
}

// Each call of the deletion that the file system refuses (a removal, a listing, a look at an
// entry, the open of a subfolder) fails the deletion, and what was not removed stays.
TEST_F(LocalFileSystemHelperTest, DeleteDirectoryTreeReportsEveryRefusedCall) {
    using QuorTest::FileCall;
    using QuorTest::PathMatch;
    const std::string tree = std::filesystem::canonical(Root()).string() + "/tree";
    struct Case {
        const char* what;
        FileCall call;
        PathMatch path;
        unsigned nth;
    } cases[] = {
        {"every removal below the folder", FileCall::Unlink, PathMatch::Below(tree),
         QuorTest::FaultInjectingFileSystem::kEvery},
        {"the removal of a file", FileCall::Unlink, PathMatch::Exactly(tree + "/sub/b.txt"), 1},
        {"the removal of the emptied folder", FileCall::Unlink, PathMatch::Exactly(tree), 1},
        {"the listing of a subfolder", FileCall::OpenForRead, PathMatch::Exactly(tree + "/sub"), 2},
        {"the look at an entry", FileCall::Stat, PathMatch::Exactly(tree + "/sub/b.txt"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuorTest::WriteFile(tree + "/a.txt", "a");
        QuorTest::WriteFile(tree + "/sub/b.txt", "b");
        QuorTest::FaultInjectingFileSystem faults;
        const size_t rule = faults.Fail(c.call, c.path, EACCES, c.nth);
        HRESULT hr = S_OK;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            QuorTest::LogCapture quiet;
            hr = LocalFileSystemHelper::DeleteDirectoryTree(tree, m_fs);
        }
        EXPECT_TRUE(FAILED(hr));
        EXPECT_GE(faults.Failed(rule), 1u);
        EXPECT_TRUE(QuorTest::Exists(tree));
        ASSERT_EQ(LocalFileSystemHelper::DeleteDirectoryTree(tree, m_fs), S_OK);
        EXPECT_FALSE(QuorTest::Exists(tree));
    }
}

// A release folder leaves its place whole whichever call of the deletion fails: either the
// deletion fails and the folder stands as it was, or it succeeds and the folder is gone from
// releases/, what stays of it lying under a "TMP" name in {root}/temp, or beside the folder when
// temp lies on another file system, for the start-up sweep.
TEST_F(LocalFileSystemHelperTest, DeleteDirectoryTreeTakesAFolderOfTheInstallTreeAwayWhole) {
    using QuorTest::FileCall;
    using QuorTest::PathMatch;
    QuorTest::LogCapture quiet(Quor::Log::USER);
    const std::string root = std::filesystem::canonical(Root()).string();
    const std::string releases = root + "/projects/p/releases", release = releases + "/1.0.0.2";
    const std::string temp = root + "/temp";
    QuorTest::WriteFile(release + "/releasemanifest", "manifest");
    QuorTest::WriteFile(release + "/deploy/a.txt", "a");
    QuorTest::WriteFile(release + "/deploy/sub/b.txt", "b");
    QuorTest::WriteFile(release + "/deploy/sub/c.txt", "c");
    QuorTest::MakeDirs(release + "/deploy/empty");
    const auto whole = QuorTest::FilesAndFoldersBelow(release);
    using Mount = QuorTest::FolderOnAnotherFileSystem;
    Mount elsewhere(temp), mounted(temp, Mount::Device::kSame);
    const struct {
        const char* what;
        Quor::Platform::IFileSystemCalls* beneath;
    } rows[] = {
        {"temp on the folder's file system", nullptr},
        {"temp on another file system", &elsewhere},
        {"temp on another mount of the same device", &mounted},
    };
    const auto asideOnly = [&](const std::string& folder) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path() != release) {
                EXPECT_TRUE(entry.path().filename().string().starts_with("TMP")) << entry.path();
            }
        }
    };
    const auto restore = [&] {
        std::filesystem::remove_all(releases);
        for (const auto& entry : std::filesystem::directory_iterator(temp))
            std::filesystem::remove_all(entry.path());
        for (const auto& [path, bytes] : whole) {
            if (bytes == "/")
                QuorTest::MakeDirs(release + "/" + path);
            else
                QuorTest::WriteFile(release + "/" + path, bytes);
        }
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        unsigned n = 1, failedWhole = 0, movedAway = 0;
        for (; n < 300; ++n) {
            SCOPED_TRACE("failed call " + std::to_string(n));
            restore();
            QuorTest::FaultInjectingFileSystem faults(row.beneath ? *row.beneath
                                                                  : Quor::Platform::RealFileSystemCalls());
            const size_t rule = faults.Fail(FileCall::Any, PathMatch::Below(root), EIO, n);
            HRESULT hr = S_OK;
            {
                Vorn::ScopedOsContext os({.files = &faults});
                hr = LocalFileSystemHelper::DeleteDirectoryTree(release, m_fs);
            }
            if (faults.Failed(rule) == 0) break;  // the deletion ran untouched
            if (FAILED(hr)) {
                ++failedWhole;
                EXPECT_EQ(QuorTest::FilesAndFoldersBelow(release), whole) << faults.LastFailure();
            } else {
                ++movedAway;
                EXPECT_FALSE(QuorTest::Exists(release)) << faults.LastFailure();
            }
            asideOnly(temp);
            asideOnly(releases);
            Quor::Common::DeleteTemporaryFiles();
            EXPECT_TRUE(std::filesystem::is_empty(temp)) << faults.LastFailure();
            for (const auto& entry : std::filesystem::directory_iterator(releases))
                EXPECT_EQ(entry.path(), release) << faults.LastFailure();
        }
        EXPECT_LT(n, 300u) << "the deletion still met its failed call";
        EXPECT_LT(0u, failedWhole);
        EXPECT_LT(0u, movedAway);
        EXPECT_FALSE(QuorTest::Exists(release));
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
}

TEST_F(LocalFileSystemHelperTest, CopyDirectoryTree) {
    const std::string source = Root() + "source";
    QuorTest::WriteFile(source + "/a.txt", "a");
    QuorTest::WriteFile(source + "/sub/b.txt", "b");
    QuorTest::WriteFile(source + "/sub/deeper/c.txt", "c");
    QuorTest::MakeDirs(source + "/empty");
    QuorTest::WriteFile(Root() + "target/a.txt", "old a");

    EXPECT_EQ(LocalFileSystemHelper::CopyDirectoryTree(source, Root() + "target", m_fs, true), S_OK);
    EXPECT_EQ(QuorTest::ReadFile(Root() + "target/a.txt"), "old a");  // not overwritten
    EXPECT_EQ(LocalFileSystemHelper::CopyDirectoryTree(source, Root() + "target", m_fs, false), S_OK);
    EXPECT_EQ(QuorTest::ReadFile(Root() + "target/a.txt"), "a");
    EXPECT_EQ(QuorTest::ReadFile(Root() + "target/sub/b.txt"), "b");
    EXPECT_EQ(QuorTest::ReadFile(Root() + "target/sub/deeper/c.txt"), "c");
    EXPECT_TRUE(QuorTest::Exists(Root() + "target/empty"));

    EXPECT_TRUE(FAILED(LocalFileSystemHelper::CopyDirectoryTree(Root() + "missing", Root() + "t2", m_fs, false)));

    // A file that cannot be copied (a file holds the name of its target folder) is a failure, and
    // the walk still copies the rest.
    QuorTest::WriteFile(Root() + "t3/sub", "a file, not a folder");
    EXPECT_TRUE(FAILED(LocalFileSystemHelper::CopyDirectoryTree(source, Root() + "t3", m_fs, false)));
    EXPECT_EQ(QuorTest::ReadFile(Root() + "t3/a.txt"), "a");
}

// A copied release folder holds what its program's user keeps: links to a file and a folder
// outside the tree and a dangling one in the source, and in the target links where the source
// holds a file and a folder. Each stays a link where it stands, nothing is read or written through
// one, and the rest is copied.
TEST_F(LocalFileSystemHelperTest, CopyDirectoryTreeLeavesEveryLinkWhereItStands) {
    const std::string outside = Root() + "outside";
    QuorTest::WriteFile(outside + "/precious.txt", "keep me");
    QuorTest::WriteFile(outside + "/sub/deeper.txt", "keep me too");
    const std::string source = Root() + "projects/p/releases/0.0.0.1";
    const std::string target = Root() + "projects/p/releases/0.0.0.3";
    QuorTest::WriteFile(source + "/deploy/a.txt", "a");
    QuorTest::WriteFile(source + "/deploy/mine", "the source's");
    QuorTest::WriteFile(source + "/deploy/sub/deeper.txt", "the source's");
    QuorTest::MakeDirs(target + "/deploy");
    const struct {
        std::string at, pointsTo;
    } links[] = {
        {source + "/deploy/user.cfg", outside + "/precious.txt"},
        {source + "/deploy/saves", outside},
        {source + "/deploy/dangling", Root() + "gone"},
        {target + "/deploy/mine", outside + "/precious.txt"},
        {target + "/deploy/sub", outside + "/sub"},
    };
    for (const auto& link : links) ASSERT_EQ(symlink(link.pointsTo.c_str(), link.at.c_str()), 0) << link.at;

    EXPECT_EQ(LocalFileSystemHelper::CopyDirectoryTree(source, target, m_fs, false), S_OK);
    EXPECT_EQ(QuorTest::ReadFile(target + "/deploy/a.txt"), "a");
    for (const auto& link : links) {
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(link.at, error).string(), link.pointsTo) << link.at;
    }
    for (const char* name : {"user.cfg", "saves", "dangling"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target + "/deploy/" + name)))
            << name;
    EXPECT_EQ(QuorTest::ReadFile(outside + "/precious.txt"), "keep me");
    EXPECT_EQ(QuorTest::ReadFile(outside + "/sub/deeper.txt"), "keep me too");
    EXPECT_FALSE(QuorTest::Exists(outside + "/a.txt"));
    EXPECT_FALSE(QuorTest::Exists(Root() + "gone"));
}

// A program and its user may keep a named pipe, a socket or a device node in its working folder:
// in the source each stays where it stands and is not opened, and so does a pipe in the target
// where the source holds a file (a reader waits on it: nothing is written into it). The rest is
// copied and the copy succeeds.
TEST_F(LocalFileSystemHelperTest, CopyDirectoryTreeLeavesWhatIsNoFileNorFolderWhereItStands) {
    const std::string source = Root() + "projects/p/releases/0.0.0.1/deploy";
    const std::string target = Root() + "projects/p/releases/0.0.0.3/deploy";
    QuorTest::WriteFile(source + "/a.txt", "a");
    QuorTest::WriteFile(source + "/sub/b.txt", "b");
    QuorTest::WriteFile(source + "/mine", "the source's");
    QuorTest::MakeDirs(target);
    struct Entry {
        std::string at;
        mode_t type;
    };
    std::vector<Entry> entries = {
        {source + "/game.fifo", S_IFIFO},
        {source + "/sub/helper.sock", S_IFSOCK},
        {target + "/mine", S_IFIFO},
    };
    // A device node where the system lets this process make one (root without the right may not).
    if (mknod((source + "/sub/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        entries.push_back({source + "/sub/null", S_IFCHR});
    for (const auto& entry : entries) {
        if (entry.type == S_IFCHR) continue;
        ASSERT_EQ(mknod(entry.at.c_str(), entry.type | 0600, 0), 0)
            << entry.at << ": " << std::strerror(errno);
    }
    const int reader = open((target + "/mine").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    HRESULT hr = E_FAIL;
    {
        QuorTest::LogCapture log;
        hr = LocalFileSystemHelper::CopyDirectoryTree(source, target, m_fs, false);
        EXPECT_EQ(hr, S_OK) << log.Errors();
    }
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "the copy wrote into the pipe in the target";
    close(reader);
    EXPECT_EQ(QuorTest::ReadFile(target + "/a.txt"), "a");
    EXPECT_EQ(QuorTest::ReadFile(target + "/sub/b.txt"), "b");
    for (const auto& entry : entries) {
        struct stat status {};
        EXPECT_EQ(lstat(entry.at.c_str(), &status), 0) << entry.at;
        EXPECT_EQ(status.st_mode & S_IFMT, entry.type) << entry.at;
    }
    for (const char* name : {"game.fifo", "sub/helper.sock", "sub/null"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target + "/" + name))) << name;
}

// Files 16 days old or older go, younger ones stay; folders emptied by that go, the top folder
// and folders that still hold something stay.
TEST_F(LocalFileSystemHelperTest, DeleteFilesOlderThanSixteenDays) {
    const std::string top = Root() + "downloads/";
    const struct {
        const char* name;
        int days;
        bool stays;
    } files[] = {
        {"old.bin", 17, false},      {"young.bin", 1, true},          {"gone/old1", 17, false},
        {"gone/deeper/old2", 40, false}, {"mixed/old3", 17, false}, {"mixed/young2", 1, true},
    };
    for (const auto& f : files) {
        QuorTest::WriteFile(top + f.name, "x");
        Age(top + f.name, f.days);
    }
    QuorTest::MakeDirs(top + "empty");

    EXPECT_EQ(LocalFileSystemHelper::DeleteFilesOlderThan(top, m_fs, Time::FromDays(16)), S_OK);
    for (const auto& f : files) EXPECT_EQ(QuorTest::Exists(top + f.name), f.stays) << f.name;
    EXPECT_FALSE(QuorTest::Exists(top + "gone"));
    EXPECT_FALSE(QuorTest::Exists(top + "empty"));
    EXPECT_TRUE(QuorTest::Exists(top + "mixed"));
    EXPECT_TRUE(QuorTest::Exists(top));

    EXPECT_EQ(LocalFileSystemHelper::DeleteFilesOlderThan(top, m_fs, Time::FromDays(0)), S_OK);
    EXPECT_FALSE(QuorTest::Exists(top + "mixed"));
    EXPECT_TRUE(QuorTest::Exists(top));
    EXPECT_TRUE(FAILED(LocalFileSystemHelper::DeleteFilesOlderThan(Root() + "missing/", m_fs, Time::FromDays(1))));
}

}  // namespace
