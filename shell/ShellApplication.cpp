/*
 * Implements the shell's application object: a mutex-guarded queue of input events, routing of
 * events to the main window's responder, and hide, unhide and activate state changes reported to
 * the delegate. SendEvent chooses between the raw key callback, a direct send of Command key-ups,
 * and BaseSendEvent, which drops Command key-ups and passes the rest to the key-window dispatch.
 * Hide and Unhide do nothing when the application is already in the requested state. The delegate
 * hears of each change before the hidden flag changes.
 */
#include "shell/ShellApplication.h"

#include "shell/AppDelegate.h"
#include "shell/ShellState.h"

namespace Quor::Shell {

using namespace Platform;

namespace {

bool IsKeyEvent(unsigned type) {
    return type == EVENT_KEY_DOWN || type == EVENT_KEY_UP || type == EVENT_FLAGS_CHANGED;
}

bool IsMouseEvent(unsigned type) {
    switch (type) {
        case EVENT_LEFT_DOWN:
        case EVENT_LEFT_UP:
        case EVENT_RIGHT_DOWN:
        case EVENT_RIGHT_UP:
        case EVENT_MOUSE_MOVED:
        case EVENT_LEFT_DRAGGED:
        case EVENT_RIGHT_DRAGGED:
        case EVENT_SCROLL_WHEEL:
        case EVENT_OTHER_DOWN:
        case EVENT_OTHER_UP:
        case EVENT_OTHER_DRAGGED: return true;
        default: return false;
    }
}

// The key window's own dispatch: its first responder gets the event.
void SendToKeyWindow(const InputEvent& event) {
    // Without a main window, the event is dropped.
    if (!GetMainWindow()) return;
    switch (event.type) {
        case EVENT_KEY_DOWN: EventResponder::KeyDown(event); break;
        case EVENT_KEY_UP: EventResponder::KeyUp(event); break;
        case EVENT_FLAGS_CHANGED: EventResponder::FlagsChanged(event); break;
        // Event types that are neither key nor mouse events are ignored.
        default:
            if (IsMouseEvent(event.type)) EventResponder::MouseEvent(event);
    }
}

}  // namespace

Application& App() {
    // A function-local static, built on the first call.
    static Application application;
    return application;
}

void Application::PostEvent(const InputEvent& event) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    m_Events.Post(event);
}

bool Application::NextEvent(InputEvent& event) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    return m_Events.Next(event);
}

size_t Application::QueuedEvents() const {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    return m_Events.Size();
}

void Application::SendEvent(const InputEvent& event) {
    // With the raw keyboard, every key-down, key-up and flags-changed event goes to the callback
    // and never reaches the window.
    if (Shell().rawKeyboard && IsKeyEvent(event.type)) {
        ForwardKeyEventToCallback(event);
        return;
    }
    // BaseSendEvent would drop these, so they go straight to the key window.
    if (!Shell().rawKeyboard && event.type == EVENT_KEY_UP && (event.modifierFlags & MODIFIER_COMMAND)) {
        SendToKeyWindow(event);
        return;
    }
    BaseSendEvent(event);
}

void Application::BaseSendEvent(const InputEvent& event) {
    if (event.type == EVENT_KEY_UP && (event.modifierFlags & MODIFIER_COMMAND)) return;
    SendToKeyWindow(event);
}

void Application::Hide() {
    if (m_Hidden) return;
    if (AppDelegate* delegate = Delegate()) delegate->ApplicationWillHide();
    m_Hidden = true;
    Shell().mainWindowShown = false;
    // exchange returns the previous state, so resign-active is reported only when the application
    // was active.
    if (m_Active.exchange(false))
        if (AppDelegate* delegate = Delegate()) delegate->ApplicationDidResignActive();
}

void Application::Unhide() {
    if (!m_Hidden) return;
    if (AppDelegate* delegate = Delegate()) delegate->ApplicationWillUnhide();
    m_Hidden = false;
    Window* window = GetMainWindow();
    // Counts as shown only when a window exists and is visible.
    Shell().mainWindowShown = window && window->visible;
}

void Application::ActivateIgnoringOtherApps() {
    // Unhiding first means the delegate hears will-unhide before did-become-active.
    if (m_Hidden) Unhide();
    if (!m_Active.exchange(true))
        if (AppDelegate* delegate = Delegate()) delegate->ApplicationDidBecomeActive();
}

// The kind is ignored; only the number of requests is kept.
void Application::RequestUserAttention(int) { ++m_AttentionRequests; }

}  // namespace Quor::Shell
