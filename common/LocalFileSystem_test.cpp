/*
 * Tests for the local file layer and its neighbours: how the install root is derived from the
 * working folder, how project and solution paths are built and which names are refused, and how
 * LocalFileSystem's operations succeed, fail and log. Most tests build a scratch tree (TempDir, or
 * QuorTree for an install root with its temp folder) and then check the disk. Captured stderr or
 * LogCapture swallows or inspects the lines that failures log. Fault injection runs through
 * Vorn::ScopedOsContext, which routes file calls through a test object for its scope only, so a
 * call can fail with EIO or alter the source mid-copy.
 */
#include "common/LocalFileSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/LastError.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalRootFolder.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "tests/kit/TempDir.h"

using namespace Quor::Common;
using QuorTest::Exists;
using QuorTest::MakeDirs;
using QuorTest::QuorTree;
using QuorTest::ReadFile;
using QuorTest::TempDir;
using QuorTest::WriteFile;

// The root is the working folder cut after its last component ending in "QUOR", matched
// case-sensitively. For example "/a/QUOR/b/QUOR/c" gives "/a/QUOR/b/QUOR" and "/a/XQUOR/b" gives
// "/a/XQUOR", while "/a/quor/b" and "/elsewhere" stay whole. Backslashes come back as slashes.
TEST(LocalRootFolder, IsTheWorkingFolderCutAfterTheLastQuorComponent) {
    struct {
        const char* cwd;
        const char* root;
    } cases[] = {
        {"/x/QUOR/system", "/x/QUOR"}, {"/x/QUOR/projects/p/releases/0.0.0.1/deploy", "/x/QUOR"},
        {"/x/QUOR", "/x/QUOR"},        {"/a/QUOR/b/QUOR/c", "/a/QUOR/b/QUOR"},
        {"/a/XQUOR/b", "/a/XQUOR"},    {"/a/quor/b", "/a/quor/b"},
        {"\\a\\QUOR\\b", "/a/QUOR"},   {"/elsewhere", "/elsewhere"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalRootFolder::FromWorkingFolder(c.cwd), c.root) << c.cwd;
}

// Neither SetOverride nor a successful Set moves the root away from the working folder. The
// version number 0x00000102 is written one byte per field, as 0.0.1.2.
TEST(LocalRootFolder, FollowsTheWorkingFolderAndHasNoOverride) {
    TempDir dir;
    MakeDirs(dir / "x/QUOR/system");
    QuorTest::ScopedCwd cwd(dir / "x/QUOR/system");
    EXPECT_EQ(LocalRootFolder::Get(), dir / "x/QUOR");
    LocalRootFolder::SetOverride("/somewhere/else");
    EXPECT_EQ(LocalRootFolder::Set("/other"), S_OK);
    EXPECT_EQ(LocalRootFolder::Get(), dir / "x/QUOR");

    std::string path;
    ASSERT_EQ(LocalDirectoryStructure::GetProjectDeployPath("kiv_launcher", 0x00000102, path), S_OK);
    EXPECT_EQ(path, dir / "x/QUOR/projects/kiv_launcher/releases/0.0.1.2/deploy");
}

TEST(LocalDirectoryStructure, BuildsEveryInstallTreePath) {
    QuorTree tree;
    // root() ends in a separator; cutting it lets the expected suffixes, which begin with "/",
    // join without a doubled slash.
    const std::string root = tree.root().substr(0, tree.root().size() - 1);
    std::string path;
    struct {
        HRESULT (*build)(const std::string&, std::string&);
        const char* expected;
    } plain[] = {
        {&LocalDirectoryStructure::GetProjectPath, "/projects/p"},
        {&LocalDirectoryStructure::GetSolutionPath, "/solutions/p"},
    };
    for (const auto& c : plain) {
        ASSERT_EQ(c.build("p", path), S_OK);
        EXPECT_EQ(path, root + c.expected);
    }
    using ByNumber = HRESULT (*)(const std::string&, DWORD, std::string&);
    using ByText = HRESULT (*)(const std::string&, const std::string&, std::string&);
    // Each builder has an overload taking the version as a number and one taking it as text; the
    // function pointer types pick the overload, and both must give the same path.
    struct {
        ByNumber byNumber;
        ByText byText;
        const char* expected;
    } versioned[] = {
        {&LocalDirectoryStructure::GetProjectReleasePath, &LocalDirectoryStructure::GetProjectReleasePath,
         "/projects/p/releases/1.2.3.4"},
        {&LocalDirectoryStructure::GetProjectReleaseOkPath, &LocalDirectoryStructure::GetProjectReleaseOkPath,
         "/projects/p/releases/1.2.3.4/S_OK"},
        {&LocalDirectoryStructure::GetProjectDeployPath, &LocalDirectoryStructure::GetProjectDeployPath,
         "/projects/p/releases/1.2.3.4/deploy"},
        {&LocalDirectoryStructure::GetSolutionReleasePath, &LocalDirectoryStructure::GetSolutionReleasePath,
         "/solutions/p/releases/1.2.3.4"},
        {&LocalDirectoryStructure::GetSolutionReleaseOkPath,
         &LocalDirectoryStructure::GetSolutionReleaseOkPath, "/solutions/p/releases/1.2.3.4/S_OK"},
        {&LocalDirectoryStructure::GetSolutionDeployPath, &LocalDirectoryStructure::GetSolutionDeployPath,
         "/solutions/p/releases/1.2.3.4/deploy"},
    };
    for (const auto& c : versioned) {
        // out is preset to "old" so a builder that left it untouched would fail the check.
        path = "old";
        ASSERT_EQ(c.byNumber("p", 0x01020304, path), S_OK);
        EXPECT_EQ(path, root + c.expected);
        path = "old";
        ASSERT_EQ(c.byText("p", "1.2.3.4", path), S_OK);
        EXPECT_EQ(path, root + c.expected);
    }
    // A version text field above 9 ("130") passes through unchanged.
    ASSERT_EQ(LocalDirectoryStructure::GetSolutionReleaseOkPath("kiv_game_client_sln", "0.0.0.130", path),
              S_OK);
    EXPECT_EQ(path, root + "/solutions/kiv_game_client_sln/releases/0.0.0.130/S_OK");
}

TEST(LocalDirectoryStructure, RefusesNamesAndVersionTextsThatWouldLeaveTheTree) {
    QuorTree tree;
    // Refused names are the empty name, "." and "..", anything holding a separator of either kind,
    // and absolute paths. The last entry is built with an explicit length of 3 so that its
    // embedded NUL survives; a plain literal would stop at it.
    const std::string bad[] = {"", ".", "..", "../../etc", "a/b", "/abs", "a\\b", std::string("a\0b", 3)};
    testing::internal::CaptureStderr();
    for (const std::string& name : bad) {
        std::string path = "old";
        // Every refusal must also clear out, so no stale path reaches a caller that ignores the
        // result.
        EXPECT_EQ(LocalDirectoryStructure::GetProjectPath(name, path), E_INVALIDARG) << name;
        EXPECT_EQ(path, "");
        path = "old";
        EXPECT_EQ(LocalDirectoryStructure::GetSolutionDeployPath(name, 1, path), E_INVALIDARG) << name;
        EXPECT_EQ(path, "");
        EXPECT_EQ(LocalDirectoryStructure::GetProjectReleasePath("good", name, path), E_INVALIDARG) << name;
        EXPECT_EQ(path, "");
        EXPECT_FALSE(LocalDirectoryStructure::IsValidName(name));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Refusing name \"../../etc\""), std::string::npos) << err;
    // Dots or spaces inside a name are allowed; only "." and ".." on their own are refused.
    for (const char* good : {"kiv_launcher", "a.b", "..x", "x..", "Kindrel Game"})
        EXPECT_TRUE(LocalDirectoryStructure::IsValidName(good)) << good;
}

TEST(LocalFileSystem, DoesFileOrDirectoryExistForFoldersAndRegularFilesOnly) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    MakeDirs(dir / "folder");
    EXPECT_TRUE(LocalFileSystem::DoesFileOrDirectoryExist(dir / "file"));
    EXPECT_TRUE(LocalFileSystem::DoesFileOrDirectoryExist(dir / "folder"));
    EXPECT_FALSE(LocalFileSystem::DoesFileOrDirectoryExist(dir / "missing"));
}

TEST(LocalFileSystem, FolderOperationsAndWorkingFolder) {
    TempDir dir;
    EXPECT_EQ(LocalFileSystem::CreateDirectory(dir / "a/b/c"), S_OK);
    EXPECT_TRUE(Exists(dir / "a/b/c"));
    EXPECT_EQ(LocalFileSystem::RemoveDirectory(dir / "a/b/c"), S_OK);
    EXPECT_FALSE(Exists(dir / "a/b/c"));

    testing::internal::CaptureStderr();
    // The folder "a" still holds "b", so the removal is refused.
    EXPECT_EQ(LocalFileSystem::RemoveDirectory(dir / "a"), E_FAIL) << "not empty";
    WriteFile(dir / "a/file", "x");
    // a/file is a regular file, so no folder can be made below it.
    EXPECT_EQ(LocalFileSystem::CreateDirectory(dir / "a/file/sub"), E_FAIL) << "a file on the way";
    EXPECT_EQ(LocalFileSystem::SetCurrentDirectory(dir / "missing"), E_FAIL);
    testing::internal::GetCapturedStderr();

    QuorTest::ScopedCwd restore("/");
    ASSERT_EQ(LocalFileSystem::SetCurrentDirectory(dir / "a"), S_OK);
    std::string cwd;
    EXPECT_EQ(LocalFileSystem::GetCurrentDirectory(cwd), S_OK);
    EXPECT_EQ(cwd, dir / "a");
}

TEST(LocalFileSystem, DeleteCopyAndMoveReportFailuresWithTheLastError) {
    TempDir dir;
    WriteFile(dir / "src", "content");
    // The missing parents new/folder of the destination are made by the copy.
    EXPECT_EQ(LocalFileSystem::CopyFile(dir / "src", dir / "new/folder/dst", true), S_OK);
    EXPECT_EQ(ReadFile(dir / "new/folder/dst"), "content");
    WriteFile(dir / "src", "changed");
    testing::internal::CaptureStderr();
    // With failIfExists set, an existing destination fails the copy and keeps its old content; the
    // next call, with it clear, overwrites.
    EXPECT_EQ(LocalFileSystem::CopyFile(dir / "src", dir / "new/folder/dst", true), E_FAIL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(dir / "new/folder/dst"), "content");
    EXPECT_EQ(LocalFileSystem::CopyFile(dir / "src", dir / "new/folder/dst", false), S_OK);
    EXPECT_EQ(ReadFile(dir / "new/folder/dst"), "changed");

    EXPECT_EQ(LocalFileSystem::MoveFile(dir / "src", dir / "moved", 3), S_OK);
    EXPECT_EQ(ReadFile(dir / "moved"), "changed");
    EXPECT_EQ(LocalFileSystem::DeleteFile(dir / "moved"), S_OK);
    EXPECT_FALSE(Exists(dir / "moved"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(LocalFileSystem::DeleteFile(dir / "moved"), E_FAIL);
    testing::internal::GetCapturedStderr();
}

// An observed whole copy hands every byte over once, in order, as it copies (pieces of a file
// larger than one read included); an observer that refuses a piece fails the copy and leaves no new
// file, neither at its place nor aside.
TEST(LocalFileSystem, AnObservedCopyHandsOverEveryByteInOrder) {
    QuorTree tree;
    // At 3 MiB + 17 bytes the copy needs more than one read and ends on a partial piece. The byte
    // pattern i*7 + i/4096 differs by position and by 4096-byte block, so a piece that is dropped,
    // repeated or out of order shows.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string from = tree.root() + "/projects/p/releases/0.0.0.1/deploy/big.bin";
    const std::string to = tree.root() + "/projects/p/releases/0.0.0.2/deploy/big.bin";
    WriteFile(from, content);
    std::string observed;
    const auto take = [&observed](const void* bytes, size_t size) {
        observed.append(static_cast<const char*>(bytes), size);
        return true;
    };
    // The empty keep keeps every copy.
    ASSERT_EQ(LocalFileSystem::CopyFileWhole(from, to, take, {}), S_OK);
    EXPECT_TRUE(observed == content) << observed.size() << " bytes observed of " << content.size();
    EXPECT_TRUE(ReadFile(to) == content);

    testing::internal::CaptureStderr();
    // `to` is removed first so the earlier successful copy cannot pass the checks that follow.
    std::filesystem::remove(to);
    EXPECT_EQ(LocalFileSystem::CopyFileWhole(from, to, [](const void*, size_t) { return false; }, {}),
              E_FAIL);
    EXPECT_FALSE(Exists(to));
    // An empty temp folder shows the copy made aside was removed after the observer refused.
    EXPECT_TRUE(std::filesystem::is_empty(tree.root() + "/temp"));
    testing::internal::GetCapturedStderr();
}

// The source grows by one byte as the copy begins to read it (its first in-place copy).
class GrownAsCopied final : public QuorTest::ForwardingFileSystemCalls {
public:
    explicit GrownAsCopied(std::string source) : m_Source(std::move(source)) {}
    ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                          unsigned flags) override {
        // The source grows only on the first in-place copy call, and before that call is
        // forwarded, so the copy in progress meets the write.
        if (!m_Grown) {
            m_Grown = true;
            std::ofstream(m_Source, std::ios::binary | std::ios::app) << "+";
        }
        return ForwardingFileSystemCalls::CopyFileRange(from, fromOffset, to, toOffset, size, flags);
    }

private:
    const std::string m_Source;
    bool m_Grown = false;
};

// A whole copy tells the status of the file it read as it was once read (a write while it copied
// shows); a copy that fails tells none.
TEST(LocalFileSystem, ACopyIntoTheTreeTellsTheStatusOfTheFileItRead) {
    QuorTree tree;
    const std::string from = tree.root() + "/projects/p/releases/0.0.0.1/deploy/a.bin";
    const std::string to = tree.root() + "/projects/p/releases/0.0.0.2/deploy/a.bin";
    WriteFile(from, std::string(100000, 'a'));
    std::optional<struct stat> read;
    GrownAsCopied grown(from);
    {
        Vorn::ScopedOsContext os({.files = &grown});
        // The context is scoped, so only this copy's calls pass through grown.
        ASSERT_EQ(LocalFileSystem::CopyFileWhole(from, to, {}, {}, &read), S_OK);
    }
    // from is read again with lstat afterwards. The same device and inode show read describes the
    // file actually copied, and a size of 100001 includes the appended "+".
    struct stat source {};
    ASSERT_EQ(0, ::lstat(from.c_str(), &source));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(source.st_dev, read->st_dev);
    EXPECT_EQ(source.st_ino, read->st_ino);
    EXPECT_EQ(100001, read->st_size) << "the status as the copy ended, the write it met included";
    EXPECT_EQ(ReadFile(from), ReadFile(to));
    testing::internal::CaptureStderr();
    // read already holds a value from the first copy; the failing copy must reset it, not leave
    // it.
    EXPECT_EQ(LocalFileSystem::CopyFileWhole(from + ".missing", to, {}, {}, &read), E_FAIL);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(read.has_value()) << "a copy that failed";
}

// A caller that expects a folder may hold something is told that it does, inside the tree and
// outside it, with no ERROR line; any other failure is still logged as one.
TEST(LocalFileSystem, ARemovalRefusedForWhatTheFolderHoldsIsToldWithoutAnError) {
    QuorTree tree;
    TempDir outside;
    // The same checks run inside the tree, where paths are opened below descriptors, and outside
    // it, where plain runtime calls are used.
    for (const std::string& base : {tree.root() + "projects/p", outside.path()}) {
        SCOPED_TRACE(base);
        WriteFile(base + "/full/file", "x");
        MakeDirs(base + "/empty");
        QuorTest::LogCapture log;
        bool notEmpty = false;
        EXPECT_EQ(LocalFileSystem::RemoveDirectory(base + "/full", notEmpty), E_FAIL);
        EXPECT_TRUE(notEmpty);
        // A refusal because the folder holds something writes no ERROR line.
        EXPECT_EQ(log.Errors(), "");
        EXPECT_EQ(LocalFileSystem::RemoveDirectory(base + "/empty", notEmpty), S_OK);
        EXPECT_FALSE(notEmpty);
        EXPECT_FALSE(Exists(base + "/empty"));
        // notEmpty is preset to true to show that a missing folder clears it and is logged as an
        // error.
        notEmpty = true;
        EXPECT_EQ(LocalFileSystem::RemoveDirectory(base + "/missing", notEmpty), E_FAIL);
        EXPECT_FALSE(notEmpty);
        EXPECT_NE(log.Errors(), "");
    }
}

TEST(LocalFileSystem, AFailedMoveWritesTheErrorTextThenTheMoveLine) {
    QuorTree tree;
    testing::internal::CaptureStderr();
    // The flags 3 are only logged, printed as 0x00000003. The tag is the full signature, and the
    // error text line must come before the move line.
    EXPECT_EQ(LocalFileSystem::MoveFile("missing", "other", 3), E_FAIL);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string tag =
        "static HRESULT Quor::Common::LocalFileSystem::MoveFile(const std::string &, const std::string &, "
        "DWORD): ";
    const size_t text =
        err.find(tag + "Unspecified error occurred. Please check the logs for more information.\n");
    const size_t move =
        err.find(tag + "Error moving file \"missing\" to \"other\" with flags 0x00000003 - return value 0\n");
    ASSERT_NE(text, std::string::npos) << err;
    ASSERT_NE(move, std::string::npos) << err;
    EXPECT_LT(text, move);
}

TEST(LocalFileSystem, RemoveReadOnlyAddsReadAndWriteForTheOwnerOnly) {
    TempDir dir;
    WriteFile(dir / "ro", "x");
    // With mode 0444, mode | 0600 gives 0644: the owner gains write, and group and others keep
    // read only.
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0444), 0);
    EXPECT_EQ(LocalFileSystem::RemoveReadOnly(dir / "ro"), S_OK);
    struct stat st;
    ASSERT_EQ(stat((dir / "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "others never gain write permission";

    testing::internal::CaptureStderr();
    EXPECT_EQ(LocalFileSystem::RemoveReadOnly(dir / "missing"), E_FAIL);
    // A missing file gives E_FAIL and writes nothing to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no error text is logged";
}

TEST(LocalFileSystem, TemporaryFilesAreMadeInTheRootsTempFolderWithTheirPrefix) {
    QuorTree tree;
    // temp is removed to prove CreateTempFile makes it again.
    QuorTest::RemoveTree(tree.root() + "temp");  // created when missing
    std::string first, second;
    ASSERT_EQ(LocalFileSystem::CreateTempFile(first), S_OK);
    ASSERT_EQ(LocalFileSystem::CreateTempFile(second), S_OK);
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(path.rfind(tree.root() + "temp/TMP", 0), 0u) << path;
        // Each name is "TMP" followed by exactly six characters, and the two calls give different
        // names.
        EXPECT_EQ(path.size(), (tree.root() + "temp/TMP").size() + 6) << path;
        EXPECT_TRUE(Exists(path));
        EXPECT_EQ(ReadFile(path), "");
    }

    std::string inFolder;
    // A given folder is used instead of {root}/temp.
    ASSERT_EQ(LocalFileSystem::CreateTempFileInDirectory(inFolder, tree.system().c_str()), S_OK);
    EXPECT_EQ(inFolder.rfind(tree.system() + "/TMP", 0), 0u) << inFolder;

    testing::internal::CaptureStderr();
    std::string none = "old";
    // A missing folder given explicitly is not created; out is cleared rather than left holding
    // "old".
    EXPECT_EQ(LocalFileSystem::CreateTempFileInDirectory(none, (tree.root() + "missing").c_str()), E_FAIL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(none, "");
}

TEST(LocalFileSystem, FindFilesListsFoldersOrEverythingThroughTheFileIterator) {
    QuorTree tree;
    MakeDirs(tree.root() + "projects/alpha/releases/0.0.0.1");
    MakeDirs(tree.root() + "projects/alpha/releases/0.0.0.2");
    WriteFile(tree.root() + "projects/alpha/releases/notes.txt", "x");
    // The patterns are relative, so the listing reads the working folder set here.
    QuorTest::ScopedCwd cwd(tree.root() + "projects/alpha/releases");

    std::vector<std::string> names;
    // A null pattern matches everything; with only directories asked for, notes.txt is left out.
    ASSERT_EQ(LocalFileSystem::FindFiles(names, nullptr, true, false), S_OK);
    EXPECT_THAT(names, testing::UnorderedElementsAre("0.0.0.1", "0.0.0.2"));
    ASSERT_EQ(LocalFileSystem::FindFiles(names, "*", false, true), S_OK);
    EXPECT_THAT(names, testing::UnorderedElementsAre("0.0.0.1", "0.0.0.2", "notes.txt"));
    // The vector is not cleared by the test, so these exact results show the string overload
    // replaces out rather than appending.
    ASSERT_EQ(LocalFileSystem::FindFiles(names, "*.txt", true, true), S_OK);
    EXPECT_THAT(names, testing::ElementsAre("notes.txt"));
    // No match is still S_OK, with out left empty.
    ASSERT_EQ(LocalFileSystem::FindFiles(names, "nothing*", true, true), S_OK);
    EXPECT_TRUE(names.empty());
}

TEST(LastError, AFailureThatLeftNoErrorNumberIsStillAFailure) {
    QuorTree tree;
    testing::internal::CaptureStderr();
    // A failure with errno 0 still yields E_FAIL, and it gets its own text instead of a system
    // message.
    errno = 0;
    EXPECT_EQ(LastErrorFailure("HRESULT Op()"), E_FAIL);
    errno = EACCES;
    EXPECT_EQ(LastErrorFailure("HRESULT Op()"), E_FAIL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("HRESULT Op(): The operation failed without a system error number."),
              std::string::npos)
        << err;
}

TEST(LocalFileSystem, FindFilesWithResultsAndCreateFileUseTheFoundationsFiles) {
    TempDir dir;
    WriteFile(dir / "d/a.txt", "a");
    MakeDirs(dir / "d/sub");
    std::vector<Vorn::FileSystem::FindFileResult> found;
    ASSERT_EQ(LocalFileSystem::FindFiles(found, (dir / "d/*").c_str()), S_OK);
    std::vector<std::string> names;
    // "." and ".." are skipped, since the foundation's listing may yield them.
    for (const auto& entry : found)
        if (entry.name != "." && entry.name != "..")
            names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
    EXPECT_THAT(names, testing::UnorderedElementsAre("a.txt", "sub/"));
    // A pattern inside a missing folder fails, because the folder cannot be opened.
    EXPECT_EQ(LocalFileSystem::FindFiles(found, (dir / "missing/*").c_str()), E_FAIL);

    Vorn::FileSystem::FilePtr_t file;
    // Write access creates the missing file.
    ASSERT_EQ(LocalFileSystem::CreateFile(file, (dir / "new.bin").c_str(), Vorn::FileSystem::eFileAccessWrite,
                                          0, 0, 0, nullptr),
              S_OK);
    EXPECT_TRUE(file);
    testing::internal::CaptureStderr();
    // Read access on a missing file fails and leaves file empty, not holding the earlier handle.
    EXPECT_EQ(LocalFileSystem::CreateFile(file, (dir / "none.bin").c_str(), Vorn::FileSystem::eFileAccessRead,
                                          0, 0, 0, nullptr),
              E_FAIL);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file);
}

// A folder whose listing fails part way is not listed as if it held only what was read before
// the error, inside the tree (read through its descriptor) or outside it.
TEST(LocalFileSystem, AListingCutShortByAReadErrorIsAFailure) {
    TempDir dir;
    MakeDirs(dir / "QUOR/system");
    // The working folder inside QUOR/system makes dir/QUOR the root, so the first folder lies in
    // the tree.
    QuorTest::ScopedCwd cwd(dir / "QUOR/system");
    // The canonical path is used so the fault rule matches the path as the code reaches it, in
    // case the temporary folder sits behind a link.
    const std::filesystem::path top = std::filesystem::canonical(dir.path());
    for (const std::filesystem::path& folder : {top / "QUOR/projects/p", top / "outside"}) {
        SCOPED_TRACE(folder.string());
        WriteFile(folder / "a.txt", "a");
        QuorTest::FaultInjectingFileSystem faults;
        // Reading the folder itself fails once with EIO, part way through its listing.
        const size_t rule = faults.Fail(QuorTest::FileCall::Read, QuorTest::PathMatch::Exactly(folder.string()), EIO);
        std::vector<Vorn::FileSystem::FindFileResult> found;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            EXPECT_EQ(LocalFileSystem::FindFiles(found, (folder / "*").c_str()), E_FAIL);
        }
        // Exactly one failure fired, so the E_FAIL came from the cut-short listing and not from
        // some other cause.
        EXPECT_EQ(faults.Failed(rule), 1u);
        found.clear();
        // The same listing without the fault succeeds, so the E_FAIL above came from the read
        // error.
        EXPECT_EQ(LocalFileSystem::FindFiles(found, (folder / "*").c_str()), S_OK);
    }
}

TEST(LocalRootFolder, AnUnreadableWorkingFolderGivesARelativeRootNotTheFileSystemRoot) {
    TempDir dir;
    MakeDirs(dir / "gone/QUOR/system");
    QuorTest::ScopedCwd cwd(dir / "gone/QUOR/system");
    // The working folder is deleted under the process, so it cannot be read.
    QuorTest::RemoveTree(dir / "gone");
    testing::internal::CaptureStderr();
    // The root falls back to "." instead of "/", keeping derived paths relative, as in
    // "./projects/p".
    EXPECT_EQ(LocalRootFolder::Get(), ".");
    std::string path;
    EXPECT_EQ(LocalDirectoryStructure::GetProjectPath("p", path), S_OK);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(path, "./projects/p");
}

// A whole copy takes its place only once it is kept, renamed over the entry standing there (a link
// is replaced, never followed); whatever stops it leaves the place as it was and nothing aside.
TEST(LocalFileSystem, AWholeCopyTakesThePlaceOnlyOnceKeptAndLeavesNothingAside) {
    enum class At { kNothing, kFile, kLink, kFolder };
    const struct {
        const char* what;
        At at;
        bool keep;
        bool writeFails;
        bool placed;
    } rows[] = {
        {"into an empty place", At::kNothing, true, false, true},
        {"over a file", At::kFile, true, false, true},
        {"over a link, not followed", At::kLink, true, false, true},
        {"refused by its check", At::kFile, false, false, false},
        {"a folder at the place", At::kFolder, true, false, false},
        {"a write that fails", At::kFile, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QuorTree tree;
        const std::string from = tree.root() + "/projects/p/releases/0.0.0.1/deploy/a.bin";
        const std::string to = tree.root() + "/projects/p/releases/0.0.0.2/deploy/a.bin";
        TempDir outside;
        WriteFile(outside / "theirs", "the user's own");
        // 70000 bytes is enough for more than one write.
        WriteFile(from, std::string(70000, 'n'));
        MakeDirs(tree.root() + "/projects/p/releases/0.0.0.2/deploy");
        switch (row.at) {
            case At::kNothing: break;
            case At::kFile: WriteFile(to, "before"); break;
            // The link leads to a file outside the tree; the check at the end that it is unchanged
            // proves the link was replaced, not followed.
            case At::kLink: std::filesystem::create_symlink(outside / "theirs", to); break;
            // Writing a file inside makes `to` a folder that holds something.
            case At::kFolder: WriteFile(to + "/inside", "kept"); break;
        }
        QuorTest::FaultInjectingFileSystem faults;
        if (row.writeFails)
            faults.Fail(QuorTest::FileCall::Write,
                        QuorTest::PathMatch::Below(std::filesystem::canonical(tree.root()).string()), EIO,
                        QuorTest::FaultInjectingFileSystem::kEvery);
        std::string asked;
        {
            const QuorTest::LogCapture quiet(Quor::Log::USER);
            const Vorn::ScopedOsContext os({.files = &faults});
            // keep reads the copy it is shown and records it, so the test sees what was checked
            // before the rename.
            const HRESULT hr = LocalFileSystem::CopyFileWhole(from, to, {}, [&](const std::string& copy) {
                asked = ReadFile(copy);
                return row.keep;
            });
            EXPECT_EQ(row.placed, SUCCEEDED(hr));
        }
        // With failing writes the copy may never reach keep, so its content is not checked.
        if (!row.writeFails) {
            EXPECT_EQ(std::string(70000, 'n'), asked) << "the copy its check was asked about";
        }
        if (row.placed) {
            // symlink_status does not follow links, so a link still standing at `to` would not
            // count as a regular file.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(to)));
            EXPECT_EQ(std::string(70000, 'n'), ReadFile(to));
        } else if (row.at == At::kFolder) {
            EXPECT_EQ("kept", ReadFile(to + "/inside"));
        } else {
            EXPECT_EQ("before", ReadFile(to));
        }
        EXPECT_EQ("the user's own", ReadFile(outside / "theirs"));
        // Both temp and the deploy folder are checked, since a copy is made aside in either place
        // depending on the file system; nothing may remain in either.
        EXPECT_TRUE(std::filesystem::is_empty(tree.root() + "/temp")) << "left in the temporary folder";
        const std::string deploy = tree.root() + "/projects/p/releases/0.0.0.2/deploy";
        for (const auto& entry : std::filesystem::directory_iterator(deploy))
            EXPECT_EQ(entry.path(), std::filesystem::path(to)) << "left beside the place";
    }
}
