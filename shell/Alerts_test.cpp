/*
 * Tests MessageBox against fake alert sheets and a model cursor. The style number picks the button
 * titles, and the return code the fake sheet answers with picks the result. The fake records every
 * request and pops one scripted return code per call. Further cases cover the suppression
 * checkbox, waiting by pumping events until a deferred sheet ends, and headless answers chosen by
 * a scripted answer policy.
 */
#include "shell/Alerts.h"

#include <gtest/gtest.h>

#include "platform/AnswerPolicy.h"
#include "platform/Cursor.h"
#include "platform/FakeAlertSheets.h"
#include "platform/InputEvent.h"
#include "shell/ShellApplication.h"
#include "shell/Input.h"
#include "shell/ShellState.h"

namespace Quor::Shell {
namespace {

using namespace Platform;

class AlertsTest : public ::testing::Test {
protected:
    // Each test gets both fakes and a main window with a frame. TearDown clears the pointers,
    // because the fakes are fixture members that die with it.
    void SetUp() override {
        SetAlertSheetsForTests(&sheets);
        SetCursorForTests(&cursor);
        Shell().mainWindow = std::make_unique<Window>();
        Shell().mainWindow->frame = {0, 0, 100, 100};
    }
    void TearDown() override {
        SetAlertSheetsForTests(nullptr);
        SetCursorForTests(nullptr);
    }

    FakeAlertSheets sheets;
    ModelCursor cursor;
};

TEST_F(AlertsTest, ButtonsAndResultsFollowTheStyle) {
    struct Case {
        uint32_t style;
        int returnCode;
        uint32_t result;
        const char *defaultButton, *alternateButton, *otherButton;
    };
    // Each row gives the style, the code the sheet answers with, the expected result and the three
    // titles. For example, style 5 answered with ALERT_ALTERNATE_RETURN gives 2, the "Retry"
    // button.
    const Case cases[] = {
        {0, ALERT_DEFAULT_RETURN, 0, "Ok", "", ""},
        {1, ALERT_DEFAULT_RETURN, 0, "Cancel", "", ""},
        {2, ALERT_DEFAULT_RETURN, 0, "Yes", "", ""},
        {3, ALERT_DEFAULT_RETURN, 0, "Ok", "", "Cancel"},
        {3, ALERT_OTHER_RETURN, 1, "Ok", "", "Cancel"},
        {4, ALERT_OTHER_RETURN, 1, "Retry", "", "Cancel"},
        {5, ALERT_DEFAULT_RETURN, 0, "Abort", "Retry", "Ignore"},
        {5, ALERT_OTHER_RETURN, 1, "Abort", "Retry", "Ignore"},
        {5, ALERT_ALTERNATE_RETURN, 2, "Abort", "Retry", "Ignore"},
        {6, ALERT_DEFAULT_RETURN, 0, "", "", ""},
        {5, 7, 0, "Abort", "Retry", "Ignore"},  // an unknown code answers the previous result
    };
    // Rows run in order, and the last row depends on the one before it: style 6 answered 0, so the
    // unknown code 7 also gives 0.
    for (const Case& c : cases) {
        sheets.returnCodes = {c.returnCode};
        EXPECT_EQ(MessageBox("text", "caption", c.style), c.result) << c.style << " " << c.returnCode;
        const AlertSheetRequest& r = sheets.requests.back();
        EXPECT_EQ(r.text, "text");
        EXPECT_EQ(r.defaultButton, c.defaultButton);
        EXPECT_EQ(r.alternateButton, c.alternateButton);
        EXPECT_EQ(r.otherButton, c.otherButton);
        EXPECT_FALSE(r.showsSuppressionButton);
        // No sheet may still count as active once MessageBox returns.
        EXPECT_FALSE(IsSheetActive());
    }
}

TEST_F(AlertsTest, UnknownCodeBeforeAnyAnswerGivesNoResult) {
    sheets.returnCodes = {42};
    // Code 42 matches no button, and the result is MB_NO_RESULT rather than a button index.
    EXPECT_EQ(MessageBox("text", nullptr, 3), MB_NO_RESULT);
}

TEST_F(AlertsTest, TickedSuppressionBoxAddsItsBit) {
    sheets.suppressionState = 1;
    // A ticked box gives MB_SUPPRESSED whatever button ends the sheet.
    EXPECT_EQ(MessageBox("again?", "", 3 | MB_SUPPRESSION_BOX), MB_SUPPRESSED);
    EXPECT_TRUE(sheets.requests.back().showsSuppressionButton);
    EXPECT_EQ(sheets.requests.back().otherButton, "Cancel");
    sheets.returnCodes = {ALERT_OTHER_RETURN};
    sheets.suppressionState = 0;
    // An unticked box leaves the plain Cancel index, 1.
    EXPECT_EQ(MessageBox("again?", "", 3 | MB_SUPPRESSION_BOX), 1u);
    sheets.suppressionState = 1;  // a box that was not shown counts for nothing
    sheets.returnCodes = {ALERT_OTHER_RETURN};
    EXPECT_EQ(MessageBox("again?", "", 3), 1u);
}

std::function<void()> g_OnKey;
// CallOnKey is a plain function that forwards to g_OnKey, so the key handler can run a capturing
// lambda.
void CallOnKey(const InputEvent&) {
    if (g_OnKey) g_OnKey();
}

TEST_F(AlertsTest, WaitsByPumpingUntilTheSheetEndsWithCaptureAndClipSuspended) {
    Shell().screen = Screen{{0, 0, 1920, 1080}, 1};
    SetMouseCaptured(true);
    ClipCursorToWindow();
    HideCursor();
    // With deferred set, the sheet stays open until EndPending is called.
    sheets.deferred = true;
    sheets.returnCodes = {ALERT_OTHER_RETURN};
    bool capturedDuringSheet = true, clippedDuringSheet = true, hiddenDuringSheet = true;
    // This runs only when MessageBox pumps the posted key. It records the cursor state while the
    // sheet is up and then ends the sheet; without it, MessageBox would not return.
    g_OnKey = [&] {
        capturedDuringSheet = IsMouseCaptured();
        clippedDuringSheet = IsCursorClipped();
        hiddenDuringSheet = cursor.hidden;
        sheets.EndPending();
    };
    Shell().keyCallback = CallOnKey;
    InputEvent key;
    key.type = EVENT_KEY_DOWN;
    App().PostEvent(key);
    EXPECT_EQ(MessageBox("stop?", "", 3), 1u);
    EXPECT_FALSE(capturedDuringSheet);
    EXPECT_FALSE(clippedDuringSheet);
    EXPECT_FALSE(hiddenDuringSheet);
    // Capture, clip and hiding are restored once the sheet ends.
    EXPECT_TRUE(IsMouseCaptured());
    EXPECT_TRUE(IsCursorClipped());
    EXPECT_TRUE(cursor.hidden);
    // Cleared so that no later key calls a lambda whose captures are gone.
    g_OnKey = nullptr;
}

// There is no fixture here, so the answers come from SetScriptedAnswers. Answer 7 names no button
// and gives the default, 0. The fifth call, with the four answers used up, also gets 0.
TEST(AlertsHeadless, TheAnswerPolicyPicksTheButton) {
    SetScriptedAnswers({1, 2, 1, 7});
    EXPECT_EQ(MessageBox("stop the others?", "", 3), 1u);  // Cancel
    EXPECT_EQ(MessageBox("what now?", "", 5), 2u);         // Retry
    EXPECT_EQ(MessageBox("what now?", "", 5), 1u);         // Ignore
    EXPECT_EQ(MessageBox("what now?", "", 5), 0u);         // no such button: the default
    EXPECT_EQ(MessageBox("failed", "", 0), 0u);
}

}  // namespace
}  // namespace Quor::Shell
