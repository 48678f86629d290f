/*
 * Shows a progress bar on the dock tile between a begin call and an end call, keeping the value
 * and the tile window in one process-wide state behind a single mutex. Begin saves the current
 * activation policy and switches to regular, and end restores the saved policy. A second begin
 * while the bar is shown does nothing, and so do end or set while no bar is shown. Each value is
 * also passed to a HeadlessShell bar.
 */
#include "shell/DockTile.h"

#include <memory>

#include "platform/AnnotatedMutex.h"
#include "platform/HeadlessShell.h"
#include "platform/WindowModel.h"
#include "shell/ShellApplication.h"

namespace Quor::Shell {

namespace {

struct DockTileState {
    Quor::Platform::AnnotatedMutex mutex;
    std::unique_ptr<Platform::Window> window GUARDED_BY(mutex);  // the tile's window; null while no bar is shown
    double value GUARDED_BY(mutex) = 0;
    int savedPolicy GUARDED_BY(mutex) = ACTIVATION_POLICY_REGULAR;
    Platform::HeadlessShell bar GUARDED_BY(mutex);  // draws on standard error
};

DockTileState& Tile() {
    static DockTileState state;
    return state;
}

// The caller must hold the mutex, so the stored value and the bar change together.
void SetLocked(DockTileState& tile, float fraction) REQUIRES(tile.mutex) {
    tile.value = fraction;
    tile.bar.DockTileProgressSet(fraction);
}

}  // namespace

void DockTileProgressBegin() {
    DockTileState& tile = Tile();
    Quor::Platform::AnnotatedLockGuard lock(tile.mutex);
    // Returning here keeps the first saved policy, so end restores the policy from before the
    // first begin.
    if (tile.window) return;
    tile.savedPolicy = App().ActivationPolicy();
    App().SetActivationPolicy(ACTIVATION_POLICY_REGULAR);
    tile.window = std::make_unique<Platform::Window>();
    tile.window->frame = {0, 0, DOCK_TILE_WIDTH, DOCK_TILE_BAR_HEIGHT};
    tile.window->visible = true;
    tile.bar.DockTileProgressBegin();
    // A new bar always starts at zero.
    SetLocked(tile, 0.0f);
}

void DockTileProgressSet(float fraction) {
    DockTileState& tile = Tile();
    Quor::Platform::AnnotatedLockGuard lock(tile.mutex);
    if (tile.window) SetLocked(tile, fraction);
}

void DockTileProgressEnd() {
    DockTileState& tile = Tile();
    Quor::Platform::AnnotatedLockGuard lock(tile.mutex);
    if (!tile.window) return;
    App().SetActivationPolicy(tile.savedPolicy);
    // Dropping the window is what marks the bar as no longer shown for the other functions.
    tile.window.reset();
    tile.value = 0;
    tile.bar.DockTileProgressEnd();
}

bool IsDockTileProgressShown() {
    DockTileState& tile = Tile();
    Quor::Platform::AnnotatedLockGuard lock(tile.mutex);
    return tile.window != nullptr;
}

double DockTileProgressValue() {
    DockTileState& tile = Tile();
    Quor::Platform::AnnotatedLockGuard lock(tile.mutex);
    return tile.value;
}

}  // namespace Quor::Shell
