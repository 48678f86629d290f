// Validation stopped at every change it makes below the tree: killed there (from that call on
// nothing reaches the disk, as a kill leaves it), or cancelled there (the job's flag set, the walk
// going on until it sees it). After each stop no release marked complete lists a file that the
// validation left other than listed and other than the damage it found: a file it removed, a
// copy half written, a stored copy dropped from its archive. The releases: alpha 1.0.0.1 and
// 1.0.0.2 sharing a managed and an archived copy, and solution suite 2.0.0.1 over alpha 1.0.0.2.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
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
constexpr unsigned kMostStops = 2000;

// The file-system calls of the code under test, stopped at the n-th change below root (temp/
// aside: nothing there is a release's): kKill fails that change and every later one, anywhere,
// with EIO; kCancel sets the job's cancellation flag there and lets every call through.
class StopAtChange final : public QuorTest::ForwardingFileSystemCalls {
public:
    enum class Mode { kKill, kCancel };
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

    // True (errno EIO) when the change fails: the kill point or any change after it.
    bool Stopped(const std::string& path, const std::string& other = {}) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Reached) {
            const auto counted = [this](const std::string& p) {
                return p.starts_with(m_Root) && !p.starts_with(m_Temp);
            };
            if (!counted(path) && !counted(other)) return false;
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
        InstallTesting::AddAlphaReleases(description, kV1, kV2, false);
        auto& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
        suite.projects = {{"alpha", kV2, 1, 0}};
        suite.configurations = {{"en_US", {"alpha"}}};
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;

        signed char never = 0;
        AutoUpdateProgress installing(nullptr, &never, 0);
        ASSERT_EQ(S_OK, InstallE2E::RunInstall("alpha", kV1, server, installing));
        const InstallSolutionRelease::InputParameters input{"suite", kSuite, "en_US", fileSystem, server, installing};
        const InstallSolutionRelease::Discover discover(input);
        ASSERT_EQ(S_OK, InstallSolutionRelease::Execute(discover).m_hr);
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
                 QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, "en_US")}};
    }
    static bool Marked(const Release& release) { return fs::exists(release.mark); }
    std::string SuiteFolder() const { return root + "/solutions/suite/releases/2.0.0.1"; }

    // One line for each file a marked release lists that holds neither its listed bytes nor what
    // it held before the validation (`found`; null: its listed bytes alone).
    std::string Broken(const QuorTest::TreeSnapshot* found) const {
        const QuorTest::TreeSnapshot now = InstallTesting::InstalledSnapshot(root);
        const auto at = [](const QuorTest::TreeSnapshot& snapshot, const std::string& key) {
            const auto it = snapshot.find(key);
            return it == snapshot.end() ? std::string("<missing>") : it->second;
        };
        std::string broken;
        for (const Release& release : Releases()) {
            if (!Marked(release)) continue;
            for (const auto& [key, listed] : release.listed) {
                if (listed == QuorTest::kAnyContent) continue;
                const std::string held = at(now, key);
                if (held != listed && (!found || held != at(*found, key)))
                    broken += release.what + " is marked over " + key + " (" + held + ")\n";
            }
        }
        return broken;
    }

    void Save() {
        ManagedFileHelper::Release();
        for (const char* top : {"projects", "solutions"}) {
            fs::remove_all(saved.path() + "/" + top);
            fs::copy(root + "/" + top, saved.path() + "/" + top, fs::copy_options::recursive);
        }
    }
    void Restore() {
        ManagedFileHelper::Release();
        for (const char* top : {"projects", "solutions"}) {
            fs::remove_all(root + "/" + top);
            fs::copy(saved.path() + "/" + top, root + "/" + top, fs::copy_options::recursive);
        }
    }

    // Runs `validate` once per change it makes, stopped there as `mode` says, from the damaged
    // tree saved. The stops that left a marked release over a file the validation changed.
    void Sweep(StopAtChange::Mode mode, const std::function<HRESULT(AutoUpdateProgress&)>& validate) {
        const char* name = mode == StopAtChange::Mode::kKill ? "killed" : "cancelled";
        Restore();
        const QuorTest::TreeSnapshot found = InstallTesting::InstalledSnapshot(root);
        unsigned n = 1, bad = 0;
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
                ManagedFileHelper::Release();  // what a manager still queues never reaches the disk
            }
            if (!stop.Reached()) break;
            const std::string broken = Broken(&found);
            if (!broken.empty() && bad++ == 0)
                first = std::string(name) + " at change " + std::to_string(n) + " (" + stop.Where() + "):\n" + broken;
        }
        cancel = 0;
        EXPECT_LE(n, kMostStops) << "the validation still met its stop after " << kMostStops << " changes";
        EXPECT_EQ(0u, bad) << bad << " of " << n - 1 << " stops left a release marked over a file the validation "
                           << "changed; first " << first;
    }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::TempDir saved{"quorsaved"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(ValidationMarksTest, AStoppedProjectValidationLeavesNoReleaseMarkedOverACopyItChanged) {
    // A deploy file of 1.0.0.1, and the managed and archived copies both releases list.
    QuorTest::WriteFile(Deploy("alpha", kV1, "bin/run.sh"), "#!/bin/sh\necho 1\n");
    QuorTest::WriteFile(Managed("alpha", kV1, "m/shared.dat"), "MANAGED BYTES");
    InstallTesting::FlipStoredByte("alpha", kV1, "a/t2.bin");
    Save();
    const auto validate = [this](AutoUpdateProgress& job) {
        return ValidateProject("alpha", fileSystem, server, job);
    };
    Sweep(StopAtChange::Mode::kKill, validate);
    Sweep(StopAtChange::Mode::kCancel, validate);

    // Left alone, it mends the copies and completes both project releases again, and the
    // solution release over them, which it withdrew, too.
    Restore();
    QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, ValidateProject("alpha", fileSystem, server, progress)) << log.Errors();
    for (const Release& release : Releases()) EXPECT_TRUE(Marked(release)) << release.what;
    EXPECT_EQ("", Broken(nullptr));
    EXPECT_FALSE(log.Contains("stays incomplete"));

    // A fetch that fails leaves every release it withdrew incomplete, each named.
    Restore();
    server.FailFile("/quor/projects/alpha/releases/1.0.0.1/files/m/shared.dat");
    EXPECT_TRUE(FAILED(ValidateProject("alpha", fileSystem, server, progress)));
    for (const Release& release : Releases()) EXPECT_FALSE(Marked(release)) << release.what;
    for (const char* release : {"Project release alpha 1.0.0.1", "Project release alpha 1.0.0.2",
                                "Solution release suite 2.0.0.1"})
        EXPECT_TRUE(log.Has(Log::WARNING, std::string(release) + " stays incomplete: its S_OK went during the "
                                                                  "validation; a repair or a new validation "
                                                                  "completes it."))
            << release;
    EXPECT_EQ("", Broken(nullptr));
}

TEST_F(ValidationMarksTest, AStoppedSolutionValidationLeavesItUnmarkedWhileItCopies) {
    // Files of the solution's deploy folder alone: its project release is whole.
    QuorTest::WriteFile(SuiteFolder() + "/deploy/bin/run.sh", "#!/bin/sh\necho 2\n");
    fs::remove(SuiteFolder() + "/deploy/0/first.txt");
    Save();
    const auto validate = [this](AutoUpdateProgress& job) {
        return ValidateSolution("suite", fileSystem, server, job);
    };
    Sweep(StopAtChange::Mode::kKill, validate);
    Sweep(StopAtChange::Mode::kCancel, validate);

    Restore();
    const QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, ValidateSolution("suite", fileSystem, server, progress)) << log.Errors();
    for (const Release& release : Releases()) EXPECT_TRUE(Marked(release)) << release.what;
    EXPECT_EQ("", Broken(nullptr));
}

}  // namespace
}  // namespace Quor::User
