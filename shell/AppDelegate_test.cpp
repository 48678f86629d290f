/*
 * Exercises the delegate's launch path against a throw-away folder tree with a scripted launcher,
 * the whole ShellMain entry with a game main that calls back into the platform services, and quit
 * handling through ApplicationShouldTerminate and raised signals. The game mains write what they
 * saw into file-level globals, which the tests then compare. All tests share the process-wide
 * Shell() and App() state and the vorn_launched environment variable, so each test sets or clears
 * the variable before the delegate reads it.
 */
#include "shell/AppDelegate.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "tests/kit/AppBundle.h"
#include "tests/kit/TempDir.h"
#include "platform/AnswerPolicy.h"
#include "platform/FakeDisplays.h"
#include "platform/ShellServices.h"
#include "shell/ShellApplication.h"
#include "shell/EventPump.h"
#include "shell/QuitRequests.h"
#include "shell/ShellMain.h"
#include "shell/ShellState.h"
#include "shell/WindowCommands.h"

namespace Quor::Shell {
namespace {

using namespace Platform;

std::vector<std::string> g_Arguments;
bool g_WindowShownDuringRun = false;
Rect g_WindowFrame;

// Records the arguments, whether the main window was shown, and its frame at the moment the game
// runs; the answer 255 means argv ended with a null entry, and 1 means it did not.
int RecordingGameMain(int argc, const char** argv) {
    g_Arguments.assign(argv, argv + argc);
    g_WindowShownDuringRun = Shell().mainWindowShown;
    if (GetMainWindow()) g_WindowFrame = GetMainWindow()->frame;
    return argv[argc] == nullptr ? 255 : 1;
}

// Resolves symbolic links so the path compares equal to the launcher's pwd -P output; when
// realpath fails, the input comes back unchanged.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// {tmp}/x/y/Orvane.app/Contents/MacOS/Orvane beside {tmp}/x/Play Kindrel.app, whose launcher
// writes its working folder, argument count and "vorn_launched" to {tmp}/launched.
struct KernelBesideLauncher {
    QuorTest::TempDir tmp;
    std::string kernel = tmp / "x/y/Orvane.app/Contents/MacOS/Orvane";
    std::string record = tmp / "launched";
    KernelBesideLauncher() {
        QuorTest::MakeDirs(tmp / "x/y/Orvane.app/Contents/MacOS");
        // The script writes to a .tmp file and then renames it, so WaitForFile never sees a
        // half-written record.
        QuorTest::WriteScript(tmp / "x/Play Kindrel.app/Contents/MacOS/OrvaneLauncher",
                              "echo \"$(pwd -P) $# $vorn_launched\" > '" + record + ".tmp' && mv '" + record +
                                  ".tmp' '" + record + "'\n");
    }
};

TEST(AppDelegate, NotStartedByTheLauncherStartsItAndQuitsWithoutRunning) {
    KernelBesideLauncher tree;
    // With the variable absent, the delegate must go through the launcher instead of running the
    // game.
    unsetenv("vorn_launched");
    AppDelegate delegate(RecordingGameMain, nullptr);
    delegate.SetExecutablePath(tree.kernel);
    const char* argv[] = {"Orvane", "updateandrun", nullptr};
    delegate.SetArguments(2, argv);
    delegate.ApplicationDidFinishLaunching();
    EXPECT_FALSE(delegate.GameMainRan());
    // Result stays 0 because the game main never ran.
    EXPECT_EQ(delegate.Result(), 0);
    ASSERT_TRUE(QuorTest::WaitForFile(tree.record));
    // The launcher ran with {tmp}/x as its working folder, with no arguments, and with
    // vorn_launched set to true.
    EXPECT_EQ(QuorTest::ReadFile(tree.record), RealPath(tree.tmp / "x") + " 0 true\n");
}

TEST(AppDelegate, StartedByTheLauncherRunsInsideTheOnePixelWindow) {
    KernelBesideLauncher tree;
    FakeDisplays displays;
    FakeDisplays::Display main;
    main.id = 1;
    // With this frame, the one-pixel window lands at x = 1920 * 0.5 = 960 and y = (40 + 1000) *
    // 0.5 = 520.
    main.screen = {{0, 40, 1920, 1000}, 1};
    displays.displays = {main};
    displays.mainId = 1;
    SetDisplaysForTests(&displays);
    setenv("vorn_launched", "", 1);  // present, even empty
    AppDelegate delegate(RecordingGameMain, nullptr);
    delegate.SetExecutablePath(tree.kernel);
    const char* argv[] = {"Orvane", "updateandrun", "kiv_launcher", nullptr};
    delegate.SetArguments(3, argv);
    delegate.ApplicationDidFinishLaunching();
    // The fake is removed right after launch and before the checks, so later tests do not see this
    // display.
    SetDisplaysForTests(nullptr);
    EXPECT_TRUE(delegate.GameMainRan());
    // 255 shows that the game main saw argv terminated by a null entry.
    EXPECT_EQ(delegate.Result(), 255);
    EXPECT_EQ(g_Arguments, (std::vector<std::string>{"Orvane", "updateandrun", "kiv_launcher"}));
    EXPECT_TRUE(g_WindowShownDuringRun);
    EXPECT_EQ(g_WindowFrame.x, 960);
    EXPECT_EQ(g_WindowFrame.y, 520);
    EXPECT_EQ(g_WindowFrame.width, 1);
    EXPECT_EQ(g_WindowFrame.height, 1);
    EXPECT_FALSE(Shell().mainWindowShown);  // closed at the end
    // No record file exists, so the launcher was not started while the variable was present.
    EXPECT_FALSE(QuorTest::Exists(tree.record));
}

unsigned g_Answer = 0;
bool g_HiddenByKernel = false;

int KernelLikeGameMain(int, const char**) {
    HideMainWindow();  // the kernel's calls, through the platform services
    // After HideMainWindow the window must be hidden and the activation policy prohibited.
    g_HiddenByKernel = !Shell().mainWindowShown && App().ActivationPolicy() == ACTIVATION_POLICY_PROHIBITED;
    // Answered by the first entry of the scripted answers that the test sets.
    g_Answer = Platform::MessageBox("Stop the other kernels?", "", MB_STYLE_OK_CANCEL);
    return 255;
}

TEST(ShellMain, ExitsWithTheResultOfTheRunAndServesTheKernelsCalls) {
    setenv("vorn_launched", "true", 1);
    SetScriptedAnswers({1});
    char name[] = "Orvane";
    char* argv[] = {name, nullptr};
    // ShellMain returns the game main's own result, 255.
    EXPECT_EQ(ShellMain(1, argv, KernelLikeGameMain, nullptr), 255);
    EXPECT_TRUE(g_HiddenByKernel);
    EXPECT_EQ(g_Answer, 1u);
}

bool HandlesQuit() { return true; }

TEST(QuitRequest, ClearsTheRunningFlagAndEndsTheProcessOnlyWhileTheWindowIsHidden) {
    AppDelegate delegate(nullptr, nullptr);
    Shell().mainWindow = std::make_unique<Window>();
    SetMainWindowVisible(true);
    // With the window shown, the request is cancelled but still clears the running flag.
    EXPECT_EQ(delegate.ApplicationShouldTerminate(), TERMINATE_CANCEL);
    EXPECT_FALSE(Shell().running);
    // The first pump after the flag clears reports the quit with 0, and later pumps answer 1
    // again.
    EXPECT_EQ(PumpEvents(nullptr), 0);
    EXPECT_EQ(PumpEvents(nullptr), 1);
    HideMainWindow();
    EXPECT_EQ(delegate.ApplicationShouldTerminate(), TERMINATE_NOW);

    // Resets the shared state so the second delegate starts with the window hidden and the running
    // flag set.
    Shell() = ShellState{};
    AppDelegate handling(nullptr, HandlesQuit);
    // The handler answers true, so the flag is left alone, and the hidden window still lets the
    // process end now.
    EXPECT_EQ(handling.ApplicationShouldTerminate(), TERMINATE_NOW);
    EXPECT_TRUE(Shell().running);
}

TEST(QuitRequest, SigtermWhileShownOnlyClearsTheRunningFlag) {
    AppDelegate delegate(nullptr, nullptr);
    App().SetDelegate(&delegate);
    Shell().mainWindow = std::make_unique<Window>();
    SetMainWindowVisible(true);
    StartQuitRequestWatch();
    // The loop below waits for the watch to clear the running flag before pumping.
    raise(SIGINT);
    while (Shell().running) std::this_thread::yield();
    // As with a direct request, the quit is reported once and the window stays, so the process
    // keeps running.
    EXPECT_EQ(PumpEvents(nullptr), 0);
    EXPECT_EQ(PumpEvents(nullptr), 1);
    // Uninstalled before the local delegate goes out of scope.
    App().SetDelegate(nullptr);
}

TEST(QuitRequest, SigtermWhileHiddenEndsTheProcessAtOnce) {
    // The threadsafe style re-executes the test binary for the death test, so the child starts
    // fresh instead of forking this threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child the window is hidden, so the signal itself must end the process. pause keeps
    // the child waiting until then, and the delegate is static so its address outlives the block.
    EXPECT_EXIT(
        {
            static AppDelegate delegate(nullptr, nullptr);
            App().SetDelegate(&delegate);
            Shell().mainWindow = std::make_unique<Window>();
            HideMainWindow();
            StartQuitRequestWatch();
            raise(SIGTERM);
            for (;;) pause();
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace Quor::Shell
