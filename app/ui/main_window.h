#pragma once
// The updater's window (flashwright::ui::TFlashwright_Main; the operations it runs are
// flashwright::TUpdaterOperations): port picker, firmware file, Update, identification and serial
// numbers, the message log with the Terminal and Script buttons in debug mode, language tabs,
// About, Help and Exit.
//
// The window implements the updater's view (app/sensor/updater_view.h) and owns one operations object
// (app/sensor/updater_operations.h) that runs every button's work; the rules that need no widget live in
// app/ui/main_window_rules.h. Device events arrive through OnDeviceEvent (the program connects a
// hot-plug watcher; tests call it directly) and are turned into posted rescans and channel
// activations, never direct calls, because their order against a running operation matters.
//
// F1 opens the window's help file, Help/ReadFirst.html below the program's folder (the start
// page that leads to each language's pages); the Help button opens the page of the loaded
// language. Both are watched (app/ui/desktop_page.h): a page no browser opens is named in a box.
//
// Every operation on a port takes the port field by the command line's rule (PortFieldProblem):
// a text that names no port opens nothing. While an operation's process box is up, the box is
// transient for this window and comes to the front when the window is clicked. The window can
// be resized; below its design size (a small screen) the panels scroll and the fields shrink.
//
// Main thread only. No exception leaves an event handler: every button catches what its
// operation raises and shows it (OnException); abort-class exceptions are dropped silently.

#include "app/sensor/updater_operations.h"
#include "app/ui/main_window_rules.h"
#include "app/sensor/updater_timing.h"
#include "app/sensor/updater_view.h"
#include "app/ui/window_presets.h"
#include "app/ui/window_serials.h"

#include "services/ui/std_form.h"
#include <QDate>

#include <QList>
#include <QMap>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTabBar;
class QToolButton;

namespace kiv {
class TCommPortPicker;
class TKIV_CustomIniFile;
class TLngTranslator;
class TSerialHotplugWatcher;
} // namespace kiv

namespace flashwright::ui {

// Posted to the window: refill the port list, react to the channel's own port.
enum TMainWindowEvent { UMScanComms = 1000 + 412, UMActivateCommDev = 1000 + 413 };

class TFlashwright_Main : public kiv::TstForm, public IUpdaterView {
    Q_OBJECT
public:
    // args: the program's parameters (without the program name), applied first.
    explicit TFlashwright_Main(const QStringList &args, TUpdaterTiming timing = {},
                               QWidget *parent = nullptr);
    ~TFlashwright_Main() override;

    flashwright::TUpdaterOperations &Operations() { return *FOps; }
    // "RD" among the program's arguments: the kept desktop is restored.
    bool RestoreDesktop() const { return FPresets.RestoreDesktop; }
    // The date behind the serial field's start value (tests pin it).
    static void SetClock(std::function<QDate()> today);

    // ---- IUpdaterView ----
    QString PortText() const override;
    void SetPortText(const QString &text) override;
    void FocusPort() override;
    QString FileName() const override;
    void SetFileName(const QString &text) override;
    bool SerialPanelVisible() const override;
    void SetSerialPanelVisible(bool visible) override;
    bool WriteSerialOnFlash() const override;
    bool ShowSerialInBox() const override;
    QString SerialToWrite() const override;
    void SetSerialToWrite(const QString &text) override;
    QString SerialRead() const override;
    void SetSerialRead(const QString &text) override;
    QString UserIdToWrite() const override;
    QString UserIdRead() const override;
    void SetUserIdRead(const QString &text) override;
    void SetStatusText(const QString &text) override;
    void ClearMessageLog() override;
    void AppendMessageLog(const QString &line) override;
    QStringList MessageLogLines() const override;
    void SetMessageLogVisible(bool visible) override;

    // ---- Port list ----
    QStringList PortEntries() const { return FPortEntries; }
    bool PortDropDownEnabled() const { return FDropDownEnabled; }
    // A serial port arrived or was removed (WMDeviceChange).
    void OnDeviceEvent(bool arrival, const QString &portName);
    void AttachHotplugWatcher(kiv::TSerialHotplugWatcher *watcher);
    // eSelComSetText: what a picked entry leaves in the field.
    void PickPortEntry(const QString &entry);
    const TPortRefresh &PortRefresh() const { return FPortRefresh; }

    // ---- Files ----
    // WMDROPFILES: the first dropped path that exists as a file goes into the file field.
    void DropFiles(const QStringList &paths);
    QString FileFilter() const { return FFileFilter; }

    // ---- Buttons (the test API presses them through these) ----
    void btnUpdateClick();
    void bSN_ReadClick();
    void bSN_WriteClick();
    void bID_ReadClick();
    void bID_WriteClick();
    void btnRefreshSerialClick();
    void btnHelpClick();
    void btnAboutClick();
    void btnDevMgrClick();
    void btnOpenFileClick();

    void SetDebugMode(bool value);
    bool DebugMode() const;
    // The client height the window takes when shown.
    int DesignClientHeight() const;
    // Settings of the window (the saved state's user section): the port, the two serial
    // switches, the serial number and the firmware file (taken back while it exists and the
    // command line named none).
    void ReadFromIni(kiv::TKIV_CustomIniFile &F, const QString &Section) override;
    void WriteToIni(kiv::TKIV_CustomIniFile &F, const QString &Section) override;

    // The handler for exceptions that leave an event handler.
    static void OnException(const std::exception &e);

    // What the About and device buttons open (tests replace them; none restores the window).
    static void SetAboutProc(std::function<void(QWidget *parent)> proc);
    static void SetDeviceWindowProc(std::function<void(QWidget *parent)> proc);
    // The terminal window of debug mode, opened on the port field's text.
    static void SetTerminalProc(std::function<void(QWidget *parent, const QString &port)> proc);
    void btnTerminalClick();
    // The Script button of debug mode: asks for a script file (ScriptFileProc; an empty answer
    // does nothing) and runs it with the channel words on the port field's port
    // (app/sensor/script_file_run.h). DISPLAY texts and debug lines go to the message log; a failure
    // shows the red failure box naming the file, line and cause; a cancel shows nothing.
    static void SetScriptFileProc(std::function<QString(QWidget *parent)> proc);
    void btnScriptClick();

    // An operation of a button is running (its process box is up): a close request is refused.
    bool OperationRunning() const { return FOperationRunning; }

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    // Refused while an operation runs: the window manager's close request reaches the window
    // even while it is disabled, and the operation, its Cancel and the saved desktop must not
    // be cut off.
    void closeEvent(QCloseEvent *e) override;
    // Enter in a field: the identification field writes the identification (as Write), the
    // serial field the serial number (as Write Serial); the read-only fields start nothing.
    // Elsewhere, the port and file fields included, Enter presses the default button (Update);
    // with the port list open, Enter only accepts its entry.
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    // The panels' and the button panel's width changes (FollowWidth).
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void BuildControls();
    void CheckButtons();
    void Edit_FilenamePropertiesChange();
    // The picked file's facts in the file field's hint and the status bar (every pick, drop,
    // preset and edit of the field).
    void ShowImageFacts();
    void DoScanComms();
    void DoActivateCommDev(bool arrival);
    void LanguageChanged();
    void FillLanguageTabs();
    void tsLangIDChange(int index);
    // Runs a button's work; false when an exception left it (shown by OnException, or an
    // abort-class one that is dropped).
    bool RunButton(const std::function<void()> &work);
    // The outcome of a write or a read (Write, Write Serial, Read, Read Serial): the status bar
    // says what was written or read; a failure shows the red box with the cause (written and
    // read-back values on a mismatch) unless the channel's own box named it already (a port in
    // use, no permission), a cancel the yellow one.
    void ShowWriteOutcome(const TOperationOutcome &o, const QString &written, const QString &failed);
    void IdentificationFieldEdited(const TSendableEdit &edit);
    // The process box that disabled this window: made transient for it; toFront raises it.
    void KeepProcessBoxAbove(bool toFront);
    // The design size (width at least the design width, height DesignClientHeight), within the
    // screen's free area.
    void FitDesignSize(bool centre);
    // Places the controls of container for its width: below the design width the port and file
    // fields shrink and the buttons right of them move left (to MinClientWidth); the separators
    // span the width and Exit keeps its distance from the right edge.
    void FollowWidth(QWidget *container);
    // Every operation on a port takes the port field exactly (PortFieldProblem): a text that
    // names no port is refused in the red box, before anything is opened, and the field gets the
    // focus. True when it names one; the status bar then names the port (beside the outcome).
    bool PortFieldTaken();
    // A read (identification, serial number): a failure shows the red box with its cause (also
    // a failed opening, which the channel reported already), a success names the value (done) in
    // the status bar. The operation clears its field first, so a failure never leaves the
    // previous sensor's value.
    void RunRead(const std::function<void()> &work, const std::function<QString()> &done,
                 const QString &failed);
    void ApplyCaptions();
    // The serial field shows the number the counter offers (app/ui/window_serials.h); a problem
    // with the counter file goes to the status bar.
    void OfferSerial();
    // Before a write of the serial field: an offered number is reserved in the counter file (the
    // field shows the one reserved, another station may have taken the offered one); a number
    // typed by hand is written as typed. False (a red box names the cause) when the counter
    // gives none.
    bool TakeSerial();
    // After the write: what became of a reserved number goes to the counter, and the field
    // shows the next offer.
    void SettleSerial();

    std::unique_ptr<flashwright::TUpdaterOperations> FOps;
    flashwright::TWindowPresets FPresets;
    TPortRefresh FPortRefresh;
    QStringList FPortEntries;
    bool FDropDownEnabled = false;
    QString FFileFilter;
    bool FFillingTabs = false;
    bool FOperationRunning = false;
    bool FFileFromCommandLine = false;    // FILE= (or a plain file) named the firmware file
    flashwright::TWindowSerials FSerials;
    QString FOfferedSerial; // the number the field was given by the counter
    QString FTakenSerial;   // reserved for the running write
    QMap<QWidget *, QRect> FDesignPlaces; // the design places of the controls FollowWidth moves
    QList<QFrame *> FBevels;
    bool FShownOnce = false;   // sized and placed at the first showing
    bool FFrameFitted = false; // fitted again once the window manager's frame was known

    QTabBar *tsLangID = nullptr;
    QScrollArea *scrollPanels = nullptr;
    QFrame *panMain = nullptr;
    QFrame *panelSN = nullptr;
    QFrame *panelBtn = nullptr;
    QLabel *labelCOM = nullptr;
    kiv::TCommPortPicker *eSelCom = nullptr;
    QPushButton *btnRefreshSerial = nullptr;
    QPushButton *btnDevMgr = nullptr;
    QLabel *labelFile = nullptr;
    QLineEdit *Edit_Filename = nullptr;
    QToolButton *btnOpenFile = nullptr;
    QPushButton *btnUpdate = nullptr;
    QLabel *labelUserID_ToWrite = nullptr;
    QLineEdit *Edit_UserID_Write = nullptr;
    QPushButton *bID_Write = nullptr;
    QLabel *labelUserID_ToRead = nullptr;
    QLineEdit *Edit_UserID_Read = nullptr;
    QPushButton *bID_Read = nullptr;
    QCheckBox *cbWriteSerialOnFlahFile = nullptr;
    QLabel *labelSerialToWrite = nullptr;
    QLineEdit *Edit_SerialNr = nullptr;
    QPushButton *bSN_Write = nullptr;
    QLabel *labelSerialToRead = nullptr;
    QLineEdit *Edit_Serial_Read = nullptr;
    QPushButton *bSN_Read = nullptr;
    QCheckBox *cbShowSerialinBox = nullptr;
    QPlainTextEdit *Memo_Msg = nullptr;
    QPushButton *btnAbout = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnExit = nullptr;
    QPushButton *btnTerminal = nullptr;
    QPushButton *btnScript = nullptr;
    QStatusBar *dxStatusBar1 = nullptr;
    QLabel *statusPanel0 = nullptr;
    QLabel *statusPanel1 = nullptr;
    QLabel *statusPort = nullptr; // the port of the last operation ("COM200")
    kiv::TLngTranslator *LngTranslator1 = nullptr;
};

} // namespace flashwright::ui
