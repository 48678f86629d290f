// Validation stopped at every change it makes below the tree: killed there (from that call on
// nothing reaches the disk, as a kill leaves it), or cancelled there (the job's flag set, the walk
// going on until it sees it). After each stop every "S_OK" that stood before still stands, and
// every copy a release lists holds what it held before the validation or its listed bytes: never
// a file half written, a copy removed before its replacement was in place, or a stored copy
// dropped from its archive. The releases: alpha 1.0.0.1 and 1.0.0.2 sharing a managed and an
// archived copy, and solution suite 2.0.0.1 over alpha 1.0.0.2; beta 1.0.0.1 beside them, with
// alpha 1.0.0.2 in solution duo 3.0.0.1, for what a validation of alpha must leave alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "install/ArchiveDropWithdrawal.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "tests/kit/content/AlphaReleases.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/install/RunInstall.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/Validate.h"

namespace Quor::User {
namespace {

namespace fs = std::filesystem;
using InstallTesting::V;
constexpr DWORD kV1 = V(1, 0, 0, 1);
constexpr DWORD kV2 = V(1, 0, 0, 2);
constexpr DWORD kSuite = V(2, 0, 0, 1);
constexpr DWORD kDuo = V(3, 0, 0, 1);
constexpr unsigned kMostStops = 2000;

// The file-system calls of the code under test, stopped at the n-th change below root (temp/
// aside: nothing there is a release's): kKill fails that change and every later one, anywhere,
// with EIO; kCancel sets the job's cancellation flag there and lets every call through. With
// kReadFails the n-th read of a file below root (temp/ aside) fails with EIO instead, and nothing
// else.
class StopAtChange final : public QuorTest::ForwardingFileSystemCalls {
public:
    enum class Mode { kKill, kCancel, kReadFails };
    StopAtChange(Mode mode, unsigned n, const std::string& root, signed char& cancel)
        : m_Mode(mode), m_N(n), m_Root(root + "/"), m_Temp(root + "/temp/"), m_Cancel(cancel) {}

    bool Reached() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Reached;
    }
    std::string Where() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Where;
    }

    ssize_t Read(int fd, void* data, size_t size) override {
        if (ReadFails(QuorTest::PathOfDescriptor(fd))) return -1;
        return Inner().Read(fd, data, size);
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        if (ReadFails(QuorTest::PathOfDescriptor(fd))) return -1;
        return Inner().PRead(fd, data, size, offset);
    }
    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        if (ReadFails(QuorTest::PathOfStream(stream))) return 0;
        return Inner().FRead(data, size, count, stream);
    }
    int Open(const char* path, int flags, mode_t mode) override {
        if (Writing(flags) && Stopped(path)) return -1;
        return Inner().Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        if (Writing(flags) && Stopped(Below(folder, name))) return -1;
        return Inner().OpenAt(folder, name, flags, mode);
    }
    // Refused as a system without openat2 refuses it: the opens of each folder then meet Stopped.
    int OpenBelow(int, const char*, int, mode_t) override {
        errno = ENOSYS;
        return -1;
    }
    FILE* FOpen(const char* path, const char* mode) override {
        if (Writing(mode) && Stopped(path)) return nullptr;
        return Inner().FOpen(path, mode);
    }
    FILE* FdOpen(int fd, const char* mode) override {
        if (Writing(mode) && Stopped(QuorTest::PathOfDescriptor(fd))) return nullptr;
        return Inner().FdOpen(fd, mode);
    }
    int MkTemp(char* pathTemplate, int flags) override {
        if (Stopped(pathTemplate)) return -1;
        return Inner().MkTemp(pathTemplate, flags);
    }
    char* MkTempFolder(char* pathTemplate) override {
        if (Stopped(pathTemplate)) return nullptr;
        return Inner().MkTempFolder(pathTemplate);
    }
    ssize_t Write(int fd, const void* data, size_t size) override {
        if (Stopped(QuorTest::PathOfDescriptor(fd))) return -1;
        return Inner().Write(fd, data, size);
    }
    ssize_t PWrite(int fd, const void* data, size_t size, off_t offset) override {
        if (Stopped(QuorTest::PathOfDescriptor(fd))) return -1;
        return Inner().PWrite(fd, data, size, offset);
    }
    size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) override {
        if (Stopped(QuorTest::PathOfStream(stream))) return 0;
        return Inner().FWrite(data, size, count, stream);
    }
    ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                          unsigned flags) override {
        if (Stopped(QuorTest::PathOfDescriptor(to))) return -1;
        return Inner().CopyFileRange(from, fromOffset, to, toOffset, size, flags);
    }
    int FTruncate(int fd, off_t length) override {
        if (Stopped(QuorTest::PathOfDescriptor(fd))) return -1;
        return Inner().FTruncate(fd, length);
    }
    int Allocate(int fd, off_t offset, off_t length) override {
        if (Stopped(QuorTest::PathOfDescriptor(fd))) return errno;
        return Inner().Allocate(fd, offset, length);
    }
    int Rename(const char* from, const char* to) override {
        if (Stopped(to, from)) return -1;
        return Inner().Rename(from, to);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        if (Stopped(Below(toFolder, to), Below(fromFolder, from))) return -1;
        return Inner().RenameAt(fromFolder, from, toFolder, to, flags);
    }
    int Symlink(const char* target, const char* link) override {
        if (Stopped(link)) return -1;
        return Inner().Symlink(target, link);
    }
    int Chmod(const char* path, mode_t mode) override {
        if (Stopped(path)) return -1;
        return Inner().Chmod(path, mode);
    }
    int FChmod(int fd, mode_t mode) override {
        if (Stopped(QuorTest::PathOfDescriptor(fd))) return -1;
        return Inner().FChmod(fd, mode);
    }
    int Mkdir(const char* path, mode_t mode) override {
        if (Stopped(path)) return -1;
        return Inner().Mkdir(path, mode);
    }
    int MkdirAt(int folder, const char* name, mode_t mode) override {
        if (Stopped(Below(folder, name))) return -1;
        return Inner().MkdirAt(folder, name, mode);
    }
    int Unlink(const char* path) override {
        if (Stopped(path)) return -1;
        return Inner().Unlink(path);
    }
    int UnlinkAt(int folder, const char* name, int flags) override {
        if (Stopped(Below(folder, name))) return -1;
        return Inner().UnlinkAt(folder, name, flags);
    }
    int Rmdir(const char* path) override {
        if (Stopped(path)) return -1;
        return Inner().Rmdir(path);
    }

private:
    static bool Writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }
    static bool Writing(const char* mode) { return mode && std::strpbrk(mode, "wa+"); }
    static std::string Below(int folder, const char* name) {
        if (!name || name[0] == '/') return name ? name : "";
        return QuorTest::PathOfDescriptor(folder) + "/" + name;
    }

    bool Counted(const std::string& path) const { return path.starts_with(m_Root) && !path.starts_with(m_Temp); }

    // True (errno EIO) when the read fails: the n-th below root, in kReadFails.
    bool ReadFails(const std::string& path) {
        if (m_Mode != Mode::kReadFails) return false;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Reached || !Counted(path) || ++m_Count < m_N) return false;
        m_Reached = true;
        m_Where = "reading " + path;
        errno = EIO;
        return true;
    }

    // True (errno EIO) when the change fails: the kill point or any change after it.
    bool Stopped(const std::string& path, const std::string& other = {}) {
        if (m_Mode == Mode::kReadFails) return false;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Reached) {
            if (!Counted(path) && !Counted(other)) return false;
            if (++m_Count < m_N) return false;
            m_Reached = true;
            m_Where = path + (other.empty() ? "" : " (from " + other + ")");
            // The job's threads read the flag as an atomic byte.
            if (m_Mode == Mode::kCancel) __atomic_store_n(&m_Cancel, 1, __ATOMIC_RELEASE);
        }
        if (m_Mode == Mode::kCancel) return false;
        errno = EIO;
        return true;
    }

    const Mode m_Mode;
    const unsigned m_N;
    const std::string m_Root, m_Temp;
    signed char& m_Cancel;
    mutable std::mutex m_Mutex;
    unsigned m_Count = 0;
    bool m_Reached = false;
    std::string m_Where;
};

class ValidationMarksTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        InstallTesting::AddAlphaReleases(description, kV1, kV2, true);
        auto& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
        suite.projects = {{"alpha", kV2, 1, 0}};
        suite.configurations = {{"en_US", {"alpha"}}};
        auto& beta = description.AddProject("beta").AddRelease(kV1, {"xx"});
        beta.AddFile("bin/beta.sh", 0, "#!/bin/sh\necho beta\n");
        beta.AddFile("m/beta.dat", 0x01, "beta's managed bytes");
        auto& duo = description.AddSolution("duo").AddRelease(kDuo, {"xx"});
        duo.projects = {{"alpha", kV2, 1, 0}, {"beta", kV1, 2, 0}};
        duo.configurations = {{"en_US", {"alpha", "beta"}}};
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;

        signed char never = 0;
        AutoUpdateProgress installing(nullptr, &never, 0);
        ASSERT_EQ(S_OK, InstallE2E::RunInstall("alpha", kV1, server, installing));
        for (const auto& [solution, version] : {std::pair<std::string, DWORD>{"suite", kSuite}, {"duo", kDuo}}) {
            const InstallSolutionRelease::InputParameters input{solution, version, "en_US", fileSystem, server,
                                                                installing};
            const InstallSolutionRelease::Discover discover(input);
            ASSERT_EQ(S_OK, InstallSolutionRelease::Execute(discover).m_hr) << solution;
        }
        ManagedFileHelper::Release();
        for (const Release& release : Releases()) ASSERT_TRUE(Marked(release)) << release.what;
    }

    struct Release {
        std::string what;
        std::string mark;
        QuorTest::TreeSnapshot listed;
    };
    std::vector<Release> Releases() const {
        return {{"alpha 1.0.0.1", ReleaseFolder("alpha", kV1) + "/S_OK",
                 QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kV1)},
                {"alpha 1.0.0.2", ReleaseFolder("alpha", kV2) + "/S_OK",
                 QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kV2)},
                {"suite 2.0.0.1", SuiteFolder() + "/S_OK",
                 QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, "en_US")},
                {"beta 1.0.0.1", ReleaseFolder("beta", kV1) + "/S_OK",
                 QuorTest::ExpectedProjectInstall(description, content.path(), "beta", kV1)},
                {"duo 3.0.0.1", DuoFolder() + "/S_OK",
                 QuorTest::ExpectedSolutionInstall(description, content.path(), "duo", kDuo, "en_US")}};
    }
    static bool Marked(const Release& release) { return fs::exists(release.mark); }
    std::string SuiteFolder() const { return root + "/solutions/suite/releases/2.0.0.1"; }
    std::string DuoFolder() const { return root + "/solutions/duo/releases/3.0.0.1"; }

    // What a stop may leave, against the tree as it stood before the validation (`found`): one line
    // for each mark of `marked` that went, and for each copy a release lists that holds neither its
    // listed bytes nor what it held before (null `found`: its listed bytes alone). `copies`, when
    // given, counts the copies looked at: [0] as before, [1] as listed.
    std::string Broken(const QuorTest::TreeSnapshot* found, const std::vector<Release>& marked,
                       unsigned* copies = nullptr) const {
        const QuorTest::TreeSnapshot now = InstallTesting::InstalledSnapshot(root);
        const auto at = [](const QuorTest::TreeSnapshot& snapshot, const std::string& key) {
            const auto it = snapshot.find(key);
            return it == snapshot.end() ? std::string("<missing>") : it->second;
        };
        std::string broken;
        for (const Release& release : marked)
            if (!Marked(release)) broken += release.what + " lost its S_OK\n";
        QuorTest::TreeSnapshot listed;
        for (const Release& release : Releases()) listed.insert(release.listed.begin(), release.listed.end());
        for (const auto& [key, bytes] : listed) {
            if (bytes == QuorTest::kAnyContent) continue;
            const std::string held = at(now, key);
            if (held == bytes) {
                if (copies) ++copies[1];
            } else if (found && held == at(*found, key)) {
                if (copies) ++copies[0];
            } else {
                broken += key + " holds " + held + ", neither its listed bytes nor what it held before\n";
            }
        }
        return broken;
    }

    void Save() {
        ManagedFileHelper::Release();
        for (const char* top : {"projects", "solutions"}) {
            fs::remove_all(saved.path() + "/" + top);
            fs::copy(root + "/" + top, saved.path() + "/" + top,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
    }
    void Restore() {
        ManagedFileHelper::Release();
        for (const char* top : {"projects", "solutions"}) {
            fs::remove_all(root + "/" + top);
            fs::copy(saved.path() + "/" + top, root + "/" + top,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
    }

    // Runs `validate` once per change it makes (per read it makes, with kReadFails), stopped there
    // as `mode` says, from the damaged tree saved. Expects no stop to take a mark that stood or to leave a copy in a third state.
    void Sweep(StopAtChange::Mode mode, const std::function<HRESULT(AutoUpdateProgress&)>& validate) {
        const char* name = mode == StopAtChange::Mode::kKill     ? "killed"
                           : mode == StopAtChange::Mode::kCancel ? "cancelled"
                                                                 : "a read failed";
        Restore();
        const QuorTest::TreeSnapshot found = InstallTesting::InstalledSnapshot(root);
        std::vector<Release> marked;
        for (const Release& release : Releases())
            if (Marked(release)) marked.push_back(release);
        unsigned n = 1, bad = 0, copies[2] = {0, 0};
        std::string first;
        for (; n <= kMostStops; ++n) {
            Restore();
            cancel = 0;
            AutoUpdateProgress job(nullptr, &cancel, 0);
            StopAtChange stop(mode, n, fs::canonical(root).string(), cancel);
            {
                const QuorTest::LogCapture quiet(Log::USER);
                const Vorn::ScopedOsContext os({.files = &stop});
                (void)validate(job);
                ManagedFileHelper::DiscardChanges();  // as the kernel drops what a stopped job queued
                ManagedFileHelper::Release();
            }
            if (!stop.Reached()) break;
            const std::string broken = Broken(&found, marked, copies);
            if (!broken.empty() && bad++ == 0)
                first = std::string(name) + " at change " + std::to_string(n) + " (" + stop.Where() + "):\n" + broken;
        }
        cancel = 0;
        EXPECT_LE(n, kMostStops) << "the validation still met its stop after " << kMostStops << " changes";
        EXPECT_EQ(0u, bad) << bad << " of " << n - 1 << " stops took a mark or left a copy in a third state; first "
                           << first;
        std::printf("[ sweep    ] %s at each of %u %s: %zu marks looked at each time, %u stops broke the rule; "
                    "copies as before %u, as listed %u\n",
                    name, n - 1, mode == StopAtChange::Mode::kReadFails ? "reads" : "changes", marked.size(), bad,
                    copies[0], copies[1]);
    }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::TempDir saved{"quorsaved"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(ValidationMarksTest, AStoppedProjectValidationKeepsEveryMarkAndLeavesEachCopyAsItWasOrAsListed) {
    // Deploy files of 1.0.0.1 (one fetched compressed and expanded), and the managed and archived
    // copies both releases list.
    QuorTest::WriteFile(Deploy("alpha", kV1, "bin/run.sh"), "#!/bin/sh\necho 1\n");
    QuorTest::WriteFile(Deploy("alpha", kV1, "data/z.txt"), "damaged");
    QuorTest::WriteFile(Managed("alpha", kV1, "m/shared.dat"), "MANAGED BYTES");
    InstallTesting::FlipStoredByte("alpha", kV1, "a/t1.bin");
    InstallTesting::FlipStoredByte("alpha", kV1, "a/t2.bin");
    // A plain leftover of 1.0.0.1's copy kept compressed, rewritten in its stored form; a link where
    // 1.0.0.2's own file goes, which the fetched file's rename replaces.
    QuorTest::WriteFile(Deploy("alpha", kV1, "c/packed.bin"), std::string(3000, 'c'));
    fs::remove(Deploy("alpha", kV2, "0/first.txt"));
    fs::create_symlink("/etc/hostname", Deploy("alpha", kV2, "0/first.txt"));
    Save();
    const auto validate = [this](AutoUpdateProgress& job) {
        return ValidateProject("alpha", fileSystem, server, job);
    };
    Sweep(StopAtChange::Mode::kKill, validate);
    Sweep(StopAtChange::Mode::kCancel, validate);
    Sweep(StopAtChange::Mode::kReadFails, validate);

    // Left alone, it mends every copy with every mark in place.
    Restore();
    QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, ValidateProject("alpha", fileSystem, server, progress)) << log.Errors();
    EXPECT_EQ("", Broken(nullptr, Releases()));

    // A fetch that fails ends the validation and leaves every mark as it stood, the copy it could
    // not fetch as it was.
    Restore();
    const QuorTest::TreeSnapshot found = InstallTesting::InstalledSnapshot(root);
    server.FailFile("/quor/projects/alpha/releases/1.0.0.1/files/m/shared.dat");
    EXPECT_TRUE(FAILED(ValidateProject("alpha", fileSystem, server, progress)));
    EXPECT_EQ("", Broken(&found, Releases()));
    EXPECT_EQ("MANAGED BYTES", QuorTest::ReadFile(Managed("alpha", kV1, "m/shared.dat")));
}

// An archive pair whose data file was cut inside a stored copy before the validation: the copy is
// lost, and the releases listing it (a solution release over one of them too) stay marked over
// that damage while the validation writes the pair without it and fetches it again, whatever the
// operation holds for the pair's lost files (here what the kernel holds for every operation).
TEST_F(ValidationMarksTest, APairThatLostACopyIsMendedWithEveryMarkInPlace) {
    std::string data, last;
    uint32_t end = 0;
    for (const char* name : {"a/t1.bin", "a/t2.bin"}) {
        uint32_t offset = 0, size = 0;
        ASSERT_TRUE(ManagedFileHelper::FindStoredBytes("alpha", kV1, name, data, offset, size));
        if (offset + size > end) end = offset + size, last = name;
    }
    ManagedFileHelper::Release();
    std::replace(data.begin(), data.end(), '\\', '/');
    ASSERT_EQ(0, ::truncate(data.c_str(), end - 1)) << data;
    Save();
    const auto validate = [this](AutoUpdateProgress& job) {
        const ArchiveDropWithdrawal withdrawal;
        return ValidateProject("alpha", fileSystem, server, job);
    };
    Sweep(StopAtChange::Mode::kKill, validate);
    Sweep(StopAtChange::Mode::kCancel, validate);

    Restore();
    QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, validate(progress)) << log.Errors();
    EXPECT_EQ("", Broken(nullptr, Releases())) << last << " was lost";
}

// A project's validation mends that project's copies and nothing else: a damaged file of another
// project, under a solution over both, stays as it is, fetched or not, and every mark stands.
TEST_F(ValidationMarksTest, AProjectsValidationLeavesOtherProjectsAndTheirSolutionsAsTheyWere) {
    QuorTest::WriteFile(Managed("alpha", kV1, "m/shared.dat"), "MANAGED BYTES");
    const std::string betaFile = Deploy("beta", kV1, "bin/beta.sh");
    QuorTest::WriteFile(betaFile, "damaged\n");
    Save();
    for (const bool betaFails : {false, true}) {
        SCOPED_TRACE(betaFails ? "beta's file fails on the server" : "beta's file is served");
        Restore();
        if (betaFails) server.FailFile("/quor/projects/beta/releases/1.0.0.1/files/bin/beta.sh");
        const QuorTest::TreeSnapshot found = InstallTesting::InstalledSnapshot(root);
        QuorTest::LogCapture log(Log::WARNING);
        EXPECT_EQ(S_OK, ValidateProject("alpha", fileSystem, server, progress)) << log.Errors();
        EXPECT_EQ("damaged\n", QuorTest::ReadFile(betaFile));
        EXPECT_EQ("", Broken(&found, Releases()));
        EXPECT_EQ("managed bytes", QuorTest::ReadFile(Managed("alpha", kV1, "m/shared.dat")));
    }
}

TEST_F(ValidationMarksTest, AStoppedSolutionValidationKeepsItsMarkWhileItCopies) {
    // Files of the solution's deploy folder alone: its project release is whole.
    QuorTest::WriteFile(SuiteFolder() + "/deploy/bin/run.sh", "#!/bin/sh\necho 2\n");
    fs::remove(SuiteFolder() + "/deploy/0/first.txt");
    fs::create_symlink("/etc/hostname", SuiteFolder() + "/deploy/0/first.txt");
    Save();
    const auto validate = [this](AutoUpdateProgress& job) {
        return ValidateSolution("suite", fileSystem, server, job);
    };
    Sweep(StopAtChange::Mode::kKill, validate);
    Sweep(StopAtChange::Mode::kCancel, validate);

    Restore();
    const QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, ValidateSolution("suite", fileSystem, server, progress)) << log.Errors();
    EXPECT_EQ("", Broken(nullptr, Releases()));
    EXPECT_FALSE(fs::is_symlink(SuiteFolder() + "/deploy/0/first.txt"));
}

// A copy into the solution's deploy folder that fails on its own (the disk is full) fails the
// validation and says nothing of the project release it copies from: every mark stands, the file
// is as it was.
TEST_F(ValidationMarksTest, ACopyFailingOnItsOwnLeavesEveryMarkAsItStood) {
    QuorTest::WriteFile(SuiteFolder() + "/deploy/bin/run.sh", "damaged\n");
    const QuorTest::TreeSnapshot found = InstallTesting::InstalledSnapshot(root);
    QuorTest::FaultInjectingFileSystem faults;
    const size_t full = faults.Fail(QuorTest::FileCall::Write, QuorTest::PathMatch::Below(fs::canonical(root).string()),
                                    ENOSPC, QuorTest::FaultInjectingFileSystem::kEvery);
    {
        const QuorTest::LogCapture quiet(Log::USER);
        const Vorn::ScopedOsContext os({.files = &faults});
        EXPECT_TRUE(FAILED(ValidateSolution("suite", fileSystem, server, progress)));
    }
    EXPECT_LT(0u, faults.Failed(full)) << "no write was made";
    EXPECT_EQ("", Broken(&found, Releases()));
    EXPECT_EQ("damaged\n", QuorTest::ReadFile(SuiteFolder() + "/deploy/bin/run.sh"));
}

// A validation cancelled at any change it makes over the project's only complete release leaves it
// complete, over the damage it had not mended yet, so that the next validation finds it and mends it.
TEST_F(ValidationMarksTest, ACancelledValidationOfTheOnlyCompleteReleaseLeavesItForTheNext) {
    // Only alpha 1.0.0.2 stays, complete.
    fs::remove_all(SuiteFolder());
    fs::remove_all(DuoFolder());
    fs::remove_all(ReleaseFolder("alpha", kV1));
    QuorTest::WriteFile(Deploy("alpha", kV2, "bin/run.sh"), "#!/bin/sh\necho damaged\n");
    Save();
    const std::string mark = ReleaseFolder("alpha", kV2) + "/S_OK";
    unsigned n = 1;
    for (; n <= kMostStops; ++n) {
        SCOPED_TRACE("cancelled at change " + std::to_string(n));
        Restore();
        {
            cancel = 0;
            AutoUpdateProgress job(nullptr, &cancel, 0);
            StopAtChange stop(StopAtChange::Mode::kCancel, n, fs::canonical(root).string(), cancel);
            const QuorTest::LogCapture quiet(Log::USER);
            const Vorn::ScopedOsContext os({.files = &stop});
            (void)ValidateProject("alpha", fileSystem, server, job);
            ManagedFileHelper::DiscardChanges();
            if (!stop.Reached()) break;
        }
        cancel = 0;
        EXPECT_TRUE(fs::exists(mark)) << "the only complete release lost its S_OK";
        QuorTest::LogCapture log(Log::USER);
        EXPECT_EQ(S_OK, ValidateProject("alpha", fileSystem, server, progress)) << log.Errors();
        EXPECT_TRUE(log.Contains("Found 1 installed releases to verify"));
        EXPECT_TRUE(fs::exists(mark));
        EXPECT_EQ("#!/bin/sh\necho two\n", QuorTest::ReadFile(Deploy("alpha", kV2, "bin/run.sh")));
        if (HasFailure()) break;
    }
    cancel = 0;
    EXPECT_LT(1u, n) << "the validation made no change to cancel at";
}

}  // namespace
}  // namespace Quor::User
