/*
 * Runs the game inside a one-pixel borderless window once the application has finished launching,
 * unless the process was not started through the launcher; in that case it starts the launcher and
 * ends without running. The delegate copies the command-line arguments, rebuilds a null-terminated
 * argv from them for the game main, and keeps the game main's result. Quit requests clear the
 * shared running flag that PumpEvents reports, and the process may end at once only while the main
 * window is hidden. Activation changes, key-window changes and raw key and mouse events go to
 * optional callbacks in the shared Shell() state, each skipped when null.
 */
#include "shell/AppDelegate.h"

#include <cstdlib>
#include <memory>

#include "common/Log.h"
#include "platform/Displays.h"
#include "platform/ExecutablePath.h"
#include "shell/ShellApplication.h"
#include "shell/MainWindow.h"
#include "shell/Relaunch.h"
#include "shell/ShellState.h"

namespace Quor::Shell {

using namespace Platform;

namespace {

// An empty string when GetExecutablePath reports failure.
std::string RealExecutablePath() {
    char path[4096];
    return GetExecutablePath(path, sizeof path) ? path : "";
}

// The 1x1 borderless main window at the middle of the main screen's visible area (its x origin is
// not added), ordered in as key.
void MakeMainWindow() {
    const Rect visible = Displays().MainScreen().frame;
    auto window = std::make_unique<Window>();
    // x is half the width and y is half of y plus height, so a frame of {0, 40, 1920, 1000} gives
    // the point (960, 520).
    window->frame = {visible.width * 0.5, (visible.y + visible.height) * 0.5, 1.0, 1.0};
    window->styleMask = WINDOW_STYLE_BORDERLESS;
    window->opaque = false;
    window->hidesOnDeactivate = false;
    window->ignoresMouseEvents = false;
    window->acceptsMouseMovedEvents = true;
    Shell().mainWindow = std::move(window);
    SetMainWindowVisible(true);
}

}  // namespace

AppDelegate::AppDelegate(GameMainFunction gameMain, QuitRequestFunction gameHandlesQuit)
    : m_GameMain(gameMain), m_GameHandlesQuit(gameHandlesQuit), m_ExecutablePath(RealExecutablePath()) {}

void AppDelegate::SetArguments(int argc, const char* const* argv) {
    m_Arguments.clear();
    // Copying stops after argc entries or at the first null entry, and copies nothing when argv
    // itself is null, so a short or null argv gives fewer arguments.
    for (int i = 0; i < argc && argv && argv[i]; ++i) m_Arguments.emplace_back(argv[i]);
}

void AppDelegate::ApplicationDidFinishLaunching() {
    MakeMainWindow();
    std::vector<const char*> argv;
    // These pointers point into m_Arguments, so they stay valid only while m_Arguments is
    // unchanged, which holds for the whole call of the game main.
    for (const std::string& argument : m_Arguments) argv.push_back(argument.c_str());
    // The trailing null makes argv[argc] null, as it is for C main arguments.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(m_Arguments.size());

    bool run = true;
    // Only the presence of the variable matters: an empty value still counts as started by the
    // launcher.
    if (!getenv("vorn_launched")) {
        // A true answer means the launcher was started, so this process must not run the game, and
        // m_Result then keeps its earlier value.
        run = !RelaunchThroughLauncher(m_ExecutablePath.c_str(), LAUNCHER_BUNDLE, LAUNCHER_PROGRAM);
        if (!run) QUOR_LOG(Log::DEBUG, "Started through the launcher; this run ends");
    }
    if (run && m_GameMain) {
        m_GameMainRan = true;
        m_Result = m_GameMain(argc, argv.data());
    }
    // Reached on every path, whether or not the game ran.
    SetMainWindowVisible(false);
}

int AppDelegate::ApplicationShouldTerminate() {
    // A quit handler that answers true keeps the running flag set; without a handler, or when it
    // answers false, the flag clears and the next PumpEvents call reports the quit.
    if (!m_GameHandlesQuit || !m_GameHandlesQuit()) Shell().running = false;
    // While the window is shown, termination is cancelled so the game loop can end on its own;
    // once the window is hidden, the process may end now.
    return Shell().mainWindowShown ? TERMINATE_CANCEL : TERMINATE_NOW;
}

void AppDelegate::ApplicationWillUnhide() { Shell::ApplicationWillUnhide(); }
void AppDelegate::ApplicationWillHide() { Shell::ApplicationWillHide(); }

// The same focus callbacks serve application activation and key-window changes; a title-bar drag
// nulls them, so these calls do nothing during one.
void AppDelegate::ApplicationDidBecomeActive() {
    if (Shell().focusGained) Shell().focusGained();
}

void AppDelegate::ApplicationDidResignActive() {
    if (Shell().focusLost) Shell().focusLost();
}

void NSKIVWindowDelegate::WindowDidBecomeKey() {
    if (Shell().focusGained) Shell().focusGained();
}

void NSKIVWindowDelegate::WindowDidResignKey() {
    if (Shell().focusLost) Shell().focusLost();
}

void ForwardKeyEventToCallback(const InputEvent& event) {
    if (Shell().keyCallback) Shell().keyCallback(event);
}

// Key-down, key-up and modifier changes all reach the single key callback, and the event type
// tells them apart.
void EventResponder::KeyDown(const InputEvent& event) { ForwardKeyEventToCallback(event); }
void EventResponder::KeyUp(const InputEvent& event) { ForwardKeyEventToCallback(event); }
void EventResponder::FlagsChanged(const InputEvent& event) { ForwardKeyEventToCallback(event); }

void EventResponder::MouseEvent(const InputEvent& event) {
    if (Shell().mouseCallback) Shell().mouseCallback(event);
}

}  // namespace Quor::Shell
