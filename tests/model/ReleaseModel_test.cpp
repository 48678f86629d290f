// The randomized model test, in process: the generated history (ReleaseModel.h) served by nginx and
// a random sequence of project and solution installs, updates, uninstalls, repairs and
// validations run the way the kernel's handlers run them, a cancel at a random fetch (retried at
// once, as a client would, or followed by another operation on the same products), and a SIGKILL
// at a random moment of a project or solution update run by the update child program, followed by
// a rerun or likewise by another operation. Before some operations a file that no release
// lists (a program's or its user's: settings, a save in a folder of its own), or the user's
// symbolic link to a file or folder outside {root}, is put into the deploy folder of a release,
// complete or not; before some installs and updates a deploy copy they may copy from is damaged
// and left so, or damaged by a thread while it runs; some repairs and validations are cancelled
// by a thread at a moment or killed in the update child program. After each operation the
// model's oracle (ReleaseModel.h) holds.
// KernelModel_test.cpp drives the kernel program with the same generator and oracle.
//
// A failure prints the seed, the operations run and the one that broke the model. Replay one seed:
//   QUOR_MODEL_SEED=<seed> [QUOR_MODEL_OPS=<count>] [QUOR_MODEL_FEATURES=<names>]
//     [QUOR_MODEL_STEPS=<i,j,...>] [QUOR_MODEL_LOG=1] quor_model_tests --gtest_filter=ReleaseModelTest.FixedSeed
// (QUOR_MODEL_STEPS runs only those operations of the seed's sequence, for narrowing one down;
// QUOR_MODEL_LOG reports every log line of the failing operation, not only its errors). The
// sequence is a function of the seed alone; only the moments of the kills vary between runs.
// The long run (ReleaseModelTest.LongRun, labelled slow) plays histories of consecutive seeds from
// QUOR_MODEL_SEED (default 1000), QUOR_MODEL_HISTORY_OPS operations each (default 100), in child
// processes, until QUOR_MODEL_OPS operations (default 400, 100 in a sanitizer build) were run or QUOR_MODEL_MAX_VIOLATIONS
// histories (default 5) broke the model, and prints the counts and the time. QUOR_MODEL_FEATURES
// (names in ReleaseModel.h, "all" by default) narrows what is generated.
#include <atomic>
#include <thread>

#include "foundation/OsContext.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "install/ArchiveDropWithdrawal.h"
#include "install/InstallSolutionRelease.h"
#include "install/Uninstall.h"
#include "tests/model/ReleaseModel.h"
#include "update/RepairDiscover.h"
#include "update/RepairExecute.h"
#include "update/UpdateProject.h"
#include "update/UpdateSolution.h"
#include "update/Validate.h"

namespace InstallE2E {
namespace {

using namespace Model;

// An IRemoteFileServer that forwards to another and sets the cancel flag at the n-th GetFile. The
// downloads call it from their own thread while the job reads the flag, so both the count and the
// store are atomic.
class CancellingServer : public Quor::User::IRemoteFileServer {
public:
    CancellingServer(Quor::User::IRemoteFileServer& inner, signed char& cancel, unsigned at)
        : m_Inner(inner), m_Cancel(cancel), m_At(at) {}
    virtual ~CancellingServer() = default;

    HRESULT GetFile(const std::string& remotePath, const std::string& localPath,
                    Quor::Common::IGetFileProgressCallback* const callback, const bool flag) override {
        if (m_Calls++ == m_At) __atomic_store_n(&m_Cancel, static_cast<signed char>(1), __ATOMIC_RELEASE);
        return m_Inner.GetFile(remotePath, localPath, callback, flag);
    }
    HRESULT GetFileSize(const std::string& remotePath, DWORD& size) override {
        return m_Inner.GetFileSize(remotePath, size);
    }
    const std::string& GetDownloadPath() override { return m_Inner.GetDownloadPath(); }
    HRESULT EnumerateAvailableSolutionReleases(const std::string& solution, std::vector<DWORD>& releases,
                                               const unsigned int flags) override {
        return m_Inner.EnumerateAvailableSolutionReleases(solution, releases, flags);
    }
    HRESULT EnumerateAvailableSolutionReleasesForRegion(const std::string& solution, const std::string& region,
                                                        std::vector<DWORD>& releases,
                                                        const unsigned int flags) override {
        return m_Inner.EnumerateAvailableSolutionReleasesForRegion(solution, region, releases, flags);
    }
    HRESULT EnumerateAvailableProjectReleases(const std::string& project, std::vector<DWORD>& releases,
                                              const unsigned int flags) override {
        return m_Inner.EnumerateAvailableProjectReleases(project, releases, flags);
    }
    HRESULT EnumerateAvailableProjectReleasesForRegion(const std::string& project, const std::string& region,
                                                       std::vector<DWORD>& releases,
                                                       const unsigned int flags) override {
        return m_Inner.EnumerateAvailableProjectReleasesForRegion(project, region, releases, flags);
    }
    HRESULT EnumerateAvailablePatches(const std::string& project, const DWORD release, std::vector<DWORD>& patches,
                                      const DWORD flags) override {
        return m_Inner.EnumerateAvailablePatches(project, release, patches, flags);
    }

private:
    Quor::User::IRemoteFileServer& m_Inner;
    signed char& m_Cancel;
    const unsigned m_At;
    std::atomic<unsigned> m_Calls{0};
};

// File-system calls that set the cancel flag once the n-th deletion or rename of the operation
// has been done. Any thread of the operation may make them.
class CancellingAtDeletion final : public QuorTest::ForwardingFileSystemCalls {
public:
    CancellingAtDeletion(signed char& cancel, unsigned at) : m_Cancel(cancel), m_At(at) {}

    int Unlink(const char* path) override { return Counted(Inner().Unlink(path)); }
    int UnlinkAt(int folder, const char* name, int flags) override {
        return Counted(Inner().UnlinkAt(folder, name, flags));
    }
    int Rmdir(const char* path) override { return Counted(Inner().Rmdir(path)); }
    int Rename(const char* from, const char* to) override { return Counted(Inner().Rename(from, to)); }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        return Counted(Inner().RenameAt(fromFolder, from, toFolder, to, flags));
    }

private:
    int Counted(int result) {
        if (result == 0 && ++m_Calls == m_At) __atomic_store_n(&m_Cancel, static_cast<signed char>(1), __ATOMIC_RELEASE);
        return result;
    }
    signed char& m_Cancel;
    const unsigned m_At;
    std::atomic<unsigned> m_Calls{0};
};

class ReleaseModelTest : public ReleaseModelFixture {
protected:
    // Runs one in-process operation the way the kernel's handlers run it.
    HRESULT RunInProcess(Kind kind, const Operation& op, Quor::User::IRemoteFileServer& server,
                         signed char& cancelFlag) {
        const Quor::User::ArchiveDropWithdrawal withdrawal;
        Quor::User::AutoUpdateProgress progressOfOp(nullptr, &cancelFlag, 0);
        switch (kind) {
            case Kind::kInstallProject: return RunInstall(op.name, op.version, server, progressOfOp);
            case Kind::kUpdateProject: {
                const Quor::User::UpdateProject::InputParameters input{
                    op.name, Quor::INVALID_RELEASE_VERSION, op.version, fileSystem, server, progressOfOp};
                const Quor::User::UpdateProject::Discover discover(input);
                return Quor::User::UpdateProject::Execute(discover, nullptr, nullptr).m_hr;
            }
            case Kind::kInstallSolution: {
                const Quor::User::InstallSolutionRelease::InputParameters input{
                    op.name, op.version, kConfiguration, fileSystem, server, progressOfOp};
                const Quor::User::InstallSolutionRelease::Discover discover(input);
                return Quor::User::InstallSolutionRelease::Execute(discover).m_hr;
            }
            case Kind::kUpdateSolution: {
                const Quor::User::UpdateSolution::InputParameters input{op.name,    kConfiguration, op.version,
                                                                        fileSystem, server,         progressOfOp};
                const Quor::User::UpdateSolution::Discover discover(input);
                return Quor::User::UpdateSolution::Execute(discover, nullptr).m_hr;
            }
            case Kind::kUninstallProject:
                return Quor::User::UninstallProjectRelease(op.name, op.version, fileSystem, progressOfOp);
            case Kind::kUninstallSolution:
                return Quor::User::UninstallSolutionRelease(op.name, op.version, fileSystem, progressOfOp);
            case Kind::kRepair: {
                const Quor::User::Repair::InputParameters input{0, fileSystem, server, progressOfOp};
                Quor::User::Repair::Discover discover(input);
                return Quor::User::Repair::Execute(discover).m_hr;
            }
            case Kind::kValidateProject: return Quor::User::ValidateProject(op.name, fileSystem, server, progressOfOp);
            case Kind::kValidateSolution:
                return Quor::User::ValidateSolution(op.name, fileSystem, server, progressOfOp);
            case Kind::kCancel:
            case Kind::kKill: break;
        }
        return E_FAIL;
    }

    // Starts the update child for a project or solution update; its pid.
    pid_t StartChild(const Operation& op) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(op.version));
        Quor::User::ManagedFileHelper::Release();  // the child writes the archives itself
        std::vector<std::string> arguments;
        switch (op.inner) {
            case Kind::kUpdateProject: arguments = {"project", op.name, hex}; break;
            case Kind::kRepair: arguments = {"repair"}; break;
            case Kind::kValidateProject: arguments = {"validate-project", op.name}; break;
            case Kind::kValidateSolution: arguments = {"validate-solution", op.name}; break;
            default: arguments = {"solution", op.name, kConfiguration, hex}; break;
        }
        const pid_t pid = QuorTest::StartQuiet(QUOR_UPDATE_CHILD, arguments);
        EXPECT_GT(pid, 0);
        return pid;
    }
    // Runs one operation; what went wrong (empty when nothing did).
    std::string Run(const Operation& op, Counts& counts) override {
        const auto before = CompleteReleases();
        signed char cancelFlag = 0;
        if (op.kind == Kind::kCancel) {
            ++counts.cancels;
            if (op.cancelAtDeletion) {  // once the run deleted or renamed some files
                CancellingAtDeletion files(cancelFlag, op.cancelAt);
                const Vorn::ScopedOsContext os({.files = &files});
                (void)RunInProcess(op.inner, op, *http, cancelFlag);
            } else if (op.cancelByDelay) {  // at a moment of the run, from another thread
                const auto found = m_LongestRun.find(op.inner);
                const auto longest =
                    found == m_LongestRun.end() ? std::chrono::microseconds(300000) : found->second;
                const auto delay = std::chrono::microseconds(longest.count() * op.killPercent / 100);
                std::atomic<bool> ended{false};
                std::thread canceller([&] {
                    const auto start = std::chrono::steady_clock::now();
                    while (!ended && std::chrono::steady_clock::now() - start < delay)
                        std::this_thread::sleep_for(std::chrono::microseconds(500));  // the moment, not an order
                    __atomic_store_n(&cancelFlag, static_cast<signed char>(1), __ATOMIC_RELEASE);
                });
                (void)RunInProcess(op.inner, op, *http, cancelFlag);
                ended = true;
                canceller.join();
            } else {
                CancellingServer cancelling(*http, cancelFlag, op.cancelAt);
                (void)RunInProcess(op.inner, op, cancelling, cancelFlag);
            }
            // A damage that a cancelled check did not reach yet may stand under "S_OK".
            std::string broken = op.damage ? Violations(false, m_Damaged) : Violations();
            if (!broken.empty()) return "after the cancelled run:\n" + broken;
            if (!op.rerun) return "";  // the next operation goes on from here
            cancelFlag = 0;
            const auto again = CompleteReleases();
            const HRESULT hr = RunInProcess(op.inner, op, *http, cancelFlag);
            broken = CheckResult(op.inner, op, hr, again);
            return broken.empty() ? "" : "the run after the cancel " + broken;
        }
        if (op.kind == Kind::kKill) {
            ++counts.kills;
            const pid_t child = StartChild(op);
            const auto delay = std::chrono::microseconds(m_LongestChildRun.count() * op.killPercent / 100);
            std::this_thread::sleep_for(delay);  // the kill point, not an order
            if (!QuorTest::KillChild(child)) ADD_FAILURE() << "the child was not started";
            QuorTest::WaitForChild(child);
            std::string broken = op.damage ? Violations(true, m_Damaged) : Violations();
            if (!broken.empty()) return "after the kill:\n" + broken;
            if (!op.rerun) return "";
            const auto start = std::chrono::steady_clock::now();
            const int status = QuorTest::WaitForChild(StartChild(op));
            m_LongestChildRun = std::max(m_LongestChildRun, std::chrono::duration_cast<std::chrono::microseconds>(
                                                                std::chrono::steady_clock::now() - start));
            Quor::User::ManagedFileHelper::Release();
            const HRESULT hr = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
            broken = CheckResult(op.inner, op, hr, before);
            return broken.empty() ? "" : "the rerun after the kill " + broken;
        }
        if (op.kind == Kind::kUninstallProject && ListedByCompleteSolution(before, op.name, op.version)) ++counts.refused;
        const HRESULT hr = RunInProcess(op.kind, op, *http, cancelFlag);
        return CheckResult(op.kind, op, hr, before);
    }

    std::chrono::microseconds m_LongestChildRun{300000};
};

// The default run: one fixed seed and a short sequence (replayable with the environment above).
TEST_F(ReleaseModelTest, FixedSeed) { PlayOneSeed(9, 45); }

// The long run: histories of consecutive seeds, each in a child process of this program.
TEST_F(ReleaseModelTest, LongRun) { LongRun("ReleaseModelTest.FixedSeed", QUOR_MODEL_DEFAULT_OPS); }

}  // namespace
}  // namespace InstallE2E
