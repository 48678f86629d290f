#include "install/UpdateAndInstallSolutionShared.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "common/ConfigurationManifest.h"
#include "common/ReleaseVersion.h"
#include "common/UsableProcessors.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "tests/kit/content/InstalledTree.h"
#include "install/testing/FilesAtRest.h"
#include "install/testing/MockRemoteFileServer.h"

namespace Quor::User::UpdateAndInstallSolutionShared {
namespace {

using InstallTesting::V;
namespace fs = std::filesystem;
using PROJECT = Common::SolutionManifest::PROJECT;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

constexpr DWORD kRelease = V(2, 0, 0, 1);

PROJECT Project(const std::string& name, DWORD version, DWORD priority) {
    PROJECT project;
    project.name = name;
    project.version = version;
    project.priority = priority;
    return project;
}

// Plain file i of a project with many: data/f000.bin, data/f001.bin, ... (in that order by name),
// each of other bytes.
std::string FileName(int i) {
    char name[32];
    snprintf(name, sizeof name, "data/f%03d.bin", i);
    return name;
}
std::string Bytes(int i) {
    return std::string(3000 + 97 * i, static_cast<char>('a' + i % 26));
}

class DeployFolderTest : public InstallTesting::InstallTreeTest {
protected:
    // Project alpha 1.0.0.1 with `count` plain files FileName(i) holding Bytes(i) and the `more`,
    // all of them as GatherFiles gives them.
    std::vector<UNMANAGED_FILE> ManyFiles(const std::vector<PROJECT>& projects, int count,
                                          std::vector<InstallTesting::PlainFile> more = {}) {
        std::vector<InstallTesting::PlainFile> plain = std::move(more);
        for (int i = 0; i < count; ++i) plain.push_back({FileName(i), Bytes(i)});
        InstallTesting::WriteInstalledProject(root, "alpha", V(1, 0, 0, 1), plain);
        std::vector<PROJECT> gathered = projects;
        Common::ReleaseManifestCache cache;
        std::vector<UNMANAGED_FILE> files;
        EXPECT_EQ(S_OK, GatherFiles(gathered, cache, files, progress));
        return files;
    }

    std::string SolutionFile(const std::string& name) const {
        return root + "/solutions/suite/releases/2.0.0.1/deploy/" + name;
    }
    std::string ProjectOk(const std::string& project) const { return ReleaseFolder(project, V(1, 0, 0, 1)) + "/S_OK"; }
    // The file of that name as GatherFiles gives it for the projects, alone.
    std::vector<UNMANAGED_FILE> Gathered(std::vector<PROJECT> projects, const std::string& name) {
        Common::ReleaseManifestCache cache;
        std::vector<UNMANAGED_FILE> files;
        EXPECT_EQ(S_OK, GatherFiles(projects, cache, files, progress));
        std::erase_if(files, [&name](const UNMANAGED_FILE& file) { return file.name != name; });
        return files;
    }
};

TEST_F(DeployFolderTest, TheHighestPriorityProvidesEachPlainFileUnderItsOwnSpelling) {
    InstallTesting::WriteInstalledProject(root, "low", V(1, 0, 0, 1),
                                          {{"data/a.txt", "low a"}, {"low.txt", "low"}, {"bin/x", "low x"}});
    InstallTesting::WriteInstalledProject(
        root, "high", V(1, 0, 0, 1),
        {{"Data/A.TXT", "high a"}, {"bin/x", "high x"}, {"m.dat", "managed", 0x01}, {"arch.bin", "archived", 0x02}});
    std::vector<PROJECT> projects{Project("low", V(1, 0, 0, 1), 1), Project("high", V(1, 0, 0, 1), 0xFFFFFFFF)};
    QuorTest::LogCapture log;
    ASSERT_EQ(CopyDeployFolder(projects, "suite", kRelease, fileSystem, progress), S_OK) << log.Errors();
    EXPECT_EQ(projects[0].name, "high");
    EXPECT_EQ(QuorTest::ReadFile(SolutionFile("Data/A.TXT")), "high a");
    EXPECT_FALSE(QuorTest::Exists(SolutionFile("data/a.txt")));
    EXPECT_EQ(QuorTest::ReadFile(SolutionFile("bin/x")), "high x");
    EXPECT_EQ(QuorTest::ReadFile(SolutionFile("low.txt")), "low");
    EXPECT_FALSE(QuorTest::Exists(SolutionFile("m.dat")));
    EXPECT_FALSE(QuorTest::Exists(SolutionFile("arch.bin")));
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Skipping \"data/a.txt\" from \"low\" version 1.0.0.1 because overridden"));
}

TEST_F(DeployFolderTest, EqualPrioritiesKeepTheirOrder) {
    std::vector<PROJECT> projects;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "p" + std::to_string(i);
        InstallTesting::WriteInstalledProject(root, name, V(1, 0, 0, 1), {{"same.txt", name}});
        projects.push_back(Project(name, V(1, 0, 0, 1), i % 2 ? 7 : 3));
    }
    Common::ReleaseManifestCache cache;
    std::vector<UNMANAGED_FILE> files;
    ASSERT_EQ(GatherFiles(projects, cache, files, progress), S_OK);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(projects[i].name, "p" + std::to_string(i < 20 ? 2 * i + 1 : 2 * (i - 20))) << i;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].projectIndex, 0u);
}

TEST_F(DeployFolderTest, AProjectWithoutReadableManifestFailsTheGathering) {
    InstallTesting::WriteInstalledProject(root, "kept", V(1, 0, 0, 1), {{"k.txt", "k"}});
    std::vector<PROJECT> projects{Project("gone", V(1, 0, 0, 1), 9), Project("kept", V(1, 0, 0, 1), 1)};
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_TRUE(FAILED(CopyDeployFolder(projects, "suite", kRelease, fileSystem, progress)));
    EXPECT_TRUE(log.HasError("Failed to get the releas manifest for project"));
    EXPECT_TRUE(log.HasError("Failed to gather files"));
    EXPECT_FALSE(QuorTest::Exists(SolutionFile("k.txt")));
}

TEST_F(DeployFolderTest, CopyReplacesReadOnlyFilesAndAMissingSourceUnmarksItsProject) {
    InstallTesting::WriteInstalledProject(root, "alpha", V(1, 0, 0, 1), {{"a.txt", "new a"}, {"b.txt", "b"}});
    const std::vector<PROJECT> projects{Project("alpha", V(1, 0, 0, 1), 1)};
    QuorTest::WriteFile(SolutionFile("a.txt"), "old a");
    ASSERT_EQ(chmod(SolutionFile("a.txt").c_str(), 0444), 0);
    QuorTest::LogCapture log(Log::ERROR);
    ASSERT_EQ(S_OK,
              CopyUnmanagedFiles(Gathered(projects, "a.txt"), projects, "suite", kRelease, fileSystem, progress));
    EXPECT_EQ(QuorTest::ReadFile(SolutionFile("a.txt")), "new a");

    const std::vector<UNMANAGED_FILE> b = Gathered(projects, "b.txt");
    ASSERT_EQ(fileSystem.DeleteFile(Deploy("alpha", V(1, 0, 0, 1), "b.txt")), S_OK);
    EXPECT_TRUE(FAILED(CopyUnmanagedFiles(b, projects, "suite", kRelease, fileSystem, progress)));
    EXPECT_FALSE(QuorTest::Exists(ProjectOk("alpha")));
    EXPECT_TRUE(log.HasError("Failed to copy unmanaged file \"" + Deploy("alpha", V(1, 0, 0, 1), "b.txt") +
                             "\" to solution deploy folder"));
}

// The files are placed one after another: a source that does not hold its entry's bytes ends the
// copy at its place, however far ahead the other sources were hashed.
TEST_F(DeployFolderTest, ADamagedSourceEndsTheCopyAtItsPlaceAndWithdrawsItsProject) {
    const std::vector<PROJECT> projects{Project("alpha", V(1, 0, 0, 1), 1)};
    const std::vector<UNMANAGED_FILE> files = ManyFiles(projects, 120);
    const std::string damaged = Deploy("alpha", V(1, 0, 0, 1), FileName(70));
    QuorTest::WriteFile(damaged, std::string(Bytes(70).size(), 'x'));
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_TRUE(FAILED(CopyUnmanagedFiles(files, projects, "suite", kRelease, fileSystem, progress)));
    for (int i = 0; i < 120; ++i) {
        if (i < 70) {
            EXPECT_EQ(Bytes(i), QuorTest::ReadFile(SolutionFile(FileName(i)))) << i;
        } else {
            EXPECT_FALSE(QuorTest::Exists(SolutionFile(FileName(i)))) << i;
        }
    }
    EXPECT_FALSE(QuorTest::Exists(ProjectOk("alpha")));
    EXPECT_TRUE(log.HasError("The copy of unmanaged file \"" + FileName(70) + "\" from \"" + damaged +
                             "\" does not hold the bytes its entry lists."));
    EXPECT_TRUE(log.HasError("Failed to copy unmanaged file \"" + damaged + "\" to solution deploy folder"));
}

// The bytes read from each file, by any thread: by reads and by the kernel's copies.
class BytesReadOfEach final : public QuorTest::ForwardingFileSystemCalls {
public:
    ssize_t Read(int fd, void* data, size_t size) override {
        return Count(fd, ForwardingFileSystemCalls::Read(fd, data, size));
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        return Count(fd, ForwardingFileSystemCalls::PRead(fd, data, size, offset));
    }
    ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                          unsigned flags) override {
        return Count(from,
                     ForwardingFileSystemCalls::CopyFileRange(from, fromOffset, to, toOffset, size, flags));
    }
    size_t Of(const std::string& path) {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Bytes[path];
    }

private:
    ssize_t Count(int fd, ssize_t got) {
        if (got <= 0) return got;
        const std::string path = QuorTest::PathOfDescriptor(fd);
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Bytes[path] += static_cast<size_t>(got);
        return got;
    }
    std::mutex m_Mutex;
    std::map<std::string, size_t> m_Bytes;
};

// A source changed in the last seconds, as right after its project's install, is not known by its
// status: it is copied and checked as it is copied, not read ahead as well. No source is read more
// than twice (a source at rest: hashed ahead, then copied by the kernel).
TEST_F(DeployFolderTest, NoSourceIsReadMoreThanTwice) {
    const std::vector<PROJECT> projects{Project("alpha", V(1, 0, 0, 1), 1)};
    const std::vector<UNMANAGED_FILE> files = ManyFiles(projects, 60);
    BytesReadOfEach counted;
    {
        Vorn::ScopedOsContext os({.files = &counted});
        EXPECT_EQ(S_OK, CopyUnmanagedFiles(files, projects, "suite", kRelease, fileSystem, progress));
    }
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(Bytes(i), QuorTest::ReadFile(SolutionFile(FileName(i)))) << i;
        EXPECT_LE(counted.Of(fs::canonical(Deploy("alpha", V(1, 0, 0, 1), FileName(i)))), 2 * Bytes(i).size())
            << FileName(i);
    }
}

// What the step's copy of the victim meets in the tests below: the sources below `aged` are files
// at rest, so that their digests count as long as they stay the same, and the step's first copy
// (its first truncation of a file in `targets`, the folder copies are made in, once it looked at a
// source) waits until the victim has been read to its end, hashed ahead (on a pool thread, or by
// the step while it waited for one), so that the copy of the victim, which comes later, finds a
// digest made of the bytes its entry lists. Hashed() runs once then, on the thread that hashed it.
class VictimHashedFirst : public InstallTesting::FilesAtRest {
public:
    VictimHashedFirst(const std::string& aged, const std::string& targets, std::string victim)
        : FilesAtRest(aged), m_Victim(std::move(victim)), m_Aged(aged + "/"), m_Targets(targets + "/") {}
    int FStat(int fd, struct stat* status) override {
        if (std::this_thread::get_id() == m_Step && QuorTest::PathOfDescriptor(fd).rfind(m_Aged, 0) == 0)
            m_Copying = true;  // the step's copies have begun: what it writes in `targets` now is one
        return FilesAtRest::FStat(fd, status);
    }
    ssize_t Read(int fd, void* data, size_t size) override {
        const ssize_t got = FilesAtRest::Read(fd, data, size);
        if (got == 0 && QuorTest::PathOfDescriptor(fd) == m_Victim) {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Hashed) Hashed();
            m_Hashed = true;
            m_Changed.notify_all();
        }
        return got;
    }
    int FTruncate(int fd, off_t length) override {
        if (std::this_thread::get_id() == m_Step && m_Copying &&
            QuorTest::PathOfDescriptor(fd).rfind(m_Targets, 0) == 0) {
            std::unique_lock<std::mutex> lock(m_Mutex);
            EXPECT_TRUE(m_Changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_Hashed; }))
                << "no pool thread read " << m_Victim;
        }
        return FilesAtRest::FTruncate(fd, length);
    }

protected:
    virtual void Hashed() {}

    const std::string m_Victim;
    const std::thread::id m_Step = std::this_thread::get_id();
    std::mutex m_Mutex;
    bool m_Hashed = false;  // under m_Mutex

private:
    const std::string m_Aged, m_Targets;
    bool m_Copying = false;  // the step thread's alone
    std::condition_variable m_Changed;
};

// The victim's source gets other bytes (one more) as soon as it has been hashed ahead.
class RewrittenOnceHashed final : public VictimHashedFirst {
public:
    using VictimHashedFirst::VictimHashedFirst;

private:
    void Hashed() override {
        std::ofstream(m_Victim, std::ios::binary | std::ios::trunc) << std::string(Bytes(5).size() + 1, 'x');
    }
};

TEST_F(DeployFolderTest, ASourceWrittenAfterItWasHashedIsCheckedAsItIsCopied) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    const std::vector<PROJECT> projects{Project("alpha", V(1, 0, 0, 1), 1)};
    const std::vector<UNMANAGED_FILE> files = ManyFiles(projects, 12);
    const std::string victim = Deploy("alpha", V(1, 0, 0, 1), FileName(5));
    RewrittenOnceHashed rewritten(fs::canonical(Deploy("alpha", V(1, 0, 0, 1), "")).string(),
                                  fs::canonical(root).string() + "/temp", fs::canonical(victim));
    QuorTest::LogCapture log(Log::ERROR);
    {
        Vorn::ScopedOsContext os({.files = &rewritten});
        EXPECT_TRUE(FAILED(CopyUnmanagedFiles(files, projects, "suite", kRelease, fileSystem, progress)));
    }
    EXPECT_EQ(Bytes(4), QuorTest::ReadFile(SolutionFile(FileName(4))));
    EXPECT_FALSE(QuorTest::Exists(SolutionFile(FileName(5))));
    EXPECT_FALSE(QuorTest::Exists(SolutionFile(FileName(6))));
    EXPECT_FALSE(QuorTest::Exists(ProjectOk("alpha")));
    EXPECT_TRUE(log.HasError("Failed to copy unmanaged file \"" + victim + "\" to solution deploy folder"));
}

// Around the open of the victim by the step's copy (the step's first open of it once it was hashed
// ahead), the victim's folder is renamed away and the folder `other`, holding a file of the same
// name and size with other bytes, put in its place; both are put back right after the open: the
// path leads to the file hashed again, but the copy reads the other one.
class SwappedAroundTheCopysOpen final : public VictimHashedFirst {
public:
    SwappedAroundTheCopysOpen(const std::string& aged, const std::string& targets, const std::string& victim,
                              std::string other)
        : VictimHashedFirst(aged, targets, victim),
          m_Other(std::move(other)),
          m_Shown(m_Victim.substr(0, m_Victim.rfind('/'))),
          m_Name(m_Victim.substr(m_Shown.rfind('/'))) {}
    int Open(const char* path, int flags, mode_t mode) override {
        return Around(path, [&] { return VictimHashedFirst::Open(path, flags, mode); });
    }
    int OpenBelow(int folder, const char* path, int flags, mode_t mode) override {
        return Around(path, [&] { return VictimHashedFirst::OpenBelow(folder, path, flags, mode); });
    }
    bool Swapped() {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Swapped;
    }

private:
    template <typename OpenCall>
    int Around(const std::string& path, OpenCall&& open) {
        if (std::this_thread::get_id() != m_Step || path.size() < m_Name.size() ||
            path.compare(path.size() - m_Name.size(), m_Name.size(), m_Name) != 0)
            return open();
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Hashed || m_Swapped) return open();
            m_Swapped = true;
        }
        const std::string away = m_Other + ".away";
        fs::rename(m_Shown, away);
        fs::rename(m_Other, m_Shown);
        const int fd = open();
        const int error = errno;
        fs::rename(m_Shown, m_Other);
        fs::rename(away, m_Shown);
        errno = error;
        return fd;
    }

    // The victim's folder (shown at the path) and the end of the victim's path that names it.
    const std::string m_Other, m_Shown, m_Name;
    bool m_Swapped = false;  // under m_Mutex
};

TEST_F(DeployFolderTest, AFileOpenedInPlaceOfTheSourceHashedIsNotTakenForIt) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    const std::string bytes(5000, 'v');
    const std::vector<PROJECT> projects{Project("alpha", V(1, 0, 0, 1), 1)};
    const std::vector<UNMANAGED_FILE> files = ManyFiles(projects, 12, {{"v/f.bin", bytes}});
    const std::string release = fs::canonical(ReleaseFolder("alpha", V(1, 0, 0, 1))).string();
    QuorTest::WriteFile(release + "/other/f.bin", std::string(bytes.size(), 'o'));
    SwappedAroundTheCopysOpen swapped(release, fs::canonical(root).string() + "/temp",
                                      release + "/deploy/v/f.bin", release + "/other");
    {
        Vorn::ScopedOsContext os({.files = &swapped});
        EXPECT_EQ(S_OK, CopyUnmanagedFiles(files, projects, "suite", kRelease, fileSystem, progress));
    }
    ASSERT_TRUE(swapped.Swapped()) << "the step did not open the source it had a digest of";
    const std::string copied = QuorTest::ReadFile(SolutionFile("v/f.bin"));
    EXPECT_EQ(bytes.size(), copied.size());
    EXPECT_EQ(std::string::npos, copied.find_first_not_of('v'))
        << "the copy holds the bytes of the file opened in the source's place: " << copied.substr(0, 16);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Bytes(i), QuorTest::ReadFile(SolutionFile(FileName(i)))) << i;
    EXPECT_EQ(bytes, QuorTest::ReadFile(Deploy("alpha", V(1, 0, 0, 1), "v/f.bin")));
    EXPECT_TRUE(QuorTest::Exists(ProjectOk("alpha")));
}

TEST_F(DeployFolderTest, DeleteStopsAtTheFirstMissingFileAndEmptyListsTouchNothing) {
    QuorTest::WriteFile(SolutionFile("a.txt"), "a");
    QuorTest::WriteFile(SolutionFile("c.txt"), "c");
    const std::vector<PROJECT> projects;
    EXPECT_EQ(CopyUnmanagedFiles({}, projects, "suite", kRelease, fileSystem, progress), S_OK);
    EXPECT_EQ(DeleteUnmanagedFiles({}, "suite", kRelease, fileSystem, progress), S_OK);
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_TRUE(FAILED(DeleteUnmanagedFiles({{"a.txt", 0, {}}, {"b.txt", 0, {}}, {"c.txt", 0, {}}}, "suite", kRelease,
                                            fileSystem, progress)));
    EXPECT_FALSE(QuorTest::Exists(SolutionFile("a.txt")));
    EXPECT_TRUE(QuorTest::Exists(SolutionFile("c.txt")));
    EXPECT_TRUE(log.HasError("Failed to delete unussed unmanaged file \"" + SolutionFile("b.txt") + "\""));
}

TEST_F(DeployFolderTest, ConfigurationManifestListsNamesInByteOrderAndRefusesDuplicates) {
    const std::string path = root + "/solutions/suite/releases/2.0.0.1/configurationmanifest";
    QuorTest::WriteFile(root + "/solutions/suite/releases/2.0.0.1/deploy/.keep", "");
    ASSERT_EQ(WriteConfigurationFile("suite", kRelease, "en_US",
                                     {Project("beta", 1, 1), Project("Zeta", 1, 1), Project("alpha", 1, 1)}),
              S_OK);
    Common::ConfigurationManifest written;
    ASSERT_EQ(written.Load(path), S_OK);
    EXPECT_EQ(written.m_Name, "en_US");
    EXPECT_EQ(written.m_Projects, (std::vector<std::string>{"Zeta", "alpha", "beta"}));

    ASSERT_EQ(fileSystem.DeleteFile(path), S_OK);
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_EQ(WriteConfigurationFile("suite", kRelease, "en_US", {Project("beta", 1, 1), Project("beta", 2, 1)}),
              E_FAIL);
    EXPECT_TRUE(log.HasError("Failed to add project"));
    EXPECT_FALSE(QuorTest::Exists(path));
}

class ChooseSolutionVersionTest : public ::testing::Test {
protected:
    signed char cancel = 0;
    AutoUpdateProgress progress{nullptr, &cancel, 0};
    ::testing::StrictMock<InstallTesting::MockRemoteFileServer> server;
};

// The choice itself is shared with the project version choice (and tested there).
TEST_F(ChooseSolutionVersionTest, AsksForTheSolutionsListingAndLogsVersionsAsNumbers) {
    const std::vector<DWORD> offered{V(1, 0, 0, 1), V(1, 0, 0, 3)};
    EXPECT_CALL(server, EnumerateAvailableSolutionReleases("suite", _, 1u))
        .WillOnce(DoAll(SetArgReferee<1>(offered), Return(S_OK)));
    EXPECT_CALL(server, EnumerateAvailableSolutionReleases("suite", _, 0u))
        .WillOnce(DoAll(SetArgReferee<1>(offered), Return(S_OK)));
    QuorTest::LogCapture log;
    DWORD chosen = 0;
    EXPECT_EQ(ChooseSolutionVersion("suite", INVALID_RELEASE_VERSION, server, chosen, progress), S_OK);
    EXPECT_EQ(chosen, V(1, 0, 0, 3));
    EXPECT_EQ(ChooseSolutionVersion("suite", V(1, 0, 0, 0), server, chosen, progress), E_FAIL);
    EXPECT_EQ(chosen, V(1, 0, 0, 3));
    EXPECT_TRUE(log.HasError("Solution release 16777216 is not available")) << log.Errors();
}

TEST_F(ChooseSolutionVersionTest, AnyReleaseCountsAsAvailableWithoutAskingTheServer) {
    bool available = false;
    EXPECT_EQ(IsSolutionReleaseAvailable("suite", V(9, 9, 9, 9), server, available), S_OK);
    EXPECT_TRUE(available);
}

}  // namespace
}  // namespace Quor::User::UpdateAndInstallSolutionShared
