// The randomized model test through the kernel program: the generated history (ReleaseModel.h)
// served by nginx, and the built Orvane, resident in the tree's system folder with a port and a
// semaphore suffix of the test's own, asked over the protocol for every operation as a client
// asks: project and solution installs, updates, uninstalls, repairs and validations. An update
// asks for the newest release, as the protocol does: the server lists the releases up to the one
// the sequence wants reached, older ones than those installed too. Besides those:
// - a kill -9 of the kernel (and of every program it started) at a random moment of any of those
//   operations, then a new kernel and the operation again, or (not run again) another operation
//   on the same products;
// - a Cancel over the protocol at a random moment of any of them, then the operation again or
//   another one likewise;
// - before a repair or a validation (plain, cancelled or killed), a damage to one copy that a
//   complete release in its reach holds, wherever that copy lives: a byte flipped, the file cut
//   short or deleted, in a deploy folder, in managedfiles/, or in an archive pair's data file
//   (the kernel is stopped meanwhile, as a damage tool works on a tree no kernel writes);
// - before some installs and updates, a damage to a deploy copy they may copy from, left there
//   (deleted only, before an update or a solution's operation); the damage tool undoes it after;
// - a file no release lists, or the user's symbolic link to a file or folder outside {root}, put
//   into a deploy folder before some operations;
// - deploy copies an install or update may copy damaged by the test process while the kernel
//   runs it, tails on kept-compressed copies and cut archive data files before some operations
//   (ReleaseModel.h, WidenOutside); after a stopped repair or validation every copy is held to
//   what the damage before it left (archives aside after a kill).
// After each operation the model's oracle (ReleaseModel.h) holds with its wide checks: nothing is
// left in {root}/temp, in archive folders, or as a staged file, and no release lost "S_OK"
// without cause. The kernel's log is {root}/quor_orvane.log of the run's tree.
//
// Replay one seed:
//   QUOR_MODEL_SEED=<seed> [QUOR_MODEL_OPS=<count>] [QUOR_MODEL_FEATURES=<names>]
//     [QUOR_MODEL_STEPS=<i,j,...>] quor_model_kernel_tests --gtest_filter=KernelModelTest.FixedSeed
// The sequence, the damages and the moments (as fractions of the longest run of that kind of
// operation seen so far) are functions of the seed; the instants they come to vary between runs.
// The long run (KernelModelTest.LongRun, labelled slow) plays histories of consecutive seeds as
// ReleaseModelFixture::LongRun says, QUOR_MODEL_OPS operations in all (default 200, 40 in a
// sanitizer build).
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "foundation/Semaphore.h"
#include "kernel/KernelThread.h"
#include "kernel/testing/KernelClient.h"
#include "kernel/testing/TestKernel.h"
#include "protocol/PacketType.h"
#include "tests/kit/orvane/OrvaneRoot.h"
#include "tests/kit/orvane/OrvaneRun.h"
#include "tests/model/ReleaseModel.h"
#include "tests/kit/orvane/KernelServing.h"

namespace InstallE2E {
namespace {

using namespace Model;
using Quor::OrvaneProtocol::IAppToOrvane;

// Every kind of operation the protocol asks for.
constexpr Kind kRequests[] = {Kind::kInstallProject,   Kind::kUpdateProject,    Kind::kInstallSolution,
                              Kind::kUpdateSolution,   Kind::kUninstallProject, Kind::kUninstallSolution,
                              Kind::kRepair,           Kind::kValidateProject,  Kind::kValidateSolution};

bool SolutionKind(Kind kind) {
    return kind == Kind::kInstallSolution || kind == Kind::kUpdateSolution || kind == Kind::kUninstallSolution ||
           kind == Kind::kValidateSolution;
}

// Whether the features let the sequence hold that kind of operation.
bool Allowed(Kind kind, unsigned features) {
    if (SolutionKind(kind) && !(features & kSolutions)) return false;
    if ((kind == Kind::kUninstallProject || kind == Kind::kUninstallSolution) && !(features & kUninstall)) return false;
    if ((kind == Kind::kRepair || kind == Kind::kValidateProject || kind == Kind::kValidateSolution) &&
        !(features & kRepair))
        return false;
    return kind != Kind::kUpdateProject || (features & kProjectUpdates);
}

// The shared sequence, made fit for the protocol and widened: updates go to the newest release;
// kills and cancels take any kind of operation (and about one plain operation in twenty becomes
// a kill of itself); most repairs and validations follow a damage.
std::vector<Operation> KernelOperations(unsigned seed, unsigned features, const History& history, size_t count) {
    std::vector<Operation> operations = MakeOperations(seed, features, history, count);
    for (size_t i = 0; i < operations.size(); ++i) {
        Operation& op = operations[i];
        std::mt19937 random(seed * 104729u + static_cast<unsigned>(i));
        const bool interrupted = op.kind == Kind::kKill || op.kind == Kind::kCancel;
        if (!interrupted && random() % 100 < 5 && (features & kKill)) op.kind = Kind::kKill;
        if (op.kind == Kind::kKill || op.kind == Kind::kCancel) {
            if (interrupted) {
                std::vector<Kind> kinds;
                for (const Kind kind : kRequests)
                    if (Allowed(kind, features)) kinds.push_back(kind);
                op.inner = kinds[random() % kinds.size()];
                const auto& names = SolutionKind(op.inner) ? history.solutions : history.projects;
                op.name = names[random() % names.size()];
                for (const ProductSpec& product :
                     SolutionKind(op.inner) ? history.description.solutions : history.description.projects)
                    if (product.name == op.name)
                        op.version = product.releases[random() % product.releases.size()].version;
            }
            op.killPercent = static_cast<unsigned>(random() % 101);
            op.cancelByDelay = op.kind == Kind::kCancel;
        }
        const bool checks =
            op.inner == Kind::kRepair || op.inner == Kind::kValidateProject || op.inner == Kind::kValidateSolution;
        op.damage = checks && random() % 100 < 75;
        op.damageSeed = static_cast<unsigned>(random());
    }
    Widen(operations, seed, features, history);
    for (Operation& op : operations) {
        op.cancelByDelay = op.kind == Kind::kCancel;  // the protocol's cancel comes at a moment
        op.cancelAtDeletion = false;
        // Without downgrades every update goes to the newest release, the server listing them all.
        if ((op.inner == Kind::kUpdateProject || op.inner == Kind::kUpdateSolution) &&
            !(features & kDowngrade))
            op.version = kNewest;
    }
    return operations;
}

class KernelModelTest : public ReleaseModelFixture {
protected:
    void SetUp() override {
        ReleaseModelFixture::SetUp();
        QuorTest::UseOwnInstance();
        m_Port = QuorTest::PickLoopbackPort();
        ::setenv("ORVANE_PORT", std::to_string(m_Port).c_str(), 1);
        m_Wide = true;
    }
    void TearDown() override {
        StopKernel();
        Vorn::Semaphore::Cleanup(Quor::Orvane::KernelThread::kInstanceMutexName);
        ReleaseModelFixture::TearDown();
    }

    std::vector<Operation> Operations(unsigned seed, unsigned features, const History& history,
                                      size_t count) override {
        return KernelOperations(seed, features, history, count);
    }
    void Started() override {
        QuorTest::LayOutKernelFolder(tree.system());
        StartKernel();
    }
    void BeforeDamage() override {
        StopKernel();
        ReleaseModelFixture::BeforeDamage();
    }
    void AfterDamage() override {
        Quor::User::ManagedFileHelper::Release();
        StartKernel();
    }

    // The kernel's log lines of the operation: its errors, every line with QUOR_MODEL_LOG.
    void OperationStarts() override {
        std::error_code none;
        m_LogStart = std::filesystem::file_size(LogPath(), none);
        if (none) m_LogStart = 0;
    }
    std::string ErrorLines() const override {
        std::ifstream in(LogPath());
        in.seekg(static_cast<std::streamoff>(m_LogStart));
        std::string line, lines;
        size_t count = 0;
        while (std::getline(in, line) && count < 40)
            if (std::getenv("QUOR_MODEL_LOG") || line.find("ERROR") != std::string::npos) {
                lines += line + "\n";
                ++count;
            }
        return lines;
    }
    std::string LogPath() const { return root + "/quor_orvane.log"; }
    // The running kernel's standard error from a sanitizer's report on (else its end), when it
    // wrote any.
    std::string KernelErrors() const {
        const std::string text = m_Kernel ? m_Kernel->Stderr() : "";
        const size_t report = text.find("WARNING: ThreadSanitizer");
        const size_t from = report != std::string::npos ? report : (text.size() > 8000 ? text.size() - 8000 : 0);
        return text.substr(from, 8000);
    }

    void StartKernel() {
        Quor::User::ManagedFileHelper::Release();  // the kernel writes the archives
        m_Kernel = std::make_unique<QuorTest::OrvaneRun>(tree.system() + "/Orvane.app/Contents/MacOS/Orvane",
                                                         tree.system(),
                                                         std::vector<std::string>{"-noupdate", "-tsr", "noop"});
        if (!OrvaneTest::WaitServing(*m_Kernel, m_Port)) ADD_FAILURE() << "no kernel serves:\n" << m_Kernel->Stderr();
    }
    // kill -9 of the kernel and of every program it started from the system folder (jpatch).
    void StopKernel() {
        if (!m_Kernel) return;
        ::kill(m_Kernel->pid(), SIGKILL);
        (void)m_Kernel->Wait(20);
        m_Kernel.reset();
        QuorTest::KillProcessesBelow(tree.system());
    }

    // Sends the request of `kind` for op with request id `id`.
    static bool Ask(QuorTest::KernelClient& client, Kind kind, const Operation& op, DWORD id) {
        return client.Request([&](IAppToOrvane& k) {
            switch (kind) {
                case Kind::kInstallProject: k.InstallProjectReleaseRequest(0, id, op.name, op.version); break;
                case Kind::kUpdateProject: k.UpdateProjectRequest(0, id, op.name); break;
                case Kind::kInstallSolution:
                    k.InstallSolutionReleaseRequest(0, id, op.name, op.version, kConfiguration);
                    break;
                case Kind::kUpdateSolution: k.UpdateSolutionRequest(0, id, op.name, kConfiguration); break;
                case Kind::kUninstallProject: k.UninstallProjectReleaseRequest(0, id, op.name, op.version); break;
                case Kind::kUninstallSolution: k.UninstallSolutionReleaseRequest(0, id, op.name, op.version); break;
                case Kind::kRepair: k.RepairRequest(0, id, 0); break;
                case Kind::kValidateProject: k.ValidateProjectRequest(0, id, op.name); break;
                case Kind::kValidateSolution: k.ValidateSolutionRequest(0, id, op.name); break;
                case Kind::kCancel:
                case Kind::kKill: break;
            }
        });
    }
    // The answer's result; an HRESULT of its own when none came.
    static HRESULT Result(QuorTest::KernelClient& client) {
        const auto answer = client.Answer(600000);
        return answer ? answer->hr : static_cast<HRESULT>(0xDEADBEEFu);
    }
    // Runs op's operation to its end, its run time kept as the longest of its kind.
    HRESULT RunToEnd(const Operation& op) {
        QuorTest::KernelClient client(m_Port);
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = Ask(client, op.inner, op, ++m_LastId) ? Result(client) : static_cast<HRESULT>(0xDEADBEEFu);
        auto& longest = m_Longest[op.inner];
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
        return hr;
    }
    std::chrono::microseconds Moment(const Operation& op) {
        const auto found = m_Longest.find(op.inner);
        const auto longest = found == m_Longest.end() ? std::chrono::microseconds(300000) : found->second;
        return std::chrono::microseconds(longest.count() * op.killPercent / 100);
    }

    // An update asks for the newest release: the server lists the releases up to the one the
    // sequence wants it to reach. A solution's operations find every release of its projects
    // listed (a solution's update updates them to the releases it names).
    void PublishFor(const Operation& op) const {
        if (op.inner == Kind::kUpdateProject) Publish("projects/" + op.name, op.version);
        if (!op.Solution()) return;
        if (op.inner == Kind::kUpdateSolution) Publish("solutions/" + op.name, op.version);
        for (const std::string& product : Touched(op))
            if (product.starts_with("projects/")) Publish(product, kNewest);
    }

    std::string Run(const Operation& op, Counts& counts) override {
        PublishFor(op);
        const Releases before = CompleteReleases();
        if (op.inner == Kind::kUninstallProject && ListedByCompleteSolution(before, op.name, op.version))
            ++counts.refused;
        if (op.kind == Kind::kCancel || op.kind == Kind::kKill) {
            QuorTest::KernelClient client(m_Port);
            const DWORD id = ++m_LastId;
            if (!Ask(client, op.inner, op, id)) return "the request could not be sent\n";
            std::this_thread::sleep_for(Moment(op));  // the moment, not an order
            if (op.kind == Kind::kCancel) {
                ++counts.cancels;
                if (!client.Send(QuorTest::RawRequest(12, id, Quor::OrvaneProtocol::PACKET_TYPE_CANCEL)))
                    return "the cancel could not be sent\n";
                const HRESULT hr = Result(client);
                if (hr == static_cast<HRESULT>(0xDEADBEEFu))
                    return "the cancelled request got no answer; the kernel's error output:\n" + KernelErrors();
                // A damage that a cancelled check did not reach yet may stand under "S_OK"; plain
                // copies that a cancelled flush did not store yet wait for the next run (checked
                // after it).
                if (!op.damage) {
                    const std::string broken = Violations();
                    if (!broken.empty()) return "after the cancelled run:\n" + broken;
                } else if (m_Features & kRepairStops) {  // the damaged copies judged as the damage left them
                    const std::string broken = Violations(false, m_Damaged);
                    if (!broken.empty()) return "after the cancelled run:\n" + broken;
                }
            } else {
                ++counts.kills;
                StopKernel();
                if (const std::string bare = BareSolutions(); !bare.empty())
                    return "after the kill:\n" + bare;
                const bool check = op.inner == Kind::kRepair || op.inner == Kind::kValidateProject ||
                                   op.inner == Kind::kValidateSolution;
                if ((m_Features & kRepairStops) && check)  // archives aside: a commit may wait
                    if (const std::string broken = Violations(true, m_Damaged); !broken.empty())
                        return "after the kill:\n" + broken;
                StartKernel();
            }
            if (!op.rerun) return "";  // the next operation goes on from here
            const Releases again = CompleteReleases();
            const HRESULT hr = RunToEnd(op);
            const std::string broken = CheckResult(op.inner, op, hr, op.kind == Kind::kKill ? before : again);
            return broken.empty() ? "" : "the run after the " + KindText(op.kind) + " " + broken + KernelErrors();
        }
        const std::string broken = CheckResult(op.kind, op, RunToEnd(op), before);
        return broken.empty() ? "" : broken + KernelErrors();
    }

    uintmax_t m_LogStart = 0;
    uint16_t m_Port = 0;
    DWORD m_LastId = 0;
    std::unique_ptr<QuorTest::OrvaneRun> m_Kernel;
    std::map<Kind, std::chrono::microseconds> m_Longest;
};

// The default run: one fixed seed and a short sequence (replayable with the environment above).
TEST_F(KernelModelTest, FixedSeed) { PlayOneSeed(21, QUOR_MODEL_KERNEL_SHORT_OPS); }

// The long run: histories of consecutive seeds, each in a child process of this program.
TEST_F(KernelModelTest, LongRun) { LongRun("KernelModelTest.FixedSeed", QUOR_MODEL_KERNEL_DEFAULT_OPS); }

}  // namespace
}  // namespace InstallE2E
