#pragma once
// The process box window over the headless core of services/process_box.h.
//
// TQtProcessBoxView implements the core's view: it creates the window TCommProcessIndicator
// when the core shows the box and frees it when the core hides it; the core keeps the show
// counter, the texts and the progress. While the box is shown every other top-level window is
// disabled (and enabled again afterwards), the pointer shows the default cursor, and the box
// refuses to be closed (Alt+F4, the close icon). Cancel and Escape run the core's
// ProcessBoxCancel: the abort flag is set, the box turns yellow and its caption says
// "Canceled"; Escape never closes it. Alt+Shift+Backspace forces it away. A box hidden at a
// position with top and left above 0 reopens there (not in the wide layout).
// A view call made on a worker thread is handed over to the main thread and waited for.

#include "services/process_box.h"
#include "services/ui/std_form.h"

#include <QPointer>
#include <QTime>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace kiv {

// The analogue clock of the box.
class TAnalogClock : public QWidget {
    Q_OBJECT
public:
    explicit TAnalogClock(QWidget *parent = nullptr);
    void SetTime(const QTime &time);
    const QTime &Time() const { return FTime; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTime FTime;
};

class TCommProcessIndicator : public TsForm_01 {
    Q_OBJECT
public:
    explicit TCommProcessIndicator(QWidget *parent = nullptr);
    ~TCommProcessIndicator() override;

    // Lays the box out (CalcSize).
    void CalcSize(bool showCancel, bool wide);
    // Picks a new wait text (never the last one unless four draws hit it).
    void UpdateWatPlease();
    // The one-second tick.
    void Timer1Timer();
    // Cancel and Escape.
    void bCancelClick();

    TAnalogClock *pbClock1 = nullptr;
    QLabel *lWaitPlease = nullptr;
    QLabel *ProcessPanel = nullptr;
    QLabel *StatusPanel = nullptr;
    QTextEdit *Re_Txt1 = nullptr;
    QWidget *L2 = nullptr;
    QProgressBar *PBar = nullptr;
    QProgressBar *Time_Bar = nullptr;
    QPushButton *bCancel = nullptr;
    QTimer *Timer1 = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int FShowWaitPleaseCnt = 0;
};

class TQtProcessBoxView : public TProcessBoxView {
public:
    TQtProcessBoxView();
    ~TQtProcessBoxView() override;

    void ShowBox(bool showCancel, bool wide) override;
    void HideBox() override;
    void SetTitle(const QString &text) override;
    void SetStatus(const QString &text) override;
    void SetProgress(int value) override;
    void HideProgressBar() override;
    void SetTimeBar(int value) override;
    void ShowCanceled() override;

    // The window while the box is shown, else none.
    TCommProcessIndicator *Window() const { return FBox; }
    // Top and left of the last box that was hidden (-1 at start).
    QPoint LastPosition() const { return FLastPos; }

private:
    void DisplayPB();
    QPointer<TCommProcessIndicator> FBox;
    QList<QPointer<QWidget>> FWindowList;
    QPointer<QWidget> FActiveWindow;
    bool FCursorSaved = false;
    Qt::CursorShape FSaveCursor = Qt::ArrowCursor;
    QPoint FLastPos{-1, -1};
};

// The installed view, or none.
TQtProcessBoxView *ProcessBoxWindowView();
// Reloads the four wait texts from the catalogue ([strings] WaitPlease1..4).
void LngTranslation_ProcessBox();
// The wait texts now ("Please wait", "This takes a lot of time", "Wait one moment please",
// "Wait please" until a language is loaded).
QStringList ProcessBoxWaitTexts();

} // namespace kiv
