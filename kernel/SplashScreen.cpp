/*
 * Builds the splash window record from the size of the bundle's image and the main screen's frame,
 * and keeps at most one such window in SplashScreen. Every SplashScreen method takes m_Mutex, and
 * all the paths that close the window go through CloseLocked, which deletes it and clears the
 * pointer. StartWindow keeps a window that is already shown. CreateSplashWindow replaces it, and
 * DestroyWindow and the destructor close it.
 */
#include "kernel/SplashScreen.h"

#include "common/Log.h"
#include "foundation/CStd/CStdPaths.h"
#include "platform/Displays.h"
#include "platform/ImageSize.h"

namespace Quor::Orvane {

SplashWindow* CreateSplashScreenWindow() {
    char executable[1024], macos[1024], contents[1024];
    std::string image;
    // The image is looked for two parent paths up from the executable, with
    // "Resources/SplashScreen.png" appended directly. If any step fails, image stays empty.
    if (Vorn::std_get_module_fullpath(sizeof executable, executable) &&
        Vorn::std_parentpath(executable, macos, sizeof macos) && Vorn::std_parentpath(macos, contents, sizeof contents))
        image = std::string(contents) + "Resources/SplashScreen.png";
    return CreateSplashScreenWindow(image);
}

SplashWindow* CreateSplashScreenWindow(const std::string& imagePath) {
    uint32_t w = 0, h = 0;
    // An empty path or an unreadable PNG gives a 0 x 0 window, which is still created.
    if (imagePath.empty() || !Platform::PngImageSize(imagePath.c_str(), w, h)) w = h = 0;
    // Centred on the main screen's visible area; its x origin is not added.
    const Platform::Rect screen = Platform::Displays().MainScreen().frame;
    // Allocated with new; the pointer belongs to the caller until CloseSplashScreenWindow deletes
    // it.
    auto* window = new SplashWindow();
    // Example: a screen of width 1440, y 0 and height 900 with a 600 x 400 image gives x 420 and y
    // 250.
    window->frame = {screen.width * 0.5 - w * 0.5, (screen.y + screen.height) * 0.5 - h * 0.5, static_cast<double>(w),
                     static_cast<double>(h)};
    window->styleMask = Platform::WINDOW_STYLE_BORDERLESS;
    window->opaque = false;
    window->hidesOnDeactivate = false;
    window->ignoresMouseEvents = false;
    window->acceptsMouseMovedEvents = true;
    window->visible = true;
    return window;
}

bool CloseSplashScreenWindow(SplashWindow* window) {
    // A null window returns false; CloseLocked never passes null.
    if (!window) return false;
    delete window;
    return true;
}

SplashScreen::~SplashScreen() {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    // The destructor takes the same lock and logs under DestroyWindow's name, so a close failure
    // here reads as DestroyWindow.
    CloseLocked("void Quor::Orvane::SplashScreen::DestroyWindow()");
}

void SplashScreen::StartWindow() {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    // Does nothing when a window is already shown, so repeated calls never make a second window.
    if (m_Window) return;
    m_Window = CreateSplashScreenWindow();
    if (!m_Window) QUOR_LOG(Log::ERROR, "SplashScreen window creation failed");
}

HRESULT SplashScreen::CreateSplashWindow() {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    // Any shown window is closed first, so at most one exists. A null result from creation gives
    // E_FAIL.
    CloseLocked(__PRETTY_FUNCTION__);
    m_Window = CreateSplashScreenWindow();
    return m_Window ? S_OK : E_FAIL;
}

void SplashScreen::DestroyWindow() {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    CloseLocked(__PRETTY_FUNCTION__);
}

bool SplashScreen::IsShown() const {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    return m_Window != nullptr;
}

void SplashScreen::CloseLocked(const char* tag) {
    if (!m_Window) return;
    // A failed close logs the last error, but the pointer is cleared either way.
    if (!CloseSplashScreenWindow(m_Window)) Log::Internal::LogGetLastError(tag);
    m_Window = nullptr;
}

Platform::Rect SplashScreen::Frame() const {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    // The frame is copied under the lock, so the window cannot be closed while it is being read.
    return m_Window ? m_Window->frame : Platform::Rect{};
}

std::shared_ptr<SplashScreen>& GetSplashScreen() {
    // Made on the first call. The reference lets the kernel reset the pointer, which runs the
    // destructor and closes the window.
    static std::shared_ptr<SplashScreen> splash = std::make_shared<SplashScreen>();
    return splash;
}

}  // namespace Quor::Orvane
