/*
 * Drains the application's event queue on each call. It can turn every event into a message with
 * an x, y or key payload for a caller-supplied translator and an optional hook before the event is
 * dispatched. A left press above the client area starts a title-bar drag, which unclips the
 * cursor, zeroes its suppression interval and parks the focus callbacks in the file's state until
 * the left button is released. Some key presses are consumed here and are neither translated nor
 * dispatched. After a quit request, the first call answers 0 without touching the queue.
 */
#include "shell/EventPump.h"

#include "platform/Cursor.h"
#include "shell/ShellApplication.h"
#include "shell/Input.h"
#include "shell/ShellState.h"

namespace Quor::Shell {

using namespace Platform;

namespace {

struct PumpState {
    MessageTranslator hook = nullptr;
    bool dragging = false;
    bool clipWasOn = false;
    FocusCallback savedGained = nullptr;
    FocusCallback savedLost = nullptr;
};

PumpState& Pump() {
    static PumpState state;
    return state;
}

void StartTitleBarDrag() {
    PumpState& p = Pump();
    p.dragging = true;
    // Remembers whether the cursor was clipped, so the release restores the clip only if it was
    // on.
    p.clipWasOn = IsCursorClipped();
    UnclipCursor();
    Cursor().SetSuppressionInterval(0.0);
    p.savedGained = Shell().focusGained;
    p.savedLost = Shell().focusLost;
    // Nulled so focus changes during the drag do not reach the game; EndTitleBarDrag puts the
    // saved callbacks back.
    Shell().focusGained = nullptr;
    Shell().focusLost = nullptr;
}

void EndTitleBarDrag() {
    PumpState& p = Pump();
    p.dragging = false;
    if (p.clipWasOn) ClipCursorToWindow();
    Cursor().SetSuppressionInterval(0.25);
    Shell().focusGained = p.savedGained;
    Shell().focusLost = p.savedLost;
    // Reports focus once on release, since focus changes during the drag were not passed on.
    if (Shell().focusGained) Shell().focusGained();
}

unsigned ModifierMessage(const InputEvent& event) {
    uint32_t mask = 0;
    // Two key codes map to each modifier's mask, and any other code gives no message.
    switch (event.keyCode) {
        case 56:
        case 60: mask = MODIFIER_SHIFT; break;
        case 58:
        case 61: mask = MODIFIER_ALTERNATE; break;
        case 59:
        case 62: mask = MODIFIER_CONTROL; break;
        default: return MSG_NONE;
    }
    // The key counts as down when its mask bit is set in the new flags, and as up otherwise.
    return (event.modifierFlags & mask) ? MSG_KEY_DOWN : MSG_KEY_UP;
}

// The message of an event; false when the event is consumed here and must be neither translated
// nor dispatched.
bool Translate(const InputEvent& event, unsigned& message, unsigned long& wParam, long& lParam) {
    int height = 0, width = 0;
    GetMainWindowClientSize(width, height);
    const int x = static_cast<int>(event.locationX);
    // y is flipped to count from the top of the client area: with a client height of 100, a
    // locationY of 30.2 gives 69 after truncation, and a point above the client gives a negative
    // y.
    const int y = static_cast<int>(height - event.locationY);
    // Mouse messages carry x in wParam and y in lParam, and the key cases overwrite both.
    wParam = static_cast<unsigned long>(static_cast<long>(x));
    lParam = y;
    switch (event.type) {
        case EVENT_LEFT_DOWN:
            message = MSG_LEFT_DOWN;
            // A negative y means the press is above the client area, on the title bar.
            if (y < 0) StartTitleBarDrag();
            return true;
        case EVENT_LEFT_UP:
            message = MSG_LEFT_UP;
            if (Pump().dragging) EndTitleBarDrag();
            return true;
        case EVENT_RIGHT_DOWN:
            // The mouse callback sees the right press here, before the message goes to the
            // translator.
            if (Shell().mouseCallback) Shell().mouseCallback(event);
            message = MSG_RIGHT_DOWN;
            return true;
        case EVENT_RIGHT_UP: message = MSG_RIGHT_UP; return true;
        case EVENT_LEFT_DRAGGED:
            if (Pump().dragging) {
                if (Shell().mouseCallback) Shell().mouseCallback(event);
                // During a drag, motion reaches only the mouse callback and is neither translated
                // nor dispatched.
                return false;
            }
            message = MSG_MOUSE_MOVE;
            return true;
        case EVENT_MOUSE_MOVED:
        case EVENT_RIGHT_DRAGGED:
        case EVENT_OTHER_DRAGGED: message = MSG_MOUSE_MOVE; return true;
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            const uint32_t flags = event.modifierFlags;
            // Key code 48 with Command held and neither Control nor Alternate hides the
            // application and is dropped.
            if (event.type == EVENT_KEY_DOWN && event.keyCode == 48 && (flags & MODIFIER_COMMAND) &&
                !(flags & (MODIFIER_CONTROL | MODIFIER_ALTERNATE))) {
                App().Hide();
                return false;
            }
            // This key code with exactly these upper flag bits is dropped without hiding; the
            // lower 16 bits are not checked.
            if (event.type == EVENT_KEY_DOWN && event.keyCode == 98 && (flags & 0xFFFF0000u) == 0x840000u) return false;
            message = event.type == EVENT_KEY_DOWN ? MSG_KEY_DOWN : MSG_KEY_UP;
            wParam = event.character;
            // The key code goes in bits 16 and up of lParam, so code 12 gives 12 << 16.
            lParam = static_cast<long>(event.keyCode) << 16;
            return true;
        }
        case EVENT_FLAGS_CHANGED:
            message = ModifierMessage(event);
            wParam = 0;
            lParam = static_cast<long>(event.keyCode) << 16;
            return true;
        case EVENT_SCROLL_WHEEL: message = MSG_WHEEL; return true;
        case EVENT_OTHER_DOWN: message = MSG_OTHER_DOWN; return true;
        case EVENT_OTHER_UP: message = MSG_OTHER_UP; return true;
        default: message = MSG_NONE; return true;
    }
}

}  // namespace

int PumpEvents(MessageTranslator translator) {
    // Only the first call after the running flag clears answers 0; the queue is left as it is, and
    // later calls pump again.
    if (!Shell().running && Shell().quitReported.Set()) return 0;
    Application& app = App();
    InputEvent event;
    while (app.NextEvent(event)) {
        if (translator) {
            unsigned message = MSG_NONE;
            unsigned long wParam = 0;
            long lParam = 0;
            // Consumed events skip the translator, the hook and dispatch.
            if (!Translate(event, message, wParam, lParam)) continue;
            // A non-zero answer stops the pump at once: this event is neither hooked nor
            // dispatched, and the rest stay queued.
            if (translator(GetMainWindow(), message, wParam, lParam) != 0) return 1;
            // The hook sees each message the translator accepted, and its answer is ignored.
            if (Pump().hook) Pump().hook(GetMainWindow(), message, wParam, lParam);
        }
        // Without a translator, every event is dispatched untranslated.
        app.SendEvent(event);
        app.UpdateWindows();
    }
    return 1;
}

void SetMessageHook(MessageTranslator hook) { Pump().hook = hook; }

bool IsTitleBarDragActive() { return Pump().dragging; }

}  // namespace Quor::Shell
