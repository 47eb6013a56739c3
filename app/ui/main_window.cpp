/*
 * Builds the updater's main window: fixed-geometry panels of port, file, identification and serial
 * controls in a scroll area, a message log, a button row, language tabs and a status bar. FOps, a
 * TUpdaterOperations given this window as its view, drives the sensor and reads and sets the
 * fields through the view methods. Every button runs its work through RunButton, which sets
 * FOperationRunning, turns exceptions into boxes and rechecks the buttons; the writes and reads
 * then show FOps->LastOutcome. Port scans and activations of the channel arrive as posted events,
 * and serial numbers pass through FSerials as offer, take, settle.
 */
#include "app/ui/main_window.h"

#include "app/sensor/device_texts.h"
#include "app/sensor/sensor_port.h"
#include "app/sensor/script_file_run.h"
#include "app/ui/about_box.h"
#include "app/ui/desktop_page.h"
#include "app/ui/device_list_window.h"
#include "app/ui/screen_fit.h"
#include "app/ui/terminal_window.h"
#include "comm/comm_device.h"
#include "comm/hotplug_watcher.h"
#include "comm/port_discovery.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/ui/port_picker.h"
#include "services/app_info.h"
#include "services/exceptions.h"
#include "services/help_and_mail.h"
#include "services/hour_glass.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/shell_exec.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"
#include "services/ui/help_key.h"
#include "services/ui/kiv_application.h"
#include "services/ui/lng_translator.h"
#include "services/ui/process_box_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>

#include <algorithm>

using namespace kiv;

namespace flashwright::ui {

namespace {

// The date the starting serial number is made from; SetClock replaces it.
std::function<QDate()> Today = [] { return QDate::currentDate(); };
std::function<void(QWidget *)> DefaultAbout = [](QWidget *parent) { ShowAbout(parent); };
// The device list; a device picked there (double-click) puts its port into the port field.
std::function<void(QWidget *)> DefaultDeviceWindow = [](QWidget *parent) {
    // ShowDeviceListWindow returns the one window, so every press of the button reaches the same
    // object; UniqueConnection keeps repeated presses from connecting PortPicked to the port field
    // more than once.
    TDeviceListWindow *list = ShowDeviceListWindow(parent);
    // Only a main window as parent has a port field to fill; any other parent gets the list
    // without the pick.
    if (auto *main = qobject_cast<TFlashwright_Main *>(parent))
        QObject::connect(list, &TDeviceListWindow::PortPicked, main, &TFlashwright_Main::PickPortEntry,
                         Qt::UniqueConnection);
};
// The hooks the buttons call; they start as the defaults, and each setter puts its default back
// when given an empty function.
std::function<void(QWidget *)> AboutProc = DefaultAbout;
std::function<void(QWidget *)> DeviceWindowProc = DefaultDeviceWindow;
// The terminal window: its own window on the port of the port field, freed when closed.
std::function<void(QWidget *, const QString &)> DefaultTerminal = [](QWidget *parent, const QString &port) {
    // Parented to the main window and freed when closed, so each press of Terminal makes a new
    // window; the port opens only after the window shows.
    auto *w = new TTerminalWindow(port, parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->OpenPort();
};
std::function<void(QWidget *, const QString &)> TerminalProc = DefaultTerminal;
// The script file of the Script button: a file dialog in the current folder.
std::function<QString(QWidget *)> DefaultScriptFile = [](QWidget *parent) {
    // Starts in the current folder; the object name lets outside tests find this dialog.
    QFileDialog dlg(parent, QStringLiteral("Run Script"), QDir::currentPath());
    dlg.setObjectName(QStringLiteral("OpenDialog_Script"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Scripts (*.scr)"), QStringLiteral("All files (*)")});
    // An empty path when the dialog is cancelled or nothing is chosen; btnScriptClick then runs
    // nothing.
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        return dlg.selectedFiles().front();
    return QString();
};
std::function<QString(QWidget *)> ScriptFileProc = DefaultScriptFile;

// The message log keeps at least three of its lines when the window is low.
constexpr int MemoMinHeight = 48;

// The pause before the channel reacts to its own port coming or going, so the port has settled.
constexpr unsigned long ActivatePauseMs = 500;

// The window's help file, relative to the program's folder (F1 opens it).
const QString MainHelpFile = QStringLiteral("Help/ReadFirst");

// The title used when neither the command line nor the language file sets one.
const QString AppTitleDefault = QStringLiteral("ZR315 Wireless Sensor Updater (for SL Gecko).");

// The window's own event numbers are the TMainWindowEvent values taken as QEvent types; event()
// compares against them.
QEvent::Type EventType(TMainWindowEvent e) { return QEvent::Type(int(e)); }

// Carries the arrival flag of a device event to UMActivateCommDev.
class TActivateEvent : public QEvent {
public:
    // UMActivateCommDev with the arrival flag, read back in event() by a cast to this class.
    explicit TActivateEvent(bool arrival) : QEvent(EventType(UMActivateCommDev)), Arrival(arrival) {}
    bool Arrival;
};

// Texts that go to the sensor between quotes: nothing that would end or split the command
// (control characters, a double quote), and at most Length characters (code points, so an emoji
// counts once and is never cut in half).
class TDeviceTextValidator : public QValidator {
public:
    TDeviceTextValidator(int length, QObject *parent) : QValidator(parent), FLength(length) {}
    // Invalid makes the line edit refuse the whole change and keep the text it had: with a length
    // of 8, a ninth character or a pasted double quote is dropped. The count is of code points, so
    // a character outside the basic plane counts once.
    State validate(QString &input, int &) const override
    {
        if (!DeviceTextProblem(input).isEmpty() || CodePointCount(input) > FLength)
            return Invalid;
        return Acceptable;
    }

private:
    int FLength;
};

// The identification field: what is typed, pasted or dropped is reduced to what can be sent
// (SendableFieldEdit) instead of being refused whole; told tells the window why.
class TIdentificationValidator : public QValidator {
public:
    // FBefore starts with the field's text at construction and then follows every change through
    // textChanged.
    TIdentificationValidator(QLineEdit *edit, std::function<void(const TSendableEdit &)> told)
            : QValidator(edit), FBefore(edit->text()), FTold(std::move(told))
    {
        // The text before each edit (also after setText, which is not validated).
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString &t) { FBefore = t; });
    }
    // Never refuses an edit: it rewrites input and cursor to what SendableFieldEdit keeps and
    // always answers Acceptable; FTold runs only when something was changed.
    State validate(QString &input, int &pos) const override
    {
        // FBefore is the text before this edit, which lets SendableFieldEdit tell the new part
        // from the old and the cursor where to stay.
        const TSendableEdit r = SendableFieldEdit(FBefore, input, pos, IdentificationLength);
        if (r.Changed()) {
            input = r.Text;
            pos = r.Cursor;
            FTold(r);
        }
        return Acceptable;
    }

private:
    QString FBefore;
    std::function<void(const TSendableEdit &)> FTold;
};

// Size in pixels, with the family given and bold when asked.
QFont DesignFont(const QString &family, int pixels, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Names w and puts it at fixed coordinates in its parent; returns the same pointer with its own
// type, so callers keep the subclass.
template <typename W> W *Place(W *w, const QString &name, int x, int y, int width, int height)
{
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
    return w;
}

QFrame *Bevel(QWidget *parent, const QString &name, int y, int width)
{
    auto *line = Place(new QFrame(parent), name, 8, y, width - 16, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// An empty function puts the system's date back.
void TFlashwright_Main::SetClock(std::function<QDate()> today)
{
    Today = today ? std::move(today) : [] { return QDate::currentDate(); };
}
void TFlashwright_Main::SetAboutProc(std::function<void(QWidget *)> proc)
{
    AboutProc = proc ? std::move(proc) : DefaultAbout;
}
void TFlashwright_Main::SetTerminalProc(std::function<void(QWidget *, const QString &)> proc)
{
    TerminalProc = proc ? std::move(proc) : DefaultTerminal;
}
void TFlashwright_Main::SetScriptFileProc(std::function<QString(QWidget *)> proc)
{
    ScriptFileProc = proc ? std::move(proc) : DefaultScriptFile;
}
void TFlashwright_Main::SetDeviceWindowProc(std::function<void(QWidget *)> proc)
{
    DeviceWindowProc = proc ? std::move(proc) : DefaultDeviceWindow;
}

TFlashwright_Main::TFlashwright_Main(const QStringList &args, TUpdaterTiming timing, QWidget *parent)
        : kiv::TstForm(QStringLiteral("Flashwright_Main"), parent,
                       Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    // Read by the form's showing code; FitDesignSize then centres with the design size.
    CentredOnScreen = true;
    BuildControls();
    // Made after BuildControls, since it takes this window as its view and its calls read and set
    // the controls.
    FOps = std::make_unique<flashwright::TUpdaterOperations>(*this, timing);
    // A port without a device fails at once; No to sending a file that is no image is the
    // user's own answer, no failure to show in a box.
    FOps->SetRetryMissingPort(false);
    FOps->SetDeclineShowsFailureBox(false);

    // FormCreate: the command line first, then the display hook, so the parameters' own reports
    // stay out of the message log.
    ParseCmdLine(*FOps, args, FPresets);
    // The command line may have set a title already; only a missing one gets the default.
    if (ApplicationTitle().isEmpty())
        SetApplicationTitle(AppTitleDefault);
    setWindowTitle(ApplicationTitle());
    SetDisplayErrorProc(FOps->ReportProc());
    TKivApplication::SetExceptionHandler([](const std::exception &e) { OnException(e); });
    // Remembered before the first-file search below fills the field, so ReadFromIni can tell a
    // file named on the command line from one found here.
    FFileFromCommandLine = !Edit_Filename->text().isEmpty();
    if (Edit_Filename->text().isEmpty())
        SetFileName(flashwright::FindFirstFile(QStringLiteral("*.gbl"), QDir::currentPath()));
    Edit_SerialNr->setValidator(new TDeviceTextValidator(SerialNumberLength, Edit_SerialNr));
    // The starting serial number is made from the year and month as four digits, from Today so
    // tests can fix the date.
    Edit_SerialNr->setText(StartSerialText(Today().toString(QStringLiteral("yyMM"))));
    // The counter's next number, when there is one, then replaces the number just made.
    OfferSerial();
    // The first port scan is posted, so it runs from the event loop once construction has ended
    // and the window can show the list.
    QCoreApplication::postEvent(this, new QEvent(EventType(UMScanComms)));
    CheckButtons();
    // The window's help file (help context 1): F1 opens it, watched as Help is.
    SetApplicationHelpFile(MainHelpFile);
    auto *helpKey = new QShortcut(QKeySequence::HelpContents, this);
    helpKey->setObjectName(QStringLiteral("HelpKey"));
    helpKey->setContext(Qt::WindowShortcut);
    // An empty help name stands for the window's help file set above.
    connect(helpKey, &QShortcut::activated, this, [] { OpenHelpPageWatched(QString()); });
    LngTranslator1 = new TLngTranslator(this, QStringLiteral("MainForm"));
    LngTranslator1->Exclude(Memo_Msg); // the log's lines are never replaced by a text of the file
    LngTranslator1->SetOnLanguageChanged([this](TLngTranslator *) { LanguageChanged(); });
    // The tabs are filled with FFillingTabs set, so selecting the current language there changes
    // nothing; the next call applies the tab's language once and LanguageChanged reads every text.
    FillLanguageTabs();
    tsLangIDChange(tsLangID->currentIndex());
    LngTranslator1->LanguageChanged();
}

TFlashwright_Main::~TFlashwright_Main()
{
    // Rescans and activations still queued must not reach a window that is going.
    QCoreApplication::removePostedEvents(this, EventType(UMScanComms));
    // Both kinds of posted event are dropped: they would run DoScanComms or DoActivateCommDev on a
    // window being destroyed.
    QCoreApplication::removePostedEvents(this, EventType(UMActivateCommDev));
    SetOnCommStatusUpdated();
    SetDisplayErrorProc();
    TKivApplication::SetExceptionHandler();
    // The channel closes (and pumps events while its reader ends) before the controls go.
    FOps.reset();
}

// ---------------------------------------------------------------------------------------------
// Controls

void TFlashwright_Main::BuildControls()
{
    // The design width: the fixed places below and the bevels are laid out for it, and FollowWidth
    // moves them from there.
    const int W = mainsize::ClientWidth;
    setFont(DesignFont(QStringLiteral("Tahoma"), 13));
    // Drops are accepted only from the first showEvent on, and refused again in closeEvent.
    setAcceptDrops(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The two panels scroll when the window is lower than they are (a small screen, a large
    // scale factor); the message log below them takes what the window has beyond them.
    scrollPanels = new QScrollArea(this);
    scrollPanels->setObjectName(QStringLiteral("scrollPanels"));
    scrollPanels->setFrameShape(QFrame::NoFrame);
    scrollPanels->setWidgetResizable(true);
    // Maximum: the area grows no taller than its hint, which FitDesignSize sets to the panels'
    // whole height; the log takes the rest.
    scrollPanels->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *panels = new QWidget(scrollPanels);
    panels->setObjectName(QStringLiteral("panels"));
    // Below this width the panels do not shrink further and the scroll area scrolls sideways.
    panels->setMinimumWidth(mainsize::MinClientWidth);
    auto *panelsLayout = new QVBoxLayout(panels);
    panelsLayout->setContentsMargins(0, 0, 0, 0);
    panelsLayout->setSpacing(0);

    panMain = new QFrame(panels);
    panMain->setObjectName(QStringLiteral("panMain"));
    panMain->setFixedHeight(mainsize::MainPanelHeight);
    labelCOM =
        Place(new QLabel(QStringLiteral("&COM:"), panMain), QStringLiteral("labelCOM"), 16, 16, 60, 20);
    eSelCom = Place(new TCommPortPicker(panMain), QStringLiteral("eSelCom"), 80, 14, 230, 24);
    // eSelComSetText: a picked entry leaves only its port name in the field.
    eSelCom->SetTextHook([](const QString &value) { return PortFieldText(value); });
    btnRefreshSerial = Place(new QPushButton(QStringLiteral("Refresh Serial &List"), panMain),
                             QStringLiteral("btnRefreshSerial"), 320, 13, 170, 26);
    btnDevMgr = Place(new QPushButton(QStringLiteral("&Device Manager"), panMain),
                      QStringLiteral("btnDevMgr"), 500, 13, 177, 26);
    labelFile =
        Place(new QLabel(QStringLiteral("&File"), panMain), QStringLiteral("labelFile"), 16, 58, 60, 20);
    Edit_Filename = Place(new QLineEdit(panMain), QStringLiteral("Edit_Filename"), 80, 56, 410, 24);
    btnOpenFile = Place(new QToolButton(panMain), QStringLiteral("btnOpenFile"), 494, 55, 26, 26);
    btnOpenFile->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnOpenFile->setToolTip(QStringLiteral("Select File"));
    btnUpdate = Place(new QPushButton(QStringLiteral("&Update"), panMain), QStringLiteral("btnUpdate"), 530,
                      48, 147, 44);
    btnUpdate->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    btnUpdate->setIconSize(QSize(24, 24));
    // Default button: Enter in a field it does not handle presses Update.
    btnUpdate->setDefault(true);
    btnUpdate->setAutoDefault(true);
    btnUpdate->setFont(DesignFont(QStringLiteral("Tahoma"), 15, true));
    FBevels << Bevel(panMain, QStringLiteral("dxBevel3"), 104, W);
    labelUserID_ToWrite = Place(new QLabel(QStringLiteral("ID (Write)"), panMain),
                                QStringLiteral("labelUserID_ToWrite"), 16, 118, 150, 20);
    Edit_UserID_Write = Place(new QLineEdit(panMain), QStringLiteral("Edit_UserID_Write"), 170, 116, 240, 24);
    // Edits are cut down to what can be sent instead of refused; the validator reports what it
    // removed through IdentificationFieldEdited.
    Edit_UserID_Write->setValidator(new TIdentificationValidator(
        Edit_UserID_Write, [this](const TSendableEdit &edit) { IdentificationFieldEdited(edit); }));
    bID_Write = Place(new QPushButton(QStringLiteral("&Write"), panMain), QStringLiteral("bID_Write"), 420,
                      115, 110, 26);
    labelUserID_ToRead = Place(new QLabel(QStringLiteral("ID (Read)"), panMain),
                               QStringLiteral("labelUserID_ToRead"), 16, 148, 150, 20);
    Edit_UserID_Read = Place(new QLineEdit(panMain), QStringLiteral("Edit_UserID_Read"), 170, 146, 240, 24);
    Edit_UserID_Read->setReadOnly(true);
    bID_Read = Place(new QPushButton(QStringLiteral("&Read"), panMain), QStringLiteral("bID_Read"), 420, 145,
                     110, 26);
    FBevels << Bevel(panMain, QStringLiteral("dxBevel4"), mainsize::MainPanelHeight - 3, W);
    panelsLayout->addWidget(panMain);

    panelSN = new QFrame(panels);
    panelSN->setObjectName(QStringLiteral("panelSN"));
    panelSN->setFixedHeight(mainsize::SerialPanelHeight);
    FBevels << Bevel(panelSN, QStringLiteral("dxBevel1"), mainsize::SerialPanelHeight - 3, W);
    cbWriteSerialOnFlahFile = Place(new QCheckBox(QStringLiteral("Write Serial While Update"), panelSN),
                                    QStringLiteral("cbWriteSerialOnFlahFile"), 16, 14, 300, 22);
    labelSerialToWrite = Place(new QLabel(QStringLiteral("Serial (Write)"), panelSN),
                               QStringLiteral("labelSerialToWrite"), 16, 52, 150, 20);
    Edit_SerialNr = Place(new QLineEdit(panelSN), QStringLiteral("Edit_SerialNr"), 170, 50, 160, 24);
    bSN_Write = Place(new QPushButton(QStringLiteral("Write &Serial"), panelSN), QStringLiteral("bSN_Write"),
                      340, 49, 140, 26);
    labelSerialToRead = Place(new QLabel(QStringLiteral("Serial (Read)"), panelSN),
                              QStringLiteral("labelSerialToRead"), 16, 92, 150, 20);
    Edit_Serial_Read = Place(new QLineEdit(panelSN), QStringLiteral("Edit_Serial_Read"), 170, 90, 160, 24);
    Edit_Serial_Read->setReadOnly(true);
    bSN_Read = Place(new QPushButton(QStringLiteral("Read Ser&ial"), panelSN), QStringLiteral("bSN_Read"),
                     340, 89, 140, 26);
    cbShowSerialinBox = Place(new QCheckBox(QStringLiteral("Show Serial in Box"), panelSN),
                              QStringLiteral("cbShowSerialinBox"), 16, 132, 300, 22);
    // Hidden until SetSerialPanelVisible shows it; DesignClientHeight counts it only while it is
    // shown.
    panelSN->setVisible(false);
    panelsLayout->addWidget(panelSN);
    // The stretch keeps the panels at the top of the scroll area when it is taller than they are.
    panelsLayout->addStretch(1);
    scrollPanels->setWidget(panels);
    layout->addWidget(scrollPanels);
    setMinimumWidth(mainsize::MinClientWidth);
    // A resize of the panels reaches eventFilter, which moves and shrinks the controls of the top
    // panel with the width.
    panels->installEventFilter(this);

    Memo_Msg = new QPlainTextEdit(this);
    Memo_Msg->setObjectName(QStringLiteral("Memo_Msg"));
    Memo_Msg->setReadOnly(true);
    Memo_Msg->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Msg->setFont(DesignFont(QStringLiteral("Courier New"), 13));
    QPalette pal = Memo_Msg->palette();
    pal.setColor(QPalette::Base, QColor(255, 251, 240)); // cream
    pal.setColor(QPalette::Text, Qt::black);
    Memo_Msg->setPalette(pal);
    // Hidden until SetMessageLogVisible, which also shows the Terminal and Script buttons.
    Memo_Msg->setVisible(false);
    // The log asks for no height of its own: it takes what the window has beyond the panels; on
    // a low screen it keeps its three lines and the panels scroll.
    Memo_Msg->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    Memo_Msg->setMinimumHeight(MemoMinHeight);
    layout->addWidget(Memo_Msg, 1);
    layout->addStretch(0);

    panelBtn = new QFrame(this);
    panelBtn->setObjectName(QStringLiteral("panelBtn"));
    panelBtn->setFixedHeight(mainsize::ButtonPanelHeight);
    FBevels << Bevel(panelBtn, QStringLiteral("dxBevel2"), mainsize::ButtonPanelHeight - 2, W);
    btnAbout = Place(new QPushButton(QStringLiteral("&About"), panelBtn), QStringLiteral("btnAbout"), 16, 4,
                     100, 26);
    btnHelp =
        Place(new QPushButton(QStringLiteral("&Help"), panelBtn), QStringLiteral("btnHelp"), 124, 4, 100, 26);
    btnTerminal = Place(new QPushButton(QStringLiteral("&Terminal"), panelBtn), QStringLiteral("btnTerminal"),
                        232, 4, 100, 26);
    // Terminal and Script appear only together with the message log.
    btnTerminal->setVisible(false);
    btnScript = Place(new QPushButton(QStringLiteral("S&cript..."), panelBtn), QStringLiteral("btnScript"),
                      340, 4, 100, 26);
    btnScript->setVisible(false);
    // Exit sits 116 pixels from the right edge of the design width; FollowWidth keeps that
    // distance when the width changes.
    btnExit = Place(new QPushButton(QStringLiteral("E&xit"), panelBtn), QStringLiteral("btnExit"), W - 116, 4,
                    100, 26);
    layout->addWidget(panelBtn);
    // The button row's resizes reach eventFilter, which keeps Exit at its distance from the right
    // edge.
    panelBtn->installEventFilter(this);
    // The geometry of each control that follows the width, as built at the design width;
    // FollowWidth always works from these, never from the current places, so shrinking and growing
    // do not add up.
    for (QWidget *w : {static_cast<QWidget *>(eSelCom), static_cast<QWidget *>(btnRefreshSerial),
                       static_cast<QWidget *>(btnDevMgr), static_cast<QWidget *>(Edit_Filename),
                       static_cast<QWidget *>(btnOpenFile), static_cast<QWidget *>(btnUpdate),
                       static_cast<QWidget *>(btnExit)})
        FDesignPlaces.insert(w, w->geometry());

    tsLangID = new QTabBar(this);
    tsLangID->setObjectName(QStringLiteral("tsLangID"));
    // The language tabs hang below the buttons, under the log.
    tsLangID->setShape(QTabBar::RoundedSouth);
    tsLangID->setExpanding(false);
    tsLangID->setDrawBase(true);
    layout->addWidget(tsLangID);

    dxStatusBar1 = new QStatusBar(this);
    dxStatusBar1->setObjectName(QStringLiteral("dxStatusBar1"));
    dxStatusBar1->setSizeGripEnabled(false);
    statusPanel0 = new QLabel(dxStatusBar1);
    statusPanel0->setObjectName(QStringLiteral("dxStatusBar1_Panel0"));
    statusPanel0->setMinimumWidth(120);
    // One line high with or without the image's facts, so that the window's height stays.
    statusPanel0->setText(QStringLiteral("X"));
    statusPanel0->setMinimumHeight(statusPanel0->sizeHint().height());
    statusPanel0->clear();
    statusPanel1 = new QLabel(dxStatusBar1);
    statusPanel1->setObjectName(QStringLiteral("dxStatusBar1_Panel1"));
    statusPort = new QLabel(dxStatusBar1);
    statusPort->setObjectName(QStringLiteral("dxStatusBar1_Port"));
    dxStatusBar1->addWidget(statusPanel0);
    dxStatusBar1->addWidget(statusPort);
    dxStatusBar1->addWidget(statusPanel1, 1);
    layout->addWidget(dxStatusBar1);

    // Alt and the underlined letter of a caption press its button; the two labels take the
    // focus to their fields.
    labelCOM->setBuddy(eSelCom);
    labelFile->setBuddy(Edit_Filename);
    // Only the port field and the file field decide the buttons, and the port field's changes
    // recheck them at once.
    connect(eSelCom, &QLineEdit::textChanged, this, [this] { CheckButtons(); });
    // The image's facts are read when editing ends rather than on each keystroke.
    connect(Edit_Filename, &QLineEdit::editingFinished, this, [this] { ShowImageFacts(); });
    // The file field also reaches CheckButtons through here; the other fields only make it recheck
    // the same two inputs.
    for (QLineEdit *e : {Edit_Filename, Edit_UserID_Write, Edit_UserID_Read, Edit_SerialNr, Edit_Serial_Read})
        connect(e, &QLineEdit::textChanged, this, [this] { Edit_FilenamePropertiesChange(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(bSN_Read, &QPushButton::clicked, this, [this] { bSN_ReadClick(); });
    connect(bSN_Write, &QPushButton::clicked, this, [this] { bSN_WriteClick(); });
    connect(bID_Read, &QPushButton::clicked, this, [this] { bID_ReadClick(); });
    connect(bID_Write, &QPushButton::clicked, this, [this] { bID_WriteClick(); });
    connect(btnRefreshSerial, &QPushButton::clicked, this, [this] { btnRefreshSerialClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(btnAbout, &QPushButton::clicked, this, [this] { btnAboutClick(); });
    connect(btnDevMgr, &QPushButton::clicked, this, [this] { btnDevMgrClick(); });
    connect(btnTerminal, &QPushButton::clicked, this, [this] { btnTerminalClick(); });
    connect(btnScript, &QPushButton::clicked, this, [this] { btnScriptClick(); });
    connect(btnOpenFile, &QToolButton::clicked, this, [this] { btnOpenFileClick(); });
    connect(btnExit, &QPushButton::clicked, this, [this] {
        // The abort flag is cleared before closing; closeEvent still refuses while an operation
        // runs or a process box is up.
        opAbort_Clear();
        close();
    });
    connect(tsLangID, &QTabBar::currentChanged, this, [this](int index) { tsLangIDChange(index); });
}

void TFlashwright_Main::CheckButtons()
{
    // Update needs what CheckButtons finds for both the port and the file; the Numbers state
    // enables the serial and identification buttons and Terminal together.
    const TButtonStates s = flashwright::CheckButtons(eSelCom->text(), Edit_Filename->text());
    btnUpdate->setEnabled(s.Update);
    for (QPushButton *b : {bSN_Read, bSN_Write, bID_Read, bID_Write, btnTerminal})
        b->setEnabled(s.Numbers);
}

void TFlashwright_Main::Edit_FilenamePropertiesChange() { CheckButtons(); }

int TFlashwright_Main::DesignClientHeight() const
{
    // The tab bar and the status bar are measured from their hints, which follow the font, instead
    // of fixed heights.
    const int tabHeight = tsLangID->sizeHint().height();
    const int statusHeight = dxStatusBar1->sizeHint().height();
    return MainClientHeight(tabHeight, statusHeight, panelSN->isVisibleTo(this), DebugMode());
}

void TFlashwright_Main::FitDesignSize(bool centre)
{
    // The scroll area's own hint is capped; the window asks for the panels' whole height.
    scrollPanels->setMaximumHeight(scrollPanels->widget()->sizeHint().height());
    // The width stays at the design width or more, so a window the user widened keeps its width;
    // the height is always the design height.
    FitOnScreen(
        this, QSize(width() > mainsize::ClientWidth ? width() : mainsize::ClientWidth, DesignClientHeight()),
        centre, false);
}

void TFlashwright_Main::showEvent(QShowEvent *e)
{
    // The size first, on the screen: the window is centred with it.
    if (!FShownOnce && !e->spontaneous()) {
        FShownOnce = true;
        FitDesignSize(true);
        // Enter presses Update at once when the command line named the port and the file.
        if (btnUpdate->isEnabled())
            btnUpdate->setFocus();
    }
    TstForm::showEvent(e);
    // Drops are turned on once the window is up.
    setAcceptDrops(true);
}

void TFlashwright_Main::closeEvent(QCloseEvent *e)
{
    // Closing is refused while a button's work runs or a process box shows; the user has to let it
    // end or cancel first.
    if (FOperationRunning || ProcessBoxExists()) {
        e->ignore();
        return;
    }
    setAcceptDrops(false);
    // Scans and activations still queued are dropped, so none runs after the window closed.
    QCoreApplication::removePostedEvents(this, EventType(UMScanComms));
    QCoreApplication::removePostedEvents(this, EventType(UMActivateCommDev));
    TstForm::closeEvent(e);
}

void TFlashwright_Main::keyPressEvent(QKeyEvent *e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The keypad flag alone still counts as no modifier, so the keypad's Enter behaves as Return;
    // Enter with Shift, Ctrl or Alt goes on to the default handling.
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget *field = focusWidget();
        // Enter in a field to be written presses its own Write button, and only when that button
        // is enabled and shown; the key is used up in either case, so Update never starts from
        // these fields.
        if (field == Edit_UserID_Write || field == Edit_SerialNr) {
            QPushButton *write = field == Edit_UserID_Write ? bID_Write : bSN_Write;
            e->accept();
            if (write->isEnabled() && write->isVisibleTo(this))
                write->click();
            return;
        }
        if (field == eSelCom || field == Edit_Filename) {
            // The port list, when open, took its Enter already: the entry is accepted there.
            e->accept();
            // A file typed and confirmed with Enter shows its facts before Update starts.
            if (field == Edit_Filename)
                ShowImageFacts();
            if (btnUpdate->isEnabled())
                btnUpdate->click();
            return;
        }
        // Any other line edit, the read-only results, takes the Enter, so it presses no default
        // button.
        if (field && field->inherits("QLineEdit")) {
            e->accept(); // the read-only fields start nothing
            return;
        }
    }
    // Every other key, and Enter in a control that is not a line edit, goes to the form's own
    // handling.
    TstForm::keyPressEvent(e);
}

void TFlashwright_Main::IdentificationFieldEdited(const TSendableEdit &edit)
{
    // One sentence for each kind of change the validator made, joined with blanks into the status
    // bar; with none set the status text becomes empty.
    QStringList why;
    if (edit.Cut)
        why << Say("Id_EditCut", "The identification keeps at most %s characters; the rest was left out.",
                   {QString::number(IdentificationLength)});
    if (edit.Removed)
        why << Say("Id_EditRemoved",
                   "Double quotes and control characters cannot be sent to the sensor; they were left out.");
    if (edit.LineBreaks)
        why << Say("Id_EditLineBreaks", "Line breaks became blanks.");
    SetStatusText(why.join(u' '));
}

// ---------------------------------------------------------------------------------------------
// View

QString TFlashwright_Main::PortText() const { return eSelCom->text(); }
void TFlashwright_Main::SetPortText(const QString &text) { eSelCom->setText(text); }
void TFlashwright_Main::FocusPort() { eSelCom->setFocus(); }
QString TFlashwright_Main::FileName() const { return Edit_Filename->text(); }
void TFlashwright_Main::SetFileName(const QString &text)
{
    // setText gives no editingFinished, so the facts are refreshed here by hand.
    Edit_Filename->setText(text);
    ShowImageFacts();
}

void TFlashwright_Main::ShowImageFacts()
{
    const TImageFacts facts = DescribeFirmwareFile(Edit_Filename->text());
    Edit_Filename->setToolTip(facts.Hint);
    statusPanel0->setText(facts.Summary);
}
// isHidden rather than isVisible, so the answer is right before the window is shown.
bool TFlashwright_Main::SerialPanelVisible() const { return !panelSN->isHidden(); }
void TFlashwright_Main::SetSerialPanelVisible(bool visible)
{
    panelSN->setVisible(visible);
    // Refitted only while the window shows; the first showEvent fits it anyway.
    if (isVisible())
        FitDesignSize(false);
}
bool TFlashwright_Main::WriteSerialOnFlash() const { return cbWriteSerialOnFlahFile->isChecked(); }
bool TFlashwright_Main::ShowSerialInBox() const { return cbShowSerialinBox->isChecked(); }
QString TFlashwright_Main::SerialToWrite() const { return Edit_SerialNr->text(); }
void TFlashwright_Main::SetSerialToWrite(const QString &text) { Edit_SerialNr->setText(text); }
QString TFlashwright_Main::SerialRead() const { return Edit_Serial_Read->text(); }
void TFlashwright_Main::SetSerialRead(const QString &text) { Edit_Serial_Read->setText(text); }
QString TFlashwright_Main::UserIdToWrite() const { return Edit_UserID_Write->text(); }
QString TFlashwright_Main::UserIdRead() const { return Edit_UserID_Read->text(); }
void TFlashwright_Main::SetUserIdRead(const QString &text) { Edit_UserID_Read->setText(text); }
void TFlashwright_Main::SetStatusText(const QString &text) { statusPanel1->setText(text); }
void TFlashwright_Main::ClearMessageLog() { Memo_Msg->clear(); }
void TFlashwright_Main::AppendMessageLog(const QString &line) { Memo_Msg->appendPlainText(line); }
QStringList TFlashwright_Main::MessageLogLines() const
{
    // An empty log splits into one empty string; it is returned as an empty list.
    QStringList lines = Memo_Msg->toPlainText().split(u'\n');
    if (lines.size() == 1 && lines.front().isEmpty())
        lines.clear();
    return lines;
}
void TFlashwright_Main::SetMessageLogVisible(bool visible)
{
    Memo_Msg->setVisible(visible);
    btnTerminal->setVisible(visible);
    btnScript->setVisible(visible);
    if (isVisible())
        FitDesignSize(false);
}

void TFlashwright_Main::SetDebugMode(bool value) { FOps->SetDebugMode(value); }
// False while FOps is not made yet; BuildControls and the first height calculation run before it
// exists.
bool TFlashwright_Main::DebugMode() const { return FOps && FOps->DebugMode(); }

// ---------------------------------------------------------------------------------------------
// Buttons

void TFlashwright_Main::OnException(const std::exception &e)
{
    // Beeps, writes the exception to the report log and shows its text in a box; called for every
    // exception that reaches RunButton.
    QApplication::beep();
    ReportException(e, ErrUnit_Main, QStringLiteral("StdOnException"), QString());
    // The text is data: with no arguments it is shown as it stands, never as a pattern.
    MessageBox(ExceptionMessage(e), {}, 0x101, 0);
}

bool TFlashwright_Main::RunButton(const std::function<void()> &work)
{
    // True only when work ran to its end; an abort and an exception both leave it false.
    bool completed = false;
    // Only the outermost RunButton clears FOperationRunning, so work that calls RunButton again
    // does not end the busy state of the run around it.
    const bool outer = !FOperationRunning;
    FOperationRunning = true;
    try {
        work();
        completed = true;
    } catch (const EAbort &) {
        // A cancel or a channel failure that was reported already.
    } catch (const std::exception &e) {
        OnException(e);
    }
    if (outer)
        FOperationRunning = false;
    // The buttons are rechecked after every run, whatever its end.
    CheckButtons();
    return completed;
}

void TFlashwright_Main::ShowWriteOutcome(const TOperationOutcome &o, const QString &written,
                                         const QString &failed)
{
    // Success shows the written text in the status bar only, with no box.
    if (o.Success) {
        SetStatusText(written);
        return;
    }
    // A cancel is named both in the status bar and in a box of its own style, never as a failure.
    if (o.Kind == TFailureKind::Cancelled) {
        const QString canceled = Say("Canceled", "Canceled");
        SetStatusText(canceled);
        MessageBox(QStringLiteral("^C|") + canceled, {}, MsgStyle_Canceled, 0);
        return;
    }
    SetStatusText(failed);
    // The failure stays in the status bar even when the channel's own box has shown it.
    if (OutcomeShownByChannel(o))
        return; // the channel's in-use or permission box named the cause already
    QString box = QStringLiteral("^C|") + failed;
    // The cause is added below the failure only when it says something else; a cause equal to the
    // failure text would repeat it.
    if (!o.Cause.isEmpty() && o.Cause != failed)
        box += QStringLiteral("^N|^N|^C|") + o.Cause;
    MessageBox(box, {}, MsgStyle_Failure, 0);
}

bool TFlashwright_Main::PortFieldTaken()
{
    // An empty problem means the port field is usable.
    const QString problem = PortFieldProblem(eSelCom->text());
    // The status bar names the port of the operation that runs, and keeps it with its outcome.
    if (problem.isEmpty()) {
        statusPort->setText(PortFieldName(eSelCom->text()));
        return true;
    }
    // A field that cannot be used clears the port from the status bar, reports the invalid port to
    // the log and the status bar, shows a box and selects the field's text so that a new port can
    // be typed over it.
    statusPort->clear();
    ReportException(EUpdaterFailure(TFailureKind::InvalidPort, problem), ErrUnit_Main, QString(), QString());
    SetStatusText(problem);
    MessageBox(QStringLiteral("^C|") + problem, {}, MsgStyle_Failure, 0);
    eSelCom->setFocus();
    eSelCom->selectAll();
    return false;
}

void TFlashwright_Main::RunRead(const std::function<void()> &work, const std::function<QString()> &done,
                                const QString &failed)
{
    // The text of an exception the read threw; it becomes the cause of the box only when the
    // outcome has none.
    QString escaped;
    RunButton([&] {
        try {
            work();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            // Shown below with the outcome, in the read's own box.
            ReportException(e, ErrUnit_Main, QStringLiteral("StdOnException"), QString());
            escaped = ExceptionMessage(e);
        }
    });
    TOperationOutcome o = FOps->LastOutcome();
    // A failed outcome that carries neither a kind nor a cause is taken to be the exception's, so
    // the box still says why.
    if (!o.Success && o.Kind == TFailureKind::None && o.Cause.isEmpty())
        o.Cause = escaped;
    // done() reads the field the read just filled, so it is called only on success.
    ShowWriteOutcome(o, o.Success ? done() : QString(), failed);
}

void TFlashwright_Main::btnUpdateClick()
{
    // The port first: a bad port stops before a serial number is taken from the counter.
    if (!PortFieldTaken())
        return;
    // A serial number is taken only when it is to be written with the update; when TakeSerial
    // fails the update does not start.
    if (SerialPanelVisible() && WriteSerialOnFlash() && !TakeSerial())
        return;
    RunButton([this] { FOps->Update(); });
    // Settled after the update whatever its outcome: GivenValueUse of the last outcome tells
    // FSerials what became of the taken number.
    SettleSerial();
}

void TFlashwright_Main::OfferSerial()
{
    QString problem;
    // A problem of the counter clears the offer, so TakeSerial later treats the field's number as
    // typed by hand.
    const QString offered = FSerials.Offered(problem);
    if (!problem.isEmpty()) {
        FOfferedSerial.clear();
        SetStatusText(problem);
        return;
    }
    if (offered.isEmpty()) {
        // No counter yet: the field's number is the first one it will give.
        FOfferedSerial = TrimCopy(Edit_SerialNr->text(), 1, SerialNumberLength);
        PrepareSn(FOfferedSerial);
        return;
    }
    // The counter's number replaces whatever the field held.
    FOfferedSerial = offered;
    Edit_SerialNr->setText(offered);
}

bool TFlashwright_Main::TakeSerial()
{
    // Cleared first, so that SettleSerial does nothing when this call takes no number.
    FTakenSerial.clear();
    QString typed = TrimCopy(Edit_SerialNr->text(), 1, SerialNumberLength);
    PrepareSn(typed);
    // A number that differs from the offer was typed or changed by hand: it is written without
    // going through the counter.
    if (FOfferedSerial.isEmpty() || typed != FOfferedSerial)
        return true; // typed by hand: written as it stands
    QString problem;
    // The offered number is reserved with the counter; the number returned may differ from the
    // offer and is the one written.
    FTakenSerial = FSerials.Take(FOfferedSerial, problem);
    if (FTakenSerial.isEmpty()) {
        const QString failed = Say("Serial_NotWritten", "The serial number was not written.");
        SetStatusText(failed);
        MessageBox(QStringLiteral("^C|") + failed + QStringLiteral("^N|^N|^C|") + problem, {}, MsgStyle_Failure, 0);
        return false;
    }
    // The field shows the number actually taken, which is the one the operation writes.
    Edit_SerialNr->setText(FTakenSerial);
    return true;
}

void TFlashwright_Main::SettleSerial()
{
    // Nothing was taken from the counter: there is nothing to settle.
    if (FTakenSerial.isEmpty())
        return;
    const TOperationOutcome &o = FOps->LastOutcome();
    const QString problem = FSerials.Settle(FTakenSerial, GivenValueUse(o), o.Cause);
    FTakenSerial.clear();
    // The taken number is settled first and then the next offer is read, so the field shows the
    // counter's new state.
    OfferSerial();
    if (!problem.isEmpty())
        MessageBox(QStringLiteral("^C|") + problem, {}, MsgStyle_Failure, 0);
}
void TFlashwright_Main::bSN_ReadClick()
{
    if (!PortFieldTaken())
        return;
    // The read's outcome or its exception shows in the read's box; on success the status says
    // which number was read.
    RunRead([this] { FOps->ReadSerial(); },
            [this] { return Say("Serial_ReadDone", "Serial number \"%s\" read.", {SerialRead()}); },
            Say("Serial_NotRead", "The serial number was not read."));
}
void TFlashwright_Main::bSN_WriteClick()
{
    if (!PortFieldTaken())
        return;
    // Taken before the write; a counter problem stops here with its own box.
    if (!TakeSerial())
        return;
    // A port that failed to open ends as an abort-class exception after its outcome was kept:
    // the outcome is shown in every case but the one OnException has shown already.
    bool shown = false;
    RunButton([this, &shown] {
        try {
            FOps->WriteSerial();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            // Only exceptions that RunButton passes on to OnException set shown; an abort leaves
            // it false, so its outcome still shows below.
            shown = true;
            throw;
        }
    });
    // Settled before any box, also after an exception, so the counter learns the outcome in every
    // case.
    SettleSerial();
    if (shown)
        return;
    const TOperationOutcome &o = FOps->LastOutcome();
    ShowWriteOutcome(o, Say("Serial_Written", "Serial number \"%s\" written.", {o.Written}),
                     Say("Serial_NotWritten", "The serial number was not written."));
}
void TFlashwright_Main::bID_ReadClick()
{
    if (!PortFieldTaken())
        return;
    RunRead([this] { FOps->ReadId(); },
            [this] { return Say("Id_ReadDone", "Identification \"%s\" read.", {UserIdRead()}); },
            Say("Id_NotRead", "The identification was not read."));
}
void TFlashwright_Main::bID_WriteClick()
{
    // An empty identification erases the sensor's: asked first, No is the default.
    if (TrimStr(Edit_UserID_Write->text()).isEmpty() &&
        MessageBox(QStringLiteral("^C|") + Say("Id_EraseQuestion", "Erase the identification?"), {},
                   MsgStyle_Question, 1) != mbrs_Yes)
        return;
    // Checked after the question, so a No ends the click without a port message.
    if (!PortFieldTaken())
        return;
    bool shown = false;
    RunButton([this, &shown] {
        try {
            FOps->WriteId();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            shown = true; // OnException shows it
            throw;
        }
    });
    if (shown)
        return;
    const TOperationOutcome &o = FOps->LastOutcome();
    ShowWriteOutcome(o, Say("Id_Written", "Identification \"%s\" written.", {o.Written}),
                     Say("Id_NotWritten", "The identification was not written."));
}

void TFlashwright_Main::btnRefreshSerialClick()
{
    // The abort flag is cleared before the scan is posted; the scan runs from the event loop.
    opAbort_Clear();
    QCoreApplication::postEvent(this, new QEvent(EventType(UMScanComms)));
}

void TFlashwright_Main::btnHelpClick()
{
    opAbort_Clear();
    // The help name comes from the current language's subfolder, so Help opens the page in the
    // chosen language.
    RunButton([] { OpenHelpPageWatched(ReadFirstHelpName(LngSubFolder)); });
}

void TFlashwright_Main::btnAboutClick()
{
    opAbort_Clear();
    RunButton([this] { AboutProc(this); });
}

void TFlashwright_Main::btnDevMgrClick()
{
    opAbort_Clear();
    RunButton([this] { DeviceWindowProc(this); });
}

void TFlashwright_Main::btnTerminalClick()
{
    opAbort_Clear();
    // Terminal and Script use the port field's text, so it must pass PortFieldTaken first.
    if (!PortFieldTaken())
        return;
    RunButton([this] { TerminalProc(this, eSelCom->text()); });
}

void TFlashwright_Main::btnScriptClick()
{
    opAbort_Clear();
    if (!PortFieldTaken())
        return;
    RunButton([this] {
        const QString path = ScriptFileProc(this);
        if (path.isEmpty())
            return;
        AppendMessageLog(QStringLiteral("//=== Script ") + path);
        // One script at a time: the button waits for the run's end.
        btnScript->setEnabled(false);
        // The guard turns the button on again also when RunScriptFile throws.
        const auto enable = qScopeGuard([this] { btnScript->setEnabled(true); });
        const TScriptRunResult r = RunScriptFile(path, eSelCom->text(), FOps->Timing(),
                                                 [this](const QString &line) { AppendMessageLog(line); });
        // The status bar shows the script's file name with "Ok" or the failure's cause; the box
        // comes only for a failure, never for a cancel.
        SetStatusText(r.Success ? QFileInfo(path).fileName() + QStringLiteral(": Ok") : r.Cause);
        if (!r.Success && !r.Cancelled)
            MessageBox(r.Cause, {}, MsgStyle_Failure, 0);
    });
}

void TFlashwright_Main::btnOpenFileClick()
{
    // The dialog starts at the current file; its texts are read from the language file below
    // because it is made after the last language change.
    QFileDialog dlg(this, QStringLiteral("Open File"), Edit_Filename->text());
    dlg.setObjectName(QStringLiteral("OpenDialog_Firmware"));
    dlg.setDefaultSuffix(QStringLiteral("gbl"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters(FilterToNameFilters(FFileFilter));
    // Made after the last language change: its texts are read now.
    LngTranslator1->ReadCaptions(&dlg);
    if (!Edit_Filename->text().isEmpty())
        dlg.selectFile(Edit_Filename->text());
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        SetFileName(dlg.selectedFiles().front());
}

// ---------------------------------------------------------------------------------------------
// Files dropped on the window

void TFlashwright_Main::DropFiles(const QStringList &paths)
{
    // Only the first path that is an existing file is taken; a drop with none changes nothing.
    const QString path = FirstExistingFile(paths);
    if (!path.isEmpty())
        SetFileName(path);
}

void TFlashwright_Main::dragEnterEvent(QDragEnterEvent *e)
{
    // Any drag with URLs is accepted here; URLs that are not local files are left out at the drop.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TFlashwright_Main::dropEvent(QDropEvent *e)
{
    QStringList paths;
    for (const QUrl &url : e->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    DropFiles(paths);
    e->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Port list and device events

void TFlashwright_Main::PickPortEntry(const QString &entry) { eSelCom->setText(PortFieldText(entry)); }

void TFlashwright_Main::AttachHotplugWatcher(TSerialHotplugWatcher *watcher)
{
    // The watcher is only connected to: it is neither owned nor disconnected here.
    connect(watcher, &TSerialHotplugWatcher::PortArrived, this,
            [this](const QString &n) { OnDeviceEvent(true, n); });
    connect(watcher, &TSerialHotplugWatcher::PortRemoved, this,
            [this](const QString &n) { OnDeviceEvent(false, n); });
}

void TFlashwright_Main::OnDeviceEvent(bool arrival, const QString &portName)
{
    ProcessBegin(nullptr, true);
    // NoteDeviceEvent returns the name the event concerns, which is compared below with the port
    // of the flash channel.
    const QString name = NoteDeviceEvent(FPortRefresh, arrival, portName, isVisible());
    // Only an event for the port the flash channel uses reactivates or closes it; the names are
    // compared ignoring case.
    if (TCommPort *com = FOps->FlashCom(); com && com->PortName().compare(name, Qt::CaseInsensitive) == 0)
        QCoreApplication::postEvent(this, new TActivateEvent(arrival));
    // ScanCommList
    if (isVisible())
        QCoreApplication::postEvent(this, new QEvent(EventType(UMScanComms)));
    ProcessEnd(true);
}

void TFlashwright_Main::DoScanComms()
{
    ProcessBegin(eSelCom, true);
    try {
        // The drop-down is closed before its entries change under it.
        eSelCom->CloseDropDown();
        TSerialPortList list;
        FillSerialPortsList(list, QString());
        // A port this user may not open says so in its entry.
        MarkUnusablePorts(list, CurrentPortMap(), DeviceMayBeOpened);
        // Cleared only after the new list was filled and marked: when those throw, FPortEntries
        // keeps the entries of the last good scan and ApplyScan works with them.
        FPortEntries.clear();
        for (const TSerialPortEntry &entry : list)
            FPortEntries << entry.Text;
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QStringLiteral("UMScanComms"), QString());
    }
    const TScanOutcome out = ApplyScan(FPortRefresh, eSelCom->text(), FPortEntries);
    // The text is set only when ApplyScan changed it, so an unchanged field does not emit
    // textChanged and recheck the buttons.
    if (out.PortText != eSelCom->text())
        eSelCom->setText(out.PortText);
    eSelCom->SetItems(FPortEntries);
    // Kept in FDropDownEnabled as well as set on the picker.
    FDropDownEnabled = out.DropDownEnabled;
    eSelCom->SetDropDownEnabled(FDropDownEnabled);
    ProcessEnd(true);
}

void TFlashwright_Main::DoActivateCommDev(bool arrival)
{
    // The thread sleeps for the pause, so the port has settled before the channel is touched;
    // nothing else of the window runs meanwhile.
    QThread::msleep(ActivatePauseMs);
    TCommPort *com = FOps->FlashCom();
    if (!com)
        return;
    // Arrival reopens only a channel that a removal closed before, as AutoTerminated marks; a
    // channel the user closed stays closed. Unplugging an open port sets AutoTerminated and closes
    // it; plugging it in again opens it and clears the mark.
    if (arrival) {
        if (com->AutoTerminated) {
            com->AutoTerminated = false;
            com->SetActive(true);
        }
    } else if (com->Active()) {
        com->AutoTerminated = true;
        com->SetActive(false);
    }
}

bool TFlashwright_Main::eventFilter(QObject *watched, QEvent *e)
{
    // Only resizes of the panels and of the button row move controls; every event then goes on to
    // the form's own filter.
    if (e->type() == QEvent::Resize && (watched == scrollPanels->widget() || watched == panelBtn))
        FollowWidth(static_cast<QWidget *>(watched));
    return TstForm::eventFilter(watched, e);
}

void TFlashwright_Main::FollowWidth(QWidget *container)
{
    const int width = container->width();
    // How far the top panel is below the design width, limited to what MinClientWidth allows: a
    // panel 50 pixels narrower gives 50, a wider one gives 0, and anything narrower than
    // MinClientWidth gives ClientWidth minus MinClientWidth.
    const int squeeze =
        std::clamp(mainsize::ClientWidth - width, 0, mainsize::ClientWidth - mainsize::MinClientWidth);
    // Moves w left by shift and narrows it by shrink, always from its design place.
    auto place = [&](QWidget *w, int shift, int shrink) {
        const QRect r = FDesignPlaces.value(w);
        w->setGeometry(r.x() - shift, r.y(), r.width() - shrink, r.height());
    };
    if (container == panelBtn) {
        // Exit keeps its distance from the right edge.
        place(btnExit, mainsize::ClientWidth - width, 0);
    } else {
        // The port and file fields shrink by squeeze and the buttons to their right move left by
        // the same amount, so the gaps between them stay.
        place(eSelCom, 0, squeeze);
        place(btnRefreshSerial, squeeze, 0);
        place(btnDevMgr, squeeze, 0);
        place(Edit_Filename, 0, squeeze);
        place(btnOpenFile, squeeze, 0);
        place(btnUpdate, squeeze, 0);
    }
    // Each bevel of this container keeps equal margins on both sides: its width is the container's
    // width less twice its x.
    for (QFrame *line : FBevels)
        if (container->isAncestorOf(line))
            line->resize(std::max(0, width - 2 * line->x()), line->height());
}

void TFlashwright_Main::KeepProcessBoxAbove(bool toFront)
{
    TQtProcessBoxView *view = ProcessBoxWindowView();
    // No process box window: nothing to keep above.
    QWidget *box = view ? view->Window() : nullptr;
    if (!box)
        return;
    // Transient for this window: the window manager keeps it above the window and raises it
    // with it. Set before the box is first shown, when the property goes to the manager.
    box->winId();
    // Set only while this window is disabled and only once, when the box has no transient parent
    // yet.
    if (!isEnabled() && box->windowHandle() && windowHandle() &&
        box->windowHandle()->transientParent() == nullptr)
        box->windowHandle()->setTransientParent(windowHandle());
    // Only a visible box is raised and activated.
    if (toFront && box->isVisible()) {
        box->raise();
        box->activateWindow();
    }
}

bool TFlashwright_Main::event(QEvent *e)
{
    // The process box disables the window while it shows: it becomes the box's transient
    // parent, and a click on the disabled window brings the box (and its Cancel) to the front.
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        KeepProcessBoxAbove(false);
    else if (e->type() == QEvent::WindowActivate && !isEnabled())
        KeepProcessBoxAbove(true);
    // The window manager's frame becomes known after the first showing: the window is fitted
    // once more with it, so that its title bar is on the screen too.
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && FShownOnce && !FFrameFitted &&
        frameGeometry().size() != size()) {
        // Done once: later moves and resizes do not refit.
        FFrameFitted = true;
        FitOnScreen(this, size(), false, false);
    }
    if (e->type() == EventType(UMScanComms)) {
        try {
            // An exception of the scan goes to the report log only; the event is used up either
            // way.
            DoScanComms();
        } catch (const std::exception &ex) {
            ReportException(ex, ErrUnit_Main, QStringLiteral("UMScanComms"), QString());
        }
        return true;
    }
    if (e->type() == EventType(UMActivateCommDev)) {
        // The activation runs inside RunButton, so closing waits for it and its exceptions show in
        // a box.
        RunButton([&] { DoActivateCommDev(static_cast<TActivateEvent *>(e)->Arrival); });
        return true;
    }
    return TstForm::event(e);
}

// ---------------------------------------------------------------------------------------------
// Languages

void TFlashwright_Main::FillLanguageTabs()
{
    // Removing and adding tabs emit currentChanged; the flag keeps tsLangIDChange from changing
    // the language meanwhile.
    FFillingTabs = true;
    while (tsLangID->count() > 0)
        tsLangID->removeTab(0);
    TLngIdStringList langs(false);
    GetValidLanguages(&langs);
    for (int i = 0; i < langs.Count(); ++i) {
        const int tab = tsLangID->addTab(langs.Strings(i));
        // Each tab carries its language's id, which tsLangIDChange and LanguageChanged compare
        // with CurrentLangID.
        tsLangID->setTabData(tab, langs.Objects(i));
        if (langs.Objects(i) == CurrentLangID)
            tsLangID->setCurrentIndex(tab);
    }
    FFillingTabs = false;
}

void TFlashwright_Main::tsLangIDChange(int index)
{
    // Ignored while the tabs are filled, and for index -1, which the bar reports when it has no
    // tabs.
    if (FFillingTabs || index < 0)
        return;
    SetLanguage(tsLangID->tabData(index).toInt(), true);
}

void TFlashwright_Main::LanguageChanged()
{
    LngTranslation_ProcessBox();
    LngTranslation_Connections();
    FFileFilter = BuildFilter({QStringLiteral("*.gbl"), QStringLiteral("*.*")});
    // The title is read from the language file, with the default when the file has none.
    SetApplicationTitle(RdStrEx(QStringLiteral("Application"), QStringLiteral("Title"), AppTitleDefault));
    setWindowTitle(ApplicationTitle());
    // The image's facts in the status bar and the hint are texts of the language too.
    ShowImageFacts();
    // The tab follows the current language without running tsLangIDChange, so SetLanguage is not
    // entered again.
    for (int i = 0; i < tsLangID->count(); ++i)
        if (tsLangID->tabData(i).toInt() == CurrentLangID && tsLangID->currentIndex() != i) {
            FFillingTabs = true;
            tsLangID->setCurrentIndex(i);
            FFillingTabs = false;
        }
}

// ---------------------------------------------------------------------------------------------
// Saved state

void TFlashwright_Main::ReadFromIni(TKIV_CustomIniFile &F, const QString &Section)
{
    // Each key's default is the field's current value, so a key missing from the file leaves its
    // field as it was.
    TstForm::ReadFromIni(F, Section);
    eSelCom->setText(F.ReadString(Section, QStringLiteral("COM"), eSelCom->text()));
    cbWriteSerialOnFlahFile->setChecked(
        F.ReadBool(Section, QStringLiteral("PrgSN"), cbWriteSerialOnFlahFile->isChecked()));
    cbShowSerialinBox->setChecked(
        F.ReadBool(Section, QStringLiteral("ShowSNBx"), cbShowSerialinBox->isChecked()));
    Edit_SerialNr->setText(F.ReadString(Section, QStringLiteral("SN"), Edit_SerialNr->text()));
    // The counter's offer wins over a saved number: that one may be on a sensor by now.
    OfferSerial();
    // The firmware file of the last run, while it still exists; a file the command line named
    // stays.
    const QString file = F.ReadString(Section, QStringLiteral("File"), QString());
    // The saved file is taken only when the command line named none and the file still exists.
    if (!FFileFromCommandLine && !file.isEmpty() && QFileInfo(file).isFile())
        SetFileName(file);
}

void TFlashwright_Main::WriteToIni(TKIV_CustomIniFile &F, const QString &Section)
{
    // Writes the same keys ReadFromIni reads, with the fields' current values.
    TstForm::WriteToIni(F, Section);
    F.WriteString(Section, QStringLiteral("COM"), eSelCom->text());
    F.WriteBool(Section, QStringLiteral("PrgSN"), cbWriteSerialOnFlahFile->isChecked());
    F.WriteBool(Section, QStringLiteral("ShowSNBx"), cbShowSerialinBox->isChecked());
    F.WriteString(Section, QStringLiteral("SN"), Edit_SerialNr->text());
    F.WriteString(Section, QStringLiteral("File"), Edit_Filename->text());
}

} // namespace flashwright::ui
