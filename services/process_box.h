#pragma once
// The process box: title line, status line, progress bar, paced waits and a Cancel button.
// The core keeps its state; a view (the window in the ui library, a progress line in the
// command-line front end) shows it. Without a view the box only tracks its state.
// User-interface thread; while a view is installed, the show, hide, title, status, progress and
// cancel calls made on another thread are handed over to the main thread and waited for.

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

namespace kiv {

class TProcessBoxView {
public:
    virtual ~TProcessBoxView() = default;
    virtual void ShowBox(bool showCancel, bool wide) = 0;
    virtual void HideBox() = 0;
    virtual void SetTitle(const QString &text) = 0;
    virtual void SetStatus(const QString &text) = 0;
    virtual void SetProgress(int value) = 0; // 0..100
    virtual void HideProgressBar() = 0;
    virtual void SetTimeBar(int value) = 0; // 0..100
    // The user cancelled: the window turns yellow and says "Canceled".
    virtual void ShowCanceled() {}
};

// Installs the view (nullptr: headless). The caller keeps ownership.
void SetProcessBoxView(TProcessBoxView *view);

void ShowProcessBox(bool showCancel = true, bool wide = false);
void HideProcessBox();
void ShowStatusTitle(const QString &text);
void ShowStatusMsg(const QString &text);
void UpdateProgress(int value);
void HideProgress();
void XDelay(std::uint32_t ms, bool showPause);
// The Cancel button's action (also Escape): sets the abort flag and tells the view; the box
// stays until the running operation hides it.
void ProcessBoxCancel();
// The rescue shortcut: forces the box away whatever the show counter says.
void ProcessBoxForceHide();

// State, for views and tests.
bool ProcessBoxExists();
int ProcessBoxShowCount();
QString ProcessBoxTitle();
QString ProcessBoxStatus();
int ProcessBoxProgress();
bool ProcessBoxProgressVisible();
// Cancel was pressed in the box that is shown now.
bool ProcessBoxCanceled();
// "Pause min.: 1.200s." for 1200 ms.
QString PauseText(std::uint32_t ms);

// ---- The wait texts ----

// Draws an index among count wait texts with draw (giving 0..count-1), drawing again while it
// equals last, at most four draws in all.
int PickWaitIndex(int last, int count, const std::function<int()> &draw);

// ---- Layout of the window (CalcSize), in pixels ----

struct TProcessBoxLayoutInput {
    bool ShowCancel = true;
    bool Wide = false;
    bool WaitVisible = true;     // the wait-text label
    bool ProgressVisible = true; // the panel of progress and time bar
    int ClientWidth = 0;         // the box's client width before the layout
    int FrameWidth = 0;          // outer width - client width
    int ScreenWidth = 0;
    int ClockWidth = 100;
    int ClockHeight = 102;
    int WaitHeight = 0;
    int ProgressHeight = 0; // height of the panel holding the two bars
    int ButtonWidth = 0;
    int ButtonHeight = 0;
};
struct TProcessBoxLayout {
    int ClientWidth = 0;
    int ClientHeight = 0;
    QRect Clock, Wait, Title, Status, RichText, Progress, Cancel;
    bool RichTextVisible = false;
};
// Line height 25 (50 when wide, the box then min(600, 3/4 of the screen) wide); clock at the
// top left; wait text, title, status (rich text when wide) and progress in the column right of
// it, 8 pixels apart; Cancel centred under the column; the client height ends 8 below the last.
TProcessBoxLayout CalcProcessBoxLayout(const TProcessBoxLayoutInput &in);

} // namespace kiv
