/*
 * Shows the shell's prompts and progress as plain text on an output descriptor. MessageBox takes
 * its answer from NextAnswer and prints the text, the buttons for the style and that answer.
 * Progress runs from DockTileProgressBegin through DockTileProgressSet to DockTileProgressEnd, and
 * all three share state under m_Mutex. Begin decides once whether the output is a terminal. On a
 * terminal a single bar line is redrawn in place, at most once per whole percent. Otherwise a new
 * line is printed for each ten-percent step.
 */
#include "platform/HeadlessShell.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/AnswerPolicy.h"

namespace Quor::Platform {

namespace {

constexpr int kBarWidth = 40;

// Keeps writing after partial writes and retries after EINTR. It gives up without a report when a
// write fails or writes nothing, so lost progress text never stops the caller.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

const char* ButtonsOf(unsigned style) {
    // The 0x10000000 bit is ignored when picking the buttons. An unknown style prints no buttons
    // but still returns the answer.
    switch (style & ~0x10000000u) {
        case 0: return "[0] Ok";
        case 1: return "[0] Cancel";
        case 2: return "[0] Yes";
        case 3: return "[0] Ok  [1] Cancel";
        case 4: return "[0] Retry  [1] Cancel";
        case 5: return "[0] Abort  [1] Ignore  [2] Retry";
        default: return "";
    }
}

}  // namespace

unsigned HeadlessShell::MessageBox(const char* text, const char*, unsigned style) {
    // The answer is taken before printing so that the line can show it. A null text prints as
    // empty, and the caption is not shown.
    const unsigned answer = NextAnswer();
    WriteAll(m_Fd, std::string("Message: ") + (text ? text : "") + "\n  " + ButtonsOf(style) +
                       " -> answered " + std::to_string(answer) + "\n");
    return answer;
}

void HeadlessShell::DockTileProgressBegin() {
    {
        AnnotatedLockGuard lock(m_Mutex);
        // A second Begin without an End in between changes nothing and draws nothing.
        if (m_Shown) return;
        m_Shown = true;
        m_Terminal = isatty(m_Fd) == 1;
        // -1 matches no percent or step, so the 0% drawn next is always written.
        m_LastPercent = -1;
    }
    DockTileProgressSet(0.0f);
}

void HeadlessShell::DockTileProgressSet(float fraction) {
    AnnotatedLockGuard lock(m_Mutex);
    if (!m_Shown) return;
    // The test is written negated so that NaN, which fails every comparison, also becomes 0.
    if (!(fraction >= 0.0f)) fraction = 0.0f;  // also NaN
    if (fraction > 1.0f) fraction = 1.0f;
    DrawLocked(fraction);
}

void HeadlessShell::DrawLocked(float fraction) {
    // floor means 100% shows only at exactly 1.0: 0.999 draws 99. With a width of 40, 0.376 gives
    // a percent of 37 and 37 * 40 / 100 = 14 filled cells.
    const int percent = static_cast<int>(std::floor(fraction * 100.0f));
    if (m_Terminal) {
        if (percent == m_LastPercent) return;
        const int filled = percent * kBarWidth / 100;
        WriteAll(m_Fd, "\r[" + std::string(static_cast<size_t>(filled), '#') +
                           std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] " +
                           std::to_string(percent) + "%");
    } else {
        // Rounds down to whole tens, for example 37 becomes 30. So a file or pipe gets at most
        // eleven lines, for 0 through 100.
        const int step = percent / 10 * 10;
        if (step == m_LastPercent) return;
        WriteAll(m_Fd, "Progress: " + std::to_string(step) + "%\n");
        m_LastPercent = step;
        return;
    }
    m_LastPercent = percent;
}

void HeadlessShell::DockTileProgressEnd() {
    AnnotatedLockGuard lock(m_Mutex);
    if (!m_Shown) return;
    m_Shown = false;
    // Ends the redrawn bar line so that later output starts on a line of its own. The non-terminal
    // lines already end with one.
    if (m_Terminal) WriteAll(m_Fd, "\n");
}

}  // namespace Quor::Platform
