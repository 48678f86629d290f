// What another user of the machine plants for a kernel: links and a FIFO at the log's names in a
// {root} that others may write, and whatever stands at the instance semaphore's name. The kernel
// follows no link, waits for no FIFO, warns of the exposed folder, and serves its own user every
// time, whoever holds the semaphore's name.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/Semaphore.h"
#include "foundation/SharedMutex.h"
#include "kernel/KernelThread.h"
#include "kernel/UserCommands.h"
#include "tests/kit/OtherUserChild.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kExposedWarning = "can be changed by other users of this machine";

// The line a resident kernel's own command runner logs once its request was answered: a stop sent
// before it would fail the command and with it the run.
std::string CommandSucceeded() {
    return std::string(Quor::Orvane::kUserCommandTag) + ": Succeeded\n";
}

class OtherUserPlantsTest : public OrvaneTest {
protected:
    void SetUp() override {
        OrvaneTest::SetUp();
        if (!QuorTest::RunsAsRoot()) GTEST_SKIP() << "needs root: the kernel runs as root and the test plays user nobody";
    }
    // {root}'s base passable by everyone.
    void OpenBase() const {
        fs::permissions(root->base(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }
    // Polls the kernel's log for text (a minute at most, while the run lasts).
    bool WaitLogged(QuorTest::OrvaneRun& run, const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (Has(Log(), text)) return true;
            if (!run.Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // {root} writable by everyone, as a careless installation leaves it.
    void ExposeRoot() const {
        OpenBase();
        fs::permissions(root->root(), fs::perms::all);
    }
};

TEST_F(OtherUserPlantsTest, TheLogFollowsNoLinkAndWaitsForNoFifoAnotherUserPlanted) {
    ServeNothing();
    const std::string log = root->root() + "/quor_orvane.log";
    const std::string secondary = log + ".secondary";
    const std::string victim = outside / "victim";
    const std::string secondVictim = outside / "second-victim";
    const struct {
        const char* what;
        bool linkAtLog, linkAtSecondary, fifoAtLog;
    } plants[] = {
        {"a link at the log", true, false, false},
        {"links at the log and at its .secondary", true, true, false},
        {"a FIFO at the log", false, false, true},
    };
    for (const auto& plant : plants) {
        std::error_code ignored;
        for (const std::string& path : {log, secondary, victim, secondVictim}) fs::remove(path, ignored);
        ExposeRoot();
        QuorTest::OtherUserChild nobody([&](int report) {
            bool done = true;
            if (plant.linkAtLog) done = done && ::symlink(victim.c_str(), log.c_str()) == 0;
            if (plant.linkAtSecondary) done = done && ::symlink(secondVictim.c_str(), secondary.c_str()) == 0;
            if (plant.fifoAtLog) done = done && ::mkfifo(log.c_str(), 0666) == 0;
            if (done) (void)!::write(report, "planted", 7);
            ::close(report);
        });
        ASSERT_EQ("planted", nobody.Await()) << plant.what;

        QuorTest::OrvaneRun run(*root, {"-noupdate", "help"});
        ASSERT_TRUE(run.started()) << plant.what;
        EXPECT_EQ(0, run.Wait(60)) << plant.what << "\n" << run.Stderr();
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << plant.what << ": the log followed the link";
        EXPECT_FALSE(fs::exists(fs::symlink_status(secondVictim))) << plant.what << ": the log followed the link";
        std::string lines = run.Stdout();
        if (fs::is_regular_file(fs::symlink_status(secondary))) lines += QuorTest::ReadFile(secondary);
        EXPECT_TRUE(Has(lines, kExposedWarning)) << plant.what << "\n" << lines;
        EXPECT_TRUE(Has(lines, "Quor content kernel Orvane")) << plant.what << "\n" << lines;
    }
}

// Whatever another user keeps at the instance semaphore's name (a folder, a file, a link, or a
// semaphore that its processes re-make as fast as they can, with root's kernel removing it), every
// start of root's kernel serves, and its own command runner and "stopkernel" reach it.
TEST_F(OtherUserPlantsTest, EveryStartServesWhateverAnotherUserKeepsAtTheSemaphoresName) {
    ServeNothing();
    const std::string name = "/" + Vorn::InstanceName(Quor::Orvane::KernelThread::kInstanceMutexName);
    const std::string path = "/dev/shm/sem." + name.substr(1);
    const std::string stop = outside / "stop-planting";
    const std::string victim = outside / "victim";
    fs::permissions(outside.path(), fs::perms::all);
    enum class Plant { kFolder, kFile, kLink, kSemaphore };
    const struct {
        const char* what;
        Plant plant;
        int makers;  // processes re-making the semaphore
    } squats[] = {
        {"a folder", Plant::kFolder, 0},
        {"a file", Plant::kFile, 0},
        {"a link", Plant::kLink, 0},
        {"a semaphore one process keeps re-making", Plant::kSemaphore, 1},
        {"a semaphore 8 processes keep re-making", Plant::kSemaphore, 8},
    };
    constexpr int kStarts = 5;
    for (const auto& squat : squats) {
        std::error_code ignored;
        fs::remove(stop, ignored);
        // Removes the plant once its makers have ended (declared first, so it goes last).
        struct RemovePlant {
            std::string path;
            ~RemovePlant() {
                std::error_code ignoredToo;
                fs::remove(path, ignoredToo);
            }
        } removePlant{path};
        QuorTest::OtherUserChild nobody([&](int report) {
            auto remake = [&] {
                sem_t* made = sem_open(name.c_str(), O_CREAT, 0666, 1u);
                if (made != SEM_FAILED) sem_close(made);
                return made != SEM_FAILED;
            };
            bool planted = false;
            switch (squat.plant) {
                case Plant::kFolder: planted = ::mkdir(path.c_str(), 0755) == 0; break;
                case Plant::kFile: {
                    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                    planted = fd >= 0 && ::write(fd, "squat", 5) == 5;
                    if (fd >= 0) ::close(fd);
                    break;
                }
                case Plant::kLink: planted = ::symlink(victim.c_str(), path.c_str()) == 0; break;
                case Plant::kSemaphore: planted = remake(); break;
            }
            std::vector<pid_t> makers;
            for (int i = 0; planted && i < squat.makers; ++i) {
                const pid_t maker = ::fork();
                if (maker == 0) {
                    ::close(report);
                    // A semaphore of its own, linked to the name whenever the name is free: one
                    // call, as fast as the name can come back.
                    const std::string own = name + "_maker" + std::to_string(i);
                    sem_t* made = sem_open(own.c_str(), O_CREAT, 0666, 1u);
                    if (made != SEM_FAILED) sem_close(made);
                    const std::string ownPath = "/dev/shm/sem." + own.substr(1);
                    // Until the test ends the planting, or two minutes at most.
                    timespec now{}, until{};
                    ::clock_gettime(CLOCK_MONOTONIC, &until);
                    until.tv_sec += 120;
                    for (unsigned round = 0; made != SEM_FAILED; ++round) {
                        if (round % 256 == 0) {
                            ::clock_gettime(CLOCK_MONOTONIC, &now);
                            if (now.tv_sec > until.tv_sec || ::access(stop.c_str(), F_OK) == 0) break;
                        }
                        (void)::link(ownPath.c_str(), path.c_str());
                    }
                    sem_unlink(own.c_str());
                    _exit(0);
                }
                if (maker > 0) makers.push_back(maker);
            }
            if (planted) (void)!::write(report, "planted", 7);
            ::close(report);
            for (const pid_t maker : makers) ::waitpid(maker, nullptr, 0);
        });
        // Ends the planting on every way out, before the child is waited for.
        struct StopPlanting {
            std::string path;
            ~StopPlanting() { QuorTest::WriteFile(path, ""); }
        } stopPlanting{stop};
        ASSERT_EQ("planted", nobody.Await()) << squat.what;

        int served = 0;
        std::string failures;
        for (int start = 1; start <= kStarts; ++start) {
            QuorTest::OrvaneRun resident(*root, {"-noupdate", "-tsr", "EnumerateInstalledProjects"});
            if (!WaitAnswering(resident, port)) {
                failures += "start " + std::to_string(start) + " did not serve:\n" + resident.Stderr();
                continue;
            }
            ++served;
            EXPECT_TRUE(WaitLogged(resident, CommandSucceeded()))
                << squat.what << ", start " << start << ": its own command was not answered\n"
                << Log() << resident.Stderr();
            std::string errors;
            EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "stopkernel"}, {}, &errors))
                << squat.what << ", start " << start << "\n" << errors;
            EXPECT_EQ(0, resident.Wait()) << squat.what << ", start " << start << "\n" << resident.Stderr();
        }
        EXPECT_EQ(kStarts, served) << "starts served with " << squat.what << " at " << path << "\n" << failures;
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << squat.what << ": a link was followed";
    }
}

// A tree of nobody's for a kernel that nobody runs, while root's semaphore stands at the name,
// which nobody cannot replace.
class NobodysKernelTest : public OtherUserPlantsTest {
protected:
    void SetUp() override {
        OtherUserPlantsTest::SetUp();
        if (IsSkipped()) return;
        if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "needs " << kSetpriv << " to play user nobody";
        ServeNothing();
        planted = Vorn::SharedMutex::Create(Quor::Orvane::KernelThread::kInstanceMutexName);
        ASSERT_TRUE(planted && planted->IsValid());
        OpenBase();
        for (const auto& entry : fs::recursive_directory_iterator(root->root()))
            ASSERT_EQ(0, ::lchown(entry.path().c_str(), QuorTest::kNobodyUid, QuorTest::kNobodyGid)) << entry.path();
        ASSERT_EQ(0, ::chown(root->root().c_str(), QuorTest::kNobodyUid, QuorTest::kNobodyGid));
    }
    // The kernel run as nobody with "-noupdate" and arguments.
    std::unique_ptr<QuorTest::OrvaneRun> RunAsNobody(const std::vector<std::string>& arguments) const {
        std::vector<std::string> line = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", root->kernel(),
                                         "-noupdate"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return std::make_unique<QuorTest::OrvaneRun>(kSetpriv, root->system(), line);
    }

    std::shared_ptr<Vorn::SharedMutex> planted;
};

// Root's semaphore does not stop nobody's kernel: it serves, and nobody's own "stopkernel"
// reaches it.
TEST_F(NobodysKernelTest, ServesItsUserWhileAnotherUsersSemaphoreHoldsTheName) {
    auto resident = RunAsNobody({"-tsr", "EnumerateInstalledProjects"});
    ASSERT_TRUE(resident->started());
    ASSERT_TRUE(WaitAnswering(*resident, port)) << resident->Stderr() << "\n" << Log();
    EXPECT_TRUE(WaitLogged(*resident, CommandSucceeded())) << Log() << resident->Stderr();
    EXPECT_EQ(0, RunAsNobody({"stopkernel"})->Wait(60));
    EXPECT_EQ(0, resident->Wait(60)) << resident->Stderr() << "\n" << Log();
}

// Where the instance marker cannot be trusted ({root} open to everyone), only this user's
// semaphore can tell a second kernel that one runs: nobody's kernel cannot take root's, and asked
// to stay resident it ends with a failure instead of an exit of 0 that no server backs.
TEST_F(NobodysKernelTest, AResidentKernelThatCannotTakeItsSemaphoreEndsWithAFailure) {
    fs::permissions(root->root(), fs::perms::all);
    auto run = RunAsNobody({"-tsr", "noop"});
    ASSERT_TRUE(run->started());
    EXPECT_EQ(255, run->Wait(60)) << run->Stderr();
    EXPECT_TRUE(Has(Log(), "The instance marker cannot be used")) << Log();
    EXPECT_TRUE(Has(Log(), "is another user's and cannot be replaced")) << Log();
}

}  // namespace
}  // namespace OrvaneTest
