/*
 * Commands on the main window and the application: show, hide, title, minimise, restore, close,
 * quit and attention requests. Most window changes are skipped when no main window exists.
 * Quitting and closing only clear the shell's running flag and leave ending the loop to the code
 * that tests it.
 */
#include "shell/WindowCommands.h"

#include "shell/ShellApplication.h"
#include "shell/ShellState.h"

namespace Quor::Shell {

void ShowMainWindow() {
    App().SetActivationPolicy(ACTIVATION_POLICY_REGULAR);
    if (Platform::Window* window = GetMainWindow()) {
        SetMainWindowVisible(true);
        // Full screen gets the shielding level back, which hiding lowered to normal.
        if (!Shell().flags.windowed) window->level = Platform::WINDOW_LEVEL_SHIELDING;
    }
    App().ActivateIgnoringOtherApps();
}

void HideMainWindow() {
    App().SetActivationPolicy(ACTIVATION_POLICY_PROHIBITED);
    SetMainWindowVisible(false);
}

void SetMainWindowTitle(const char* title) {
    if (Platform::Window* window = GetMainWindow()) window->title = title ? title : "";
}

void MinimizeMainWindow() {
    if (Platform::Window* window = GetMainWindow()) window->miniaturized = true;
}

void RestoreMainWindow() {
    if (Platform::Window* window = GetMainWindow()) window->miniaturized = false;
}

void RequestQuit() { Shell().running = false; }

void CloseMainWindow() {
    // A window released on close must not stay reachable through the shell state.
    if (GetMainWindow()) {
        SetMainWindowVisible(false);
        // The shell state owns the window, so the reset destroys it.
        Shell().mainWindow.reset();
    }
    Shell().running = false;
}

// Asks for informational attention, which the application only counts.
void RequestUserAttention() { App().RequestUserAttention(INFORMATIONAL_REQUEST); }

}  // namespace Quor::Shell
