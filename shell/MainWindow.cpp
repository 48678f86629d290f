/*
 * Sets up the existing main window either as a full-screen surface that captures its display or as
 * a windowed one, and reacts to the application being hidden or shown again. ConfigureMainWindow
 * stores the flags and the chosen screen in the shell state, sets the window's style, level and
 * mouse handling, and then turns a centre point measured from the screen's top-left corner into
 * the window system's bottom-up frame. ApplicationWillHide drops the window level and releases
 * every captured display. ApplicationWillUnhide acts only on a borderless window that hides on
 * deactivation, as full-screen mode and a borderless topmost window leave it; it restores a
 * display mode of the window's size before capturing the display again.
 */
#include "shell/MainWindow.h"

#include "common/Log.h"
#include "platform/Displays.h"
#include "shell/ShellDisplays.h"

namespace Quor::Shell {

bool ConfigureMainWindow(const char* title, uint32_t displayIndex, int centreX, int centreY, int width, int height,
                         WindowFlags flags) {
    QUOR_LOG(Log::VERBOSE, "%s, %u, %d, %d, %d, %d", title ? title : "(null)", displayIndex, centreX, centreY, width,
             height);
    Platform::Window* window = GetMainWindow();
    if (!window) {
        QUOR_LOG(Log::ERROR, "There is no main window");
        return false;
    }
    Shell().flags = flags;
    Platform::IDisplays& displays = Platform::Displays();
    const uint32_t displayId = GetDisplayId(displayIndex);
    // Full screen is borderless at the shielding level over a captured display, and hides when the
    // application deactivates.
    if (!flags.windowed) {
        window->styleMask = Platform::WINDOW_STYLE_BORDERLESS;
        window->hidesOnDeactivate = true;
        displays.Capture(displayId);
        window->level = Platform::WINDOW_LEVEL_SHIELDING;
    } else {
        window->styleMask = flags.titled ? Platform::WINDOW_STYLE_TITLED : Platform::WINDOW_STYLE_BORDERLESS;
        // Topmost is honoured only for untitled windows; a titled window stays at the normal
        // level.
        const bool topmost = !flags.titled && flags.topmost;
        window->level = topmost ? Platform::WINDOW_LEVEL_SCREEN_SAVER : Platform::WINDOW_LEVEL_NORMAL;
        window->hidesOnDeactivate = topmost;
        // Releases any capture left by an earlier full-screen configuration.
        displays.ReleaseAll();
    }
    window->ignoresMouseEvents = false;
    window->acceptsMouseMovedEvents = true;

    // This is the fallback when no screen has the chosen display id. For example, index 7 in a
    // two-display table makes GetDisplayId answer 0, so the main screen is kept.
    Platform::Screen screen = displays.MainScreen();
    for (const Platform::Screen& s : displays.Screens()) {
        if (s.displayId == displayId) {
            screen = s;
            break;
        }
    }
    Shell().screen = screen;

    Platform::Rect content;
    // Worked example: a screen at x 1920, y 0, height 1080, with centre (960, 540) and size 640 x
    // 480, gives x = 960 + 1920 - 320 = 2560 and y = 1080 - (240 + 540 + 0) = 300, the content's
    // bottom edge counted from the screen's bottom.
    content.x = static_cast<int>(centreX + screen.frame.x - width * 0.5);
    content.y = static_cast<int>(screen.frame.height - (height * 0.5 + centreY + screen.frame.y));
    content.width = width;
    content.height = height;
    window->frame = window->FrameRectForContentRect(content);
    window->opaque = !flags.transparent;
    // The dock and menu bar are hidden only when the content exactly matches the screen's size.
    window->presentationOptions =
        content.width == screen.frame.width && content.height == screen.frame.height
            ? Platform::PRESENTATION_HIDE_DOCK_AND_MENU_BAR
            : 0;
    // A null title leaves the current title unchanged.
    if (title) window->title = title;
    return true;
}

bool CreateMainWindow(const char* title, uint32_t displayIndex, int centreX, int centreY, int width, int height,
                      WindowFlags flags) {
    // Without a window, this step is skipped and ConfigureMainWindow answers false.
    if (Platform::Window* window = GetMainWindow()) window->swapInterval = 0;
    return ConfigureMainWindow(title, displayIndex, centreX, centreY, width, height, flags);
}

void ApplicationWillUnhide() {
    Platform::Window* window = GetMainWindow();
    if (!window || window->styleMask != Platform::WINDOW_STYLE_BORDERLESS || !window->hidesOnDeactivate) return;
    const uint32_t main = GetMainDisplayIndex();
    // Uses the window's frame size at 32 bits. If no exact mode exists, the switch fails, but the
    // display is still captured and the window shown.
    SetDisplayMode(main, static_cast<uint32_t>(window->frame.width), static_cast<uint32_t>(window->frame.height), 32);
    Platform::Displays().Capture(GetDisplayId(main));
    SetMainWindowVisible(true);
}

void ApplicationWillHide() {
    if (Platform::Window* window = GetMainWindow()) window->level = Platform::WINDOW_LEVEL_NORMAL;
    Platform::Displays().ReleaseAll();
}

}  // namespace Quor::Shell
