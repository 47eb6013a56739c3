#pragma once
// The process box: title line, status line, progress bar, paced waits and a Cancel button.
// The core keeps its state; a view (the window in the ui library, a progress line in the
// command-line front end) shows it. Without a view the box only tracks its state.

#include <QString>
#include <cstdint>

namespace kiv {

class TProcessBoxView {
public:
    virtual ~TProcessBoxView() = default;
    virtual void ShowBox(bool showCancel, bool wide) = 0;
    virtual void HideBox() = 0;
    virtual void SetTitle(const QString &text) = 0;
    virtual void SetStatus(const QString &text) = 0;
    virtual void SetProgress(int value) = 0;   // 0..100
    virtual void HideProgressBar() = 0;
    virtual void SetTimeBar(int value) = 0;    // 0..100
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
// The Cancel button's action: sets the abort flag.
void ProcessBoxCancel();

// State, for views and tests.
bool ProcessBoxExists();
int ProcessBoxShowCount();
QString ProcessBoxTitle();
QString ProcessBoxStatus();
int ProcessBoxProgress();
bool ProcessBoxProgressVisible();
// "Pause min.: 1.200s." for 1200 ms.
QString PauseText(std::uint32_t ms);

} // namespace kiv
