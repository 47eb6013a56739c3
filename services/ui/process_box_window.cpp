/*
 * Builds the Qt window of the process box and the view object that drives it for the core.
 * TQtProcessBoxView::ShowBox creates a TCommProcessIndicator and sizes it with CalcSize. DisplayPB
 * then disables the other visible top-level windows and forces the arrow cursor, and HideBox
 * undoes each of these before deleting the window. The view's setters go through OnMain so that
 * widgets are touched only on the main thread, and each setter does nothing while no box exists.
 * Inside the window, the one-second Timer1 moves the clock hands and, every tenth tick, swaps the
 * wait text for one drawn from a shared table that LngTranslation_ProcessBox can rewrite.
 */
#include "services/ui/process_box_window.h"

#include "services/app_info.h"
#include "services/handover.h"
#include "services/text_catalogue.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kiv {

namespace {

// Narrowest client width the layout accepts, because CalcSize passes the larger of this and the
// current width.
constexpr int ProcessDesignClientWidth = 470;
constexpr int ClockWidth = 100;
constexpr int ClockHeight = 102;
constexpr int ProgressBarHeight = 24;
constexpr int TimeBarHeight = 11;
constexpr int BarGap = 2;
// Together with WaitTextTicks, this changes the wait text about every 10 seconds (10 ticks of 1000
// ms).
constexpr int TimerIntervalMs = 1000;
constexpr int WaitTextTicks = 10;
// Background colour that ShowCanceled puts into the window palette.
const QColor CanceledColour(255, 255, 0);

// Key is the catalogue key, and Text is the string shown now: the English default until
// LngTranslation_ProcessBox replaces it.
struct TWaitText {
    const char *Key;
    QString Text;
};
std::array<TWaitText, 4> &WaitTexts()
{
    // The function-local static exists before first use, and LngTranslation_ProcessBox rewrites
    // Text in place, so later picks show the translated strings.
    static std::array<TWaitText, 4> texts{{
        {"WaitPlease1", QStringLiteral("Please wait")},
        {"WaitPlease2", QStringLiteral("This takes a lot of time")},
        {"WaitPlease3", QStringLiteral("Wait one moment please")},
        {"WaitPlease4", QStringLiteral("Wait please")},
    }};
    return texts;
}
// Index of the text shown last, shared by every box so that a new box also avoids repeating it; -1
// means no text has been shown yet.
int LastWaitIndex = -1;

// Runs fn on the main thread, waiting for it when called from another one.
template <typename F> void OnMain(F &&fn)
{
    // The view methods below pass lambdas that capture their arguments by reference, which holds
    // only because the handover waits for fn to finish.
    if (IsMainThread())
        fn();
    else
        SynchronizeWithMain(std::function<void()>(std::forward<F>(fn)));
}

// Plain text format makes titles and statuses that contain markup characters show literally.
QLabel *PanelLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// Copies the current texts in table order.
QStringList ProcessBoxWaitTexts()
{
    QStringList list;
    for (const TWaitText &t : WaitTexts())
        list << t.Text;
    return list;
}

void LngTranslation_ProcessBox()
{
    // The current text is passed as the fallback, so RdStr gets the default or the previously
    // loaded string to fall back on.
    for (TWaitText &t : WaitTexts())
        t.Text = RdStr(QString::fromLatin1(t.Key), t.Text);
}

// ---------------------------------------------------------------- clock

TAnalogClock::TAnalogClock(QWidget *parent) : QWidget(parent), FTime(QTime::currentTime())
{
    setObjectName(QStringLiteral("pbClock1"));
}

void TAnalogClock::SetTime(const QTime &time)
{
    // update only schedules a repaint; the hands move on the next paint event.
    FTime = time;
    update();
}

void TAnalogClock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps a 200 by 200 logical square, centred, onto the shorter side, so drawing runs from -100
    // to 100; a 100 by 102 widget gives side 100 and scale 0.5.
    const int side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(side / 200.0, side / 200.0);
    const QColor face = palette().color(QPalette::Base);
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(QPen(ink, 3));
    p.setBrush(face);
    p.drawEllipse(QPointF(0, 0), 94, 94);
    // Sixty ticks six degrees apart; each fifth one (i % 5 == 0) is an hour mark, thicker and
    // starting further in, at -76 instead of -84.
    for (int i = 0; i < 60; ++i) {
        const bool hour = i % 5 == 0;
        p.setPen(QPen(ink, hour ? 4 : 1.5));
        p.drawLine(QPointF(0, hour ? -76 : -84), QPointF(0, -90));
        p.rotate(6.0);
    }
    // An invalid time draws the hands at midnight.
    const QTime t = FTime.isValid() ? FTime : QTime(0, 0);
    // A hand is drawn from 12 units behind the centre along negative y, pointing at twelve before
    // rotation; save and restore keep one hand's rotation from adding to the next.
    auto hand = [&](double degrees, double length, double width, const QColor &colour) {
        p.save();
        p.rotate(degrees);
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, 12), QPointF(0, -length));
        p.restore();
    };
    // 30 degrees per hour plus the minute fraction; 15:30 gives 30 * (3 + 0.5) = 105 degrees.
    hand(30.0 * ((t.hour() % 12) + t.minute() / 60.0), 50, 7, ink);
    // 6 degrees per minute plus the second fraction; 10:20:30 gives 6 * 20.5 = 123 degrees.
    hand(6.0 * (t.minute() + t.second() / 60.0), 74, 5, ink);
    // The second hand jumps in whole 6-degree steps.
    hand(6.0 * t.second(), 82, 2, QColor(200, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(0, 0), 6, 6);
}

// ---------------------------------------------------------------- window

TCommProcessIndicator::TCommProcessIndicator(QWidget *parent)
        : TsForm_01(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("CommProcessIndicator"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(19);
    setFont(font);
    // Without background filling, the Window colour that ShowCanceled sets in the palette would
    // not be painted.
    setAutoFillBackground(true);

    pbClock1 = new TAnalogClock(this);
    pbClock1->setFixedSize(ClockWidth, ClockHeight);
    // Starts empty; the UpdateWatPlease call at the end of the constructor fills it.
    lWaitPlease = PanelLabel(this, QStringLiteral("lWaitPlease"), QString());
    ProcessPanel = PanelLabel(this, QStringLiteral("ProcessPanel"), QStringLiteral("bitte warten.."));
    ProcessPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ProcessPanel->setLineWidth(1);
    StatusPanel = PanelLabel(this, QStringLiteral("StatusPanel"), QStringLiteral("*"));
    Re_Txt1 = new QTextEdit(this);
    Re_Txt1->setObjectName(QStringLiteral("Re_Txt1"));
    Re_Txt1->setReadOnly(true);
    // Stays hidden until CalcSize gets RichTextVisible from the layout.
    Re_Txt1->hide();
    L2 = new QWidget(this);
    L2->setObjectName(QStringLiteral("L2"));
    auto *bars = new QVBoxLayout(L2);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(BarGap);
    PBar = new QProgressBar(L2);
    PBar->setObjectName(QStringLiteral("PBar"));
    // Range 0..100; QProgressBar ignores values outside it, so SetProgress and SetTimeBar calls
    // beyond the range leave the bar unchanged.
    PBar->setRange(0, 100);
    PBar->setValue(0);
    PBar->setFixedHeight(ProgressBarHeight);
    PBar->setTextVisible(false);
    Time_Bar = new QProgressBar(L2);
    Time_Bar->setObjectName(QStringLiteral("Time_Bar"));
    Time_Bar->setRange(0, 100);
    Time_Bar->setValue(0);
    Time_Bar->setFixedHeight(TimeBarHeight);
    Time_Bar->setTextVisible(false);
    bars->addWidget(PBar);
    bars->addWidget(Time_Bar);
    bars->addStretch(1);
    // The fixed height is the two bars plus the gap (24 + 2 + 11 = 37), which CalcSize reads back
    // as ProgressHeight.
    L2->setFixedHeight(ProgressBarHeight + BarGap + TimeBarHeight);

    bCancel = new QPushButton(
        RdStrEx(QStringLiteral("ProcessBox"), QStringLiteral("bCancel"), QStringLiteral("Cancel")), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    QFont bf(QStringLiteral("Arial"));
    bf.setStyleHint(QFont::SansSerif);
    bf.setPixelSize(13);
    bf.setBold(true);
    bCancel->setFont(bf);
    bCancel->setCursor(Qt::PointingHandCursor);
    // As default button, Cancel is also triggered by Enter.
    bCancel->setDefault(true);
    bCancel->setAutoDefault(true);
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });

    // Created stopped; DisplayPB starts it and HideBox stops it.
    Timer1 = new QTimer(this);
    Timer1->setInterval(TimerIntervalMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    auto *rescue = new QAction(this);
    rescue->setObjectName(QStringLiteral("HideDBX_ProcessBox"));
    rescue->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Backspace));
    // A window shortcut fires only while the box is the active window.
    rescue->setShortcutContext(Qt::WindowShortcut);
    connect(rescue, &QAction::triggered, this, [] { ProcessBoxForceHide(); });
    addAction(rescue);
    auto *sendCancel = new QAction(QStringLiteral("Befehl  \"Abbrechen\"' senden"), this);
    sendCancel->setObjectName(QStringLiteral("SendCancel"));
    sendCancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    addAction(sendCancel);
    // Both added actions are listed in the right-click menu of the box.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // CalcSize reads width(), so this sets the starting point before the layout fixes the size;
    // the minimum size then records the result.
    resize(ProcessDesignClientWidth, 200);
    CalcSize(true, false);
    setMinimumSize(size());
    SetMouseShowControl(bCancel);
    UpdateWatPlease();
    // Runs one tick now, so the counter starts at 1 and the first change of wait text comes after
    // nine timer ticks; the clock is not set because the box is not visible yet.
    Timer1Timer();
}

TCommProcessIndicator::~TCommProcessIndicator() = default;

void TCommProcessIndicator::CalcSize(bool showCancel, bool wide)
{
    TProcessBoxLayoutInput in;
    in.ShowCancel = showCancel;
    in.Wide = wide;
    // isHidden reflects only explicit hide and show calls, so the flags are correct before the
    // window is first shown, when isVisible would still be false.
    in.WaitVisible = !lWaitPlease->isHidden();
    in.ProgressVisible = !L2->isHidden();
    in.ClientWidth = std::max(width(), ProcessDesignClientWidth);
    in.FrameWidth = 0;
    // 1024 is used when the window has no screen.
    in.ScreenWidth = screen() ? screen()->geometry().width() : 1024;
    in.ClockWidth = ClockWidth;
    in.ClockHeight = ClockHeight;
    in.WaitHeight = lWaitPlease->sizeHint().height();
    in.ProgressHeight = L2->height();
    // The button is at least 100 by 30 px, whatever its size hint.
    in.ButtonWidth = std::max(100, bCancel->sizeHint().width());
    in.ButtonHeight = std::max(30, bCancel->sizeHint().height());
    const TProcessBoxLayout l = CalcProcessBoxLayout(in);
    pbClock1->setGeometry(l.Clock);
    if (in.WaitVisible)
        lWaitPlease->setGeometry(l.Wait);
    ProcessPanel->setGeometry(l.Title);
    StatusPanel->setGeometry(l.Status);
    Re_Txt1->setVisible(l.RichTextVisible);
    if (l.RichTextVisible)
        Re_Txt1->setGeometry(l.RichText);
    L2->setGeometry(l.Progress);
    bCancel->setVisible(showCancel);
    if (showCancel)
        bCancel->setGeometry(l.Cancel);
    // QRect::bottom is top + height - 1, hence the + 1; a clock placed at top 0 with height 102
    // forces a height of at least 110.
    setFixedSize(l.ClientWidth, std::max(l.ClientHeight, l.Clock.bottom() + 1 + 8));
}

void TCommProcessIndicator::UpdateWatPlease()
{
    // Passes the last index, the table size and a generator of draws in 0..3; the chosen index
    // becomes the new last index.
    const int index = PickWaitIndex(LastWaitIndex, int(WaitTexts().size()),
                                    [] { return int(QRandomGenerator::global()->bounded(4)); });
    lWaitPlease->setText(WaitTexts()[size_t(index)].Text + QLatin1Char('.'));
    LastWaitIndex = index;
}

void TCommProcessIndicator::Timer1Timer()
{
    // Resets at 10, so the wait text changes on every tenth tick.
    if (++FShowWaitPleaseCnt >= WaitTextTicks) {
        FShowWaitPleaseCnt = 0;
        UpdateWatPlease();
    }
    // The clock is set only while the box is shown.
    if (isVisible())
        pbClock1->SetTime(QTime::currentTime());
}

void TCommProcessIndicator::bCancelClick() { ProcessBoxCancel(); }

// QDialog routes Escape here; not calling the base keeps the dialog from closing with a result.
void TCommProcessIndicator::reject()
{
    // Escape cancels the operation and never closes the box.
    bCancelClick();
}

void TCommProcessIndicator::closeEvent(QCloseEvent *event)
{
    // Only HideProcessBox takes the box away.
    event->ignore();
}

void TCommProcessIndicator::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class, so QDialog's own Escape handling is never reached; accept
    // stops the key from reaching the parent.
    if (event->key() == Qt::Key_Escape) {
        bCancelClick();
        event->accept();
        return;
    }
    TsForm_01::keyPressEvent(event);
}

// ---------------------------------------------------------------- view

TQtProcessBoxView::TQtProcessBoxView() = default;

// A box still open at destruction has its disabled windows enabled again before it is deleted; the
// cursor and the active window are not restored on this path.
TQtProcessBoxView::~TQtProcessBoxView()
{
    if (FBox) {
        for (const QPointer<QWidget> &w : FWindowList)
            if (w)
                w->setEnabled(true);
        delete FBox.data();
    }
}

void TQtProcessBoxView::ShowBox(bool showCancel, bool wide)
{
    // Returns early when a box exists, so a second ShowBox keeps the first box and its layout.
    OnMain([&] {
        if (FBox)
            return;
        // Has no parent, so it is a separate top-level window, and the view deletes it itself in
        // HideBox or its destructor.
        auto *box = new TCommProcessIndicator();
        FBox = box;
        box->setWindowTitle(ApplicationTitle());
        // Explicit show calls clear any hidden flag, so CalcSize's isHidden checks count the wait
        // text and the progress area.
        box->L2->show();
        box->ProcessPanel->show();
        box->StatusPanel->show();
        box->lWaitPlease->show();
        box->PBar->show();
        box->CalcSize(showCancel, wide);
        // Centres the box first; the last position then overrides this unless the layout is wide
        // or a coordinate is not above 0, so the first box (FLastPos is -1, -1) is always centred.
        if (QScreen *s = box->screen())
            box->move(s->geometry().center() - box->rect().center());
        if (!wide && FLastPos.x() > 0 && FLastPos.y() > 0)
            box->move(FLastPos);
        // Texts and progress come from the core, so a reopened box shows what the core already
        // holds.
        box->ProcessPanel->setText(ProcessBoxTitle());
        box->StatusPanel->setText(ProcessBoxStatus());
        box->PBar->setValue(ProcessBoxProgress());
        DisplayPB();
    });
}

void TQtProcessBoxView::DisplayPB()
{
    TCommProcessIndicator *box = FBox;
    // Releases a mouse grab so that a widget in a window about to be disabled does not keep the
    // pointer.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    FActiveWindow = QApplication::activeWindow();
    // Only an existing override cursor is replaced and its shape saved; changeOverrideCursor swaps
    // the top of the stack without pushing, so HideBox can swap it back.
    if (const QCursor *c = QApplication::overrideCursor()) {
        FSaveCursor = c->shape();
        FCursorSaved = true;
        QApplication::changeOverrideCursor(Qt::ArrowCursor);
    }
    FWindowList.clear();
    // Windows that are already disabled or hidden are not recorded, so HideBox does not enable
    // windows that were disabled before.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != box && w->isWindow() && w->isEnabled() && w->isVisible()) {
            w->setEnabled(false);
            FWindowList.append(w);
        }
    box->show();
    box->raise();
    box->activateWindow();
    // The clock gets the time at once instead of after the first tick.
    box->pbClock1->SetTime(QTime::currentTime());
    box->Timer1->start();
}

void TQtProcessBoxView::HideBox()
{
    OnMain([&] {
        // Its destructor runs on every path out of the lambda and after the box is deleted, so the
        // previously active window is activated last.
        struct Finally {
            TQtProcessBoxView *View;
            ~Finally()
            {
                if (View->FActiveWindow && View->FActiveWindow->isVisible())
                    View->FActiveWindow->activateWindow();
                View->FActiveWindow = nullptr;
            }
        } finally{this};
        // QPointer entries are null for windows deleted meanwhile, and those are skipped.
        for (const QPointer<QWidget> &w : FWindowList)
            if (w)
                w->setEnabled(true);
        FWindowList.clear();
        // The cursor is restored only if an override cursor still exists; if the stack was emptied
        // meanwhile, nothing is changed.
        if (FCursorSaved && QApplication::overrideCursor())
            QApplication::changeOverrideCursor(FSaveCursor);
        FCursorSaved = false;
        TCommProcessIndicator *box = FBox;
        // FBox is cleared before hide and delete, so a call that re-enters the view during them
        // sees no box.
        FBox = nullptr;
        if (box) {
            box->Timer1->stop();
            // The position is kept for the next ShowBox.
            FLastPos = box->pos();
            box->hide();
            delete box;
        }
    });
}

void TQtProcessBoxView::SetTitle(const QString &text)
{
    OnMain([&] {
        if (FBox)
            FBox->ProcessPanel->setText(text);
    });
}

void TQtProcessBoxView::SetStatus(const QString &text)
{
    OnMain([&] {
        if (FBox)
            FBox->StatusPanel->setText(text);
    });
}

void TQtProcessBoxView::SetProgress(int value)
{
    OnMain([&] {
        if (FBox)
            FBox->PBar->setValue(value);
    });
}

// Only PBar is hidden; L2 keeps its fixed height, so the layout does not shift.
void TQtProcessBoxView::HideProgressBar()
{
    OnMain([&] {
        if (FBox)
            FBox->PBar->setVisible(false);
    });
}

void TQtProcessBoxView::SetTimeBar(int value)
{
    OnMain([&] {
        if (FBox)
            FBox->Time_Bar->setValue(value);
    });
}

void TQtProcessBoxView::ShowCanceled()
{
    OnMain([&] {
        TCommProcessIndicator *box = FBox;
        if (!box)
            return;
        // The box stays open; only its caption, wait text and background change.
        box->setWindowTitle(QStringLiteral("Canceled"));
        box->UpdateWatPlease();
        QPalette pal = box->palette();
        pal.setColor(QPalette::Window, CanceledColour);
        box->setPalette(pal);
    });
}

} // namespace kiv
