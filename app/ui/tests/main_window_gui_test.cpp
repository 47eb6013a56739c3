// The main window under the offscreen platform: its controls, the command line's presets, the
// height rule, drops, the port list following device events, languages and the saved state.

#include "app/sensor/app_startup.h"
#include "app/tests/test_gbl.h"
#include "app/ui/main_window.h"
#include "app/ui/tests/test_message_boxes.h"
#include "comm/hotplug_watcher.h"
#include "comm/port_discovery.h"
#include "comm/tests/test_hotplug_source.h"
#include "services/clipboard.h"
#include "services/help_and_mail.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/report_errors.h"
#include "services/shell_exec.h"
#include "services/tests/test_qstring_print.h"
#include "services/tests/test_recording_opener.h"
#include "services/text_catalogue.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/lng_translator.h"
#include "services/ui/tests/test_gui_helpers.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using flashwright::LoadLanguage;
using flashwright::StartUnits;
using flashwright::StopUnits;
using flashwright::testing::RecordBoxes;
using flashwright::ui::TFlashwright_Main;

namespace {

// Fixture for every test here. Each test gets its own temporary folder as the current directory
// and as the XDG data, config and state roots. It also gets an editable fake serial device list
// and a fixed clock. The window is held in a unique_ptr so a test can rebuild it with other
// command-line arguments or drop it before TearDown.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Units are started and the English catalogue is loaded before any window exists. Every
        // test therefore begins with English texts, whatever language an earlier test left
        // selected.
        StartUnits();
        kiv::InstallFormTranslators();
        LoadLanguage(QStringLiteral("English"));
        // The lambda reads `devices` at each call, so a test that changes `devices` changes what
        // the next enumeration sees. The list is always returned as present, even when it is
        // empty.
        kiv::SetSerialDeviceSource([this] { return std::optional<kiv::TSerialDeviceList>(devices); });
        // A fixed clock makes values the window derives from the date the same on every run; the
        // serial checked in ControlsAndStartValues depends on it.
        TFlashwright_Main::SetClock([] { return QDate(2025, 12, 3); });
        // The window's search for a firmware file in the current folder, and any relative path,
        // resolve inside this test's temporary folder.
        QDir::setCurrent(dir.path());
        // The window's serial counter lives in the user's data folder: this test's own.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        // Config and state roots are redirected as well, so saved settings from the machine or
        // from other tests are neither read nor overwritten.
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    }
    void TearDown() override
    {
        // The window goes first, while the device source, the clock and the translators it may
        // still use exist; the rest undoes SetUp in reverse order.
        window.reset();
        // Called without an argument, it restores the default device source.
        kiv::SetSerialDeviceSource();
        TFlashwright_Main::SetClock({});
        kiv::DoneFormTranslators();
        StopUnits();
    }
    TFlashwright_Main &Make(const QStringList &args = {})
    {
        // make_unique builds the new window before the assignment destroys the old one, so two
        // windows exist briefly. Loops call window.reset() before Make so that only one window is
        // ever alive at a time.
        window = std::make_unique<TFlashwright_Main>(args);
        return *window;
    }
    template <typename T> T *Child(const char *name)
    {
        // Searches the current window's descendants by objectName and returns nullptr when none
        // matches. Make must have been called first.
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // Delivers posted events (deferred slots, queued signals) at once, so the effects of show() or
    // a device event are visible to the checks that follow.
    static void Pump() { QCoreApplication::sendPostedEvents(); }

    // The folder and its contents are removed when the fixture is destroyed, after TearDown.
    QTemporaryDir dir;
    // The list read by the device source lambda installed in SetUp.
    kiv::TSerialDeviceList devices;
    std::unique_ptr<TFlashwright_Main> window;
};

TEST_F(MainWindow, ControlsAndStartValues)
{
    QFile(dir.filePath("fw.GBL")).open(QIODevice::WriteOnly);
    TFlashwright_Main &w = Make();
    // Expected captions per language; '&' marks the mnemonic letter, so it must match exactly.
    const struct {
        const char *Name;
        const char *English, *German;
    } buttons[] = {
        {"btnRefreshSerial", "Refresh Serial &List", "&Portliste aktualisieren"},
        {"btnDevMgr", "&Device Manager", "&Geräte-Manager"},
        {"btnUpdate", "&Update", "&Update"},
        {"bID_Write", "&Write", "&Schreiben"},
        {"bID_Read", "&Read", "&Lesen"},
        {"bSN_Write", "Write &Serial", "Seriennr. sch&reiben"},
        {"bSN_Read", "Read Ser&ial", "Seriennr. l&esen"},
        {"btnAbout", "&About", "&Info"},
        {"btnHelp", "&Help", "&Hilfe"},
        {"btnExit", "E&xit", "&Beenden"},
    };
    auto *tabs = Child<QTabBar>("tsLangID");
    // Switching to Deutsch and then back to English checks that retranslation works in both
    // directions, not only from the start state.
    for (const char *language : {"English", "Deutsch", "English"}) {
        // Tabs are chosen by their text, not by index. If no tab matches, the current tab stays
        // and the caption checks fail.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == language)
                tabs->setCurrentIndex(i);
        const bool german = QString::fromLatin1(language) == "Deutsch";
        for (const auto &b : buttons) {
            auto *button = Child<QPushButton>(b.Name);
            ASSERT_NE(button, nullptr) << b.Name;
            EXPECT_EQ(button->text(), QString::fromUtf8(german ? b.German : b.English))
                << b.Name << " " << language;
        }
        EXPECT_EQ(Child<QCheckBox>("cbWriteSerialOnFlahFile")->text(),
                  german ? "Seriennummer beim Update schreiben" : "Write Serial While Update");
        // The port field is the library's own edit control: its list's hint follows too.
        auto *port = Child<kiv::Tkiv_Custom_Edit>("eSelCom");
        EXPECT_EQ(port->_ComboBox().Hint(),
                  german ? QStringLiteral("Die seriellen Schnittstellen dieses Computers")
                         : QStringLiteral("The serial ports of this computer"));
        EXPECT_TRUE(
            port->toolTip().startsWith(german ? "Die serielle Schnittstelle" : "The sensor's serial port"));
    }
    // Update is the default button, which is why Enter in a field that does not handle Enter
    // presses it (see EnterInAFieldStartsOnlyItsOwnWrite).
    EXPECT_TRUE(Child<QPushButton>("btnUpdate")->isDefault());
    // The identification field takes 16 characters (an emoji counts once), no quote, no control:
    // a pasted text that breaks a rule is cut to what can be sent and the status bar says why,
    // typing stops at the sixteenth character.
    auto *id = Child<QLineEdit>("Edit_UserID_Write");
    auto *status = Child<QLabel>("dxStatusBar1_Panel1");
    // Each row gives a whole pasted text, what the field keeps, and the start of the status
    // message that explains the change.
    const struct {
        QString Pasted;
        QString Kept;
        const char *Why; // the start of the status text; empty: none
    } pasting[] = {
        {"Line 4 / Bench 2", "Line 4 / Bench 2", ""},
        {QString::fromUtf8("123456789012345\U0001F600"), QString::fromUtf8("123456789012345\U0001F600"), ""},
        {"1234567890123456X", "1234567890123456", "The identification keeps at most 16 characters"},
        {"ab\"c", "abc", "Double quotes and control characters cannot be sent"},
        {"a\rb", "a b", "Line breaks became blanks."},
        {"Line 4\nBench 2\n", "Line 4 Bench 2 ", "Line breaks became blanks."},
    };
    // Both the field and the status text are cleared first, so a previous row's result cannot
    // satisfy this row.
    for (const auto &p : pasting) {
        id->clear();
        status->clear();
        // insert() delivers the whole text in one step, as a paste does, so the cutting rules
        // apply to it as a whole rather than key by key.
        id->insert(p.Pasted);
        EXPECT_EQ(id->text(), p.Kept) << p.Pasted.toStdString();
        // An empty Why string means the status bar must stay empty.
        if (*p.Why == 0)
            EXPECT_EQ(status->text(), QString()) << p.Pasted.toStdString();
        else
            EXPECT_TRUE(status->text().startsWith(QString::fromLatin1(p.Why)))
                << p.Pasted.toStdString() << " -> " << status->text().toStdString();
    }
    id->clear();
    // Seventeen characters and then a quote. Typing stops after the sixteenth character, so both
    // the X and the quote are dropped without a status message being checked.
    QTest::keyClicks(id, "1234567890123456X\"");
    EXPECT_EQ(id->text(), "1234567890123456");
    EXPECT_TRUE(Child<QLineEdit>("Edit_UserID_Read")->isReadOnly());
    // Worked from the fixed clock and the serial counter kept in this test's fresh data folder.
    EXPECT_EQ(w.SerialToWrite(), "25120001");
    EXPECT_EQ(w.FileName(), dir.filePath("fw.GBL"));
    EXPECT_FALSE(w.SerialPanelVisible());
    EXPECT_EQ(w.windowTitle(), "ZR315 Wireless Sensor Updater (for SL Gecko).");
    // No port yet: every device button is off.
    EXPECT_FALSE(Child<QPushButton>("btnUpdate")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("bID_Read")->isEnabled());
    // A port alone enables Update, because the file found at start-up is still set.
    w.SetPortText("COM3");
    EXPECT_TRUE(Child<QPushButton>("btnUpdate")->isEnabled());
    // Clearing the file disables only Update; the serial write stays enabled with just a port.
    w.SetFileName("");
    EXPECT_FALSE(Child<QPushButton>("btnUpdate")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("bSN_Write")->isEnabled());
}

TEST_F(MainWindow, CommandLinePresetsAndHeight)
{
    // Each case gives the arguments, the expected port, file, serial-panel and debug state, and
    // the height added over the no-argument window.
    const struct {
        QStringList Args;
        QString Port, File;
        bool PanelSN, Debug;
        int Extra;
    } cases[] = {
        {{}, "", "", false, false, 0},
        {{"/com=5", "FILE=/fw/a=b.gbl"}, "COM5", "/fw/a=b.gbl", false, false, 0},
        {{"WRSN=0"}, "", "", true, false, 175},
        {{"t!bg"}, "", "", false, true, 100},
        {{"WRSN", "T!BG", "COM|200"}, "COM200", "", true, true, 275},
    };
    // The base height comes from the first, argument-free case, so that case must stay first in
    // the table; otherwise base stays 0 and every height check fails.
    int base = 0;
    for (const auto &c : cases) {
        TFlashwright_Main &w = Make(c.Args);
        // The window is shown so that isVisible and height reflect real layout.
        w.show();
        EXPECT_EQ(w.PortText(), c.Port) << c.Args.join(' ').toStdString();
        EXPECT_EQ(w.FileName(), c.File);
        EXPECT_EQ(w.SerialPanelVisible(), c.PanelSN);
        EXPECT_EQ(w.DebugMode(), c.Debug);
        EXPECT_EQ(Child<QPlainTextEdit>("Memo_Msg")->isVisible(), c.Debug);
        if (c.Args.isEmpty())
            base = w.height();
        EXPECT_EQ(w.height(), base + c.Extra) << c.Args.join(' ').toStdString();
        // The shown height must equal the height the window reports for its design, for every
        // combination of panels.
        EXPECT_EQ(w.height(), w.DesignClientHeight());
        // Reset before the next Make so Child searches only the window of the next case.
        window.reset();
    }
}

TEST_F(MainWindow, DropTakesTheFirstExistingFile)
{
    TFlashwright_Main &w = Make();
    QFile(dir.filePath("second.bin")).open(QIODevice::WriteOnly);
    // The missing first path is skipped and second.bin, which exists, is taken; third.gbl was
    // never created.
    w.DropFiles({dir.filePath("missing.gbl"), dir.filePath("second.bin"), dir.filePath("third.gbl")});
    EXPECT_EQ(w.FileName(), dir.filePath("second.bin"));
    // A drop in which no file exists leaves the previous choice unchanged.
    w.DropFiles({dir.filePath("missing.gbl")});
    EXPECT_EQ(w.FileName(), dir.filePath("second.bin"));
}

TEST_F(MainWindow, ThePickedImagesFactsShowInTheHintAndTheStatusBar)
{
    const QString good = dir.filePath("good.gbl"), cut = dir.filePath("cut.gbl"),
                  raw = dir.filePath("raw.bin");
    // A generated image of 68,097 bytes; cut is its first 5,000 bytes, and raw is 65,536 bytes
    // that are no GBL image.
    const QByteArray bytes = flashwright::testing::GblOfSize(68097);
    ASSERT_TRUE(flashwright::testing::WriteFile(good, bytes));
    ASSERT_TRUE(flashwright::testing::WriteFile(cut, bytes.left(5000)));
    ASSERT_TRUE(flashwright::testing::WriteFile(raw, QByteArray(65536, 'x')));
    // The command line's preset.
    TFlashwright_Main &w = Make({"FILE=" + good});
    auto *field = Child<QLineEdit>("Edit_Filename");
    auto *status = Child<QLabel>("dxStatusBar1_Panel0");
    // Panel 0 summarises the picked image: the format, the application version, the size with
    // thousands separators, and the checksum state.
    EXPECT_EQ(status->text(), "GBL, application 1.2.0.3, 68,097 bytes, checksum correct");
    EXPECT_EQ(field->toolTip(), "good.gbl: GBL, application 1.2.0.3, 68,097 bytes, checksum correct");
    // Another language tells the same facts in its words.
    auto *tabs = Child<QTabBar>("tsLangID");
    // Deutsch first, then English, so the drops below are checked against English texts.
    for (const auto &[language, summary] :
         {std::pair{"Deutsch", "GBL, Anwendung 1.2.0.3, 68,097 Bytes, Prüfsumme korrekt"},
          std::pair{"English", "GBL, application 1.2.0.3, 68,097 bytes, checksum correct"}}) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String(language))
                tabs->setCurrentIndex(i);
        EXPECT_EQ(status->text(), QString::fromUtf8(summary)) << language;
    }
    // A drop.
    w.DropFiles({raw});
    // A file that is not a GBL image still reports its size.
    EXPECT_EQ(status->text(), "not a GBL image, 65,536 bytes");
    EXPECT_TRUE(field->toolTip().startsWith("The file \"" + raw + "\" is not a GBL firmware image"))
        << field->toolTip().toStdString();
    w.DropFiles({cut});
    // The header of the truncated file is still read, so its version is shown next to "cut short".
    EXPECT_EQ(status->text(), "GBL, application 1.2.0.3, 5,000 bytes, cut short");
    EXPECT_EQ(field->toolTip(), "The firmware file \"" + cut +
                                    "\" is cut short: tag 3 (program data) at byte 52 needs 68085 bytes, the "
                                    "file has 5000.");
    // Typed into the field.
    field->setText(dir.filePath("none.gbl"));
    // setText does not emit editingFinished, so the signal the window reacts to is emitted by
    // hand.
    emit field->editingFinished();
    // The message contains the system's error text, so only a part is compared.
    EXPECT_TRUE(status->text().contains("No such file or directory")) << status->text().toStdString();
    field->clear();
    // An empty field clears both the status text and the hint.
    emit field->editingFinished();
    EXPECT_EQ(status->text(), "");
    EXPECT_EQ(field->toolTip(), "");
}

TEST_F(MainWindow, PortListFollowsDeviceEvents)
{
    // One USB serial adapter is present, while the command line asks for COM33, which is not among
    // the devices.
    devices = {{"/dev/ttyUSB0", "FTDI", "FT232R"}};
    TFlashwright_Main &w = Make({"COM=33"});
    w.show();
    Pump();
    ASSERT_FALSE(w.PortEntries().isEmpty());
    // The preset port heads the list. A tab separates the port name from the rest of the entry,
    // the same form PickPortEntry takes below.
    EXPECT_TRUE(w.PortEntries().front().startsWith("COM33\t"));
    EXPECT_TRUE(w.PortDropDownEnabled());

    auto source = std::make_unique<kiv::testing::TFakeHotplugSource>();
    // A raw pointer is kept before ownership moves into the watcher; it stays valid for as long as
    // the watcher lives.
    kiv::testing::TFakeHotplugSource *feed = source.get();
    kiv::TSerialHotplugWatcher watcher(std::move(source));
    w.AttachHotplugWatcher(&watcher);

    // The device list changes before the event is posted, so the enumeration that the event
    // triggers sees the removal.
    devices.clear();
    feed->Post(kiv::THotplugEvent::Removed, "/dev/ttyUSB0");
    // HandleEvents processes the fake source's events synchronously; Pump then delivers what the
    // window queued in response.
    watcher.HandleEvents();
    Pump();
    // The remembered port is no longer shown once the device list empties.
    EXPECT_EQ(w.PortText(), "");
    EXPECT_FALSE(w.PortEntries().join('|').contains("ttyUSB0")) << w.PortEntries().join('|').toStdString();

    devices = {{"/dev/ttyUSB0", "FTDI", "FT232R"}};
    feed->Post(kiv::THotplugEvent::Added, "/dev/ttyUSB0");
    watcher.HandleEvents();
    Pump();
    // When a device arrives, the remembered COM33 comes back into the field.
    EXPECT_EQ(w.PortText(), "COM33");

    // The user picks another port; Refresh must not bring the arrived one back.
    w.PickPortEntry("COM1\t // /dev/ttyS0");
    // Picking a list entry puts only the name before the tab into the field.
    EXPECT_EQ(w.PortText(), "COM1");
    Child<QPushButton>("btnRefreshSerial")->click();
    Pump();
    // Once the user has picked, a refresh keeps COM1 instead of restoring the port remembered from
    // the arrival.
    EXPECT_EQ(w.PortText(), "COM1");
}

TEST_F(MainWindow, LanguageTabsSwitchTitleAndFilter)
{
    TFlashwright_Main &w = Make();
    auto *tabs = Child<QTabBar>("tsLangID");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "English");
    const QString englishFilter = w.FileFilter();
    EXPECT_TRUE(englishFilter.startsWith("Firmware image")) << englishFilter.toStdString();
    // The German tab is found by its text, so the test does not depend on tab order.
    const int german = tabs->tabText(0) == "Deutsch" ? 0 : 1;
    tabs->setCurrentIndex(german);
    // The title is read from the catalogue that the switch just loaded, so it shows the German
    // entry.
    EXPECT_EQ(w.windowTitle(), kiv::RdStrEx("Application", "Title"));
    EXPECT_NE(w.windowTitle(), "ZR315 Wireless Sensor Updater (for SL Gecko).");
    EXPECT_NE(w.FileFilter(), englishFilter);
    EXPECT_EQ(tabs->currentIndex(), german);
}

TEST_F(MainWindow, TypingAPortNameGivesWhatWasTyped)
{
    // A plain device and a USB adapter, so that the list offers at least two entries.
    devices = {{"/dev/ttyS0", "", ""}, {"/dev/ttyUSB0", "FTDI", "FT232R"}};
    TFlashwright_Main &w = Make();
    w.show();
    Pump();
    ASSERT_GE(w.PortEntries().size(), 2);
    auto *port = Child<QLineEdit>("eSelCom");
    const struct {
        const char *Typed, *Field;
    } rows[] = {{"COM200", "COM200"},         {"com200", "COM200"}, {"200", "200"},
                {"/dev/pts/3", "/dev/pts/3"}, {"com33", "COM33"},   {"C", "COM1"}};
    for (const auto &r : rows) {
        // Each row starts from an empty field with focus, as when a user types.
        port->clear();
        port->setFocus();
        QTest::keyClicks(port, QString::fromLatin1(r.Typed));
        EXPECT_EQ(port->text(), QString::fromLatin1(r.Field)) << r.Typed;
    }
}

// Enter in a field: the identification and serial fields start their own write, never the
// update; the port and file fields press Update, the default button; read-only fields nothing.
TEST_F(MainWindow, EnterInAFieldStartsOnlyItsOwnWrite)
{
    QFile(dir.filePath("fw.gbl")).open(QIODevice::WriteOnly);
    // Short timing, with one open attempt and 10 ms pauses, so the failing operations on a port
    // without a device finish quickly.
    flashwright::TUpdaterTiming timing;
    timing.OpenAttempts = 1;
    timing.OpenRetryPauseMs = 10;
    timing.StepPauseMs = 10;
    window = std::make_unique<TFlashwright_Main>(QStringList{"COM=250", "WRSN"}, timing);
    TFlashwright_Main &w = *window;
    w.show();
    Pump();
    // The port and the file were given: Enter presses Update at once.
    EXPECT_EQ(w.focusWidget(), Child<QPushButton>("btnUpdate"));
    Child<QLineEdit>("Edit_UserID_Write")->setText("Line 4");
    QStringList boxes;
    // Boxes are recorded instead of shown; each recorded text begins with "^C|" before the first
    // line.
    kiv::SetMessageBoxProc(RecordBoxes(boxes));
    // Read before the loop and compared at the end, to prove that the catalogue text is the
    // English wording used in the rows.
    const QString update = kiv::RdStr("Finisched_Faled");
    const struct {
        const char *Field;
        const char *Box; // the start of the box's first line; empty: no box
    } rows[] = {
        {"Edit_UserID_Write", "The identification was not written."},
        {"Edit_SerialNr", "The serial number was not written."},
        {"eSelCom", "The update failed."},
        {"Edit_Filename", "The update failed."},
        {"Edit_UserID_Read", ""},
        {"Edit_Serial_Read", ""},
        {"cbShowSerialinBox", "The update failed."}, // elsewhere Update stays the default button
    };
    for (const auto &r : rows) {
        boxes.clear();
        auto *field = window->findChild<QWidget *>(QString::fromLatin1(r.Field));
        ASSERT_NE(field, nullptr) << r.Field;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        // An empty Box string means the key must produce no box at all.
        if (*r.Box == 0) {
            EXPECT_EQ(boxes, QStringList()) << r.Field;
        } else {
            // Exactly one box per key press: Enter must not start two operations.
            ASSERT_EQ(boxes.size(), 1) << r.Field << boxes.join('|').toStdString();
            EXPECT_TRUE(boxes[0].startsWith("^C|" + QString::fromLatin1(r.Box))) << boxes[0].toStdString();
        }
    }
    EXPECT_EQ(update, "The update failed.");
    kiv::SetMessageBoxProc();
}

// F1 opens the window's help file, the start page; Help opens the page of the language chosen on
// the tabs. Every page is one the build puts beside the program, reached from the shipped
// language files as the user switches them.
TEST_F(MainWindow, HelpKeyAndHelpButtonOpenShippedPages)
{
    // Records every path the shell opener is asked to open, inside the temporary folder; each
    // Recorded() call yields only the paths opened since the previous call.
    kiv::testing::TRecordingOpener opener(dir.path());
    ASSERT_TRUE(opener.Ready());
    kiv::SetShellOpener(opener.Program());
    QStringList boxes;
    // Any box is answered No, so an offer in a box starts nothing further.
    kiv::SetMessageBoxProc(RecordBoxes(boxes, kiv::mbrs_No));
    kiv::InitHelpDir();
    const QString bin = QStringLiteral(FW_BINARY_DIR "/bin/");
    // The help folder must be the build's bin folder, where the pages are placed.
    ASSERT_EQ(QDir(kiv::HelpDirectory).absolutePath(), QDir(bin).absolutePath());
    TFlashwright_Main &w = Make();
    w.show();
    w.activateWindow();
    // F1 reaches the window only when it is active, so the test waits for that before pressing the
    // key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F1);
    const QStringList start = opener.Recorded();
    ASSERT_EQ(start.size(), 1);
    EXPECT_EQ(QFileInfo(start[0]).absoluteFilePath(),
              QFileInfo(bin + "Help/ReadFirst.html").absoluteFilePath());
    EXPECT_TRUE(QFileInfo(start[0]).isFile()) << start[0].toStdString();

    auto *tabs = Child<QTabBar>("tsLangID");
    const struct {
        const char *Language;
        const char *Page;
    } cases[] = {{"English", "Help/English/ReadFirst.html"}, {"Deutsch", "Help/Deutsch/ReadFirst.html"}};
    for (const auto &c : cases) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String(c.Language))
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        ASSERT_EQ(tabs->tabText(tabs->currentIndex()), QLatin1String(c.Language));
        w.btnHelpClick();
        const QStringList page = opener.Recorded();
        // Exactly one page opened; any recorded box is printed to help explain a failure.
        ASSERT_EQ(page.size(), 1) << c.Language << ": " << boxes.join(u'|').toStdString();
        EXPECT_EQ(QFileInfo(page[0]).absoluteFilePath(), QFileInfo(bin + c.Page).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(page[0]).isFile()) << page[0].toStdString();
    }
    // No box means every page was found and opened.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // Global hooks are restored so later tests in the same process see the defaults.
    kiv::SetShellOpener(QString());
    kiv::SetMessageBoxProc();
    kiv::SetApplicationHelpFile(QString());
}

// A port field that names no port by the command line's rule is refused by every operation on a
// port, in the red box naming the text, before anything is opened; the status bar names no port.
TEST_F(MainWindow, APortFieldThatNamesNoPortIsRefusedBeforeAnythingOpens)
{
    // A firmware file exists and an identification is set, so the port is the only thing that can
    // refuse the operation.
    QFile(dir.filePath("fw.gbl")).open(QIODevice::WriteOnly);
    TFlashwright_Main &w = Make({"WRSN"});
    w.show();
    Pump();
    Child<QLineEdit>("Edit_UserID_Write")->setText("Line 4");
    QStringList boxes;
    QList<std::uint32_t> styles;
    kiv::SetMessageBoxProc(RecordBoxes(boxes, styles));
    QStringList reports;
    // Collects the logged error messages, which prove below that no connection attempt was logged.
    kiv::SetDisplayErrorProc([&](const kiv::TErrorInfo &info) { reports << info.std_Msg; });
    auto *port = Child<QLineEdit>("eSelCom");
    // Each text is close to a port name but names none: a trailing letter O, two ports, a letter
    // after digits, a zero for the O, a minus sign, a blank.
    for (const char *typo : {"COM250O", "COM250,COM251", "250x", "C0M250", "COM-250", "COM 250"}) {
        for (const char *button : {"btnUpdate", "bID_Read", "bID_Write", "bSN_Read", "bSN_Write"}) {
            // The typo is set again before every button so that each operation sees the same field
            // text.
            port->setText(QString::fromLatin1(typo));
            boxes.clear();
            styles.clear();
            reports.clear();
            Child<QPushButton>(button)->click();
            const QString refused = QString::fromLatin1(typo) + " names no port";
            EXPECT_EQ(boxes, QStringList{"^C|" + refused}) << typo << " " << button;
            // The single box has the failure style and carries only the refusal line.
            EXPECT_EQ(styles, QList<std::uint32_t>{flashwright::MsgStyle_Failure}) << typo << " " << button;
            EXPECT_EQ(Child<QLabel>("dxStatusBar1_Panel1")->text(), refused) << typo << " " << button;
            EXPECT_EQ(Child<QLabel>("dxStatusBar1_Port")->text(), "") << typo << " " << button;
            // Focus goes back to the port field so the text can be corrected at once.
            EXPECT_EQ(w.focusWidget(), port) << typo << " " << button;
            // Nothing was opened: no connection was begun.
            const QString log = reports.join('\n');
            // The catalogue text for starting a connection must not appear in the log, while the
            // refusal must.
            EXPECT_FALSE(log.contains(kiv::RdStr("ConnectToDevice"))) << typo << " " << button;
            EXPECT_TRUE(log.contains(refused)) << typo << " " << button << ": " << log.toStdString();
        }
    }
    kiv::SetDisplayErrorProc();
    kiv::SetMessageBoxProc();
}

// A read that fails (a port without a device) shows the red box with the cause and clears its
// field: never the previous sensor's value. The status bar names the port.
TEST_F(MainWindow, AFailedReadShowsItsCauseAndClearsItsField)
{
    TFlashwright_Main &w = Make({"COM=250", "WRSN"});
    w.show();
    Pump();
    QStringList boxes;
    QList<std::uint32_t> styles;
    kiv::SetMessageBoxProc(RecordBoxes(boxes, styles));
    const struct {
        const char *Button, *Field, *Failed;
    } reads[] = {
        {"bID_Read", "Edit_UserID_Read", "The identification was not read."},
        {"bSN_Read", "Edit_Serial_Read", "The serial number was not read."},
    };
    for (const auto &r : reads) {
        // The previous sensor's value must not survive a failed read.
        Child<QLineEdit>(r.Field)->setText("25010001"); // the previous sensor's
        boxes.clear();
        styles.clear();
        Child<QPushButton>(r.Button)->click();
        ASSERT_EQ(boxes.size(), 1) << r.Button << ": " << boxes.join('|').toStdString();
        // The failure line comes first, then the fixed run of line markers before the cause; the
        // port name appears later in the box.
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("^C|") + r.Failed + "^N|^N|^C|"))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("COM250")) << boxes[0].toStdString();
        EXPECT_EQ(styles, QList<std::uint32_t>{flashwright::MsgStyle_Failure}) << r.Button;
        EXPECT_EQ(Child<QLineEdit>(r.Field)->text(), "") << r.Button;
        EXPECT_EQ(Child<QLabel>("dxStatusBar1_Panel1")->text(), r.Failed) << r.Button;
        // Even though the operation failed, the port panel names the port that was tried.
        EXPECT_EQ(Child<QLabel>("dxStatusBar1_Port")->text(), "COM250") << r.Button;
    }
    kiv::SetMessageBoxProc();
}

// A plain file argument (the menu entry's %f) is the firmware file, not the first *.gbl of the
// current folder; an argument that is no file is not taken.
TEST_F(MainWindow, APlainFileArgumentIsTheFirmwareFile)
{
    // The current-folder search would find this file, which is what the missing-file case falls
    // back to.
    const QString first = dir.filePath("a.gbl"); // what the search of the current folder finds
    QFile(first).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(dir.path()).mkdir("picked"));
    const QString file = dir.filePath("picked/b.gbl");
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        QStringList Args;
        QString File;
    } cases[] = {
        {{file}, file},
        {{"RD", file, "WRSN"}, file},
        {{dir.filePath("picked/missing.gbl")}, first},
    };
    for (const auto &c : cases) {
        TFlashwright_Main &w = Make(c.Args);
        EXPECT_EQ(w.FileName(), c.File) << c.Args.join(' ').toStdString();
        // Reset before the next case so each Make starts without a previous window.
        window.reset();
    }
}

// The window is resizable; the message log takes the room beyond the design size.
TEST_F(MainWindow, TheMessageLogTakesTheExtraRoom)
{
    // Debug mode shows the message log; WRSN adds the serial panel.
    TFlashwright_Main &w = Make({"T!BG", "WRSN"});
    w.show();
    Pump();
    // The width is above its minimum and the height below its maximum, so the window can grow and
    // shrink.
    EXPECT_LT(w.minimumWidth(), w.width());
    EXPECT_GT(w.maximumHeight(), w.height());
    auto *log = Child<QPlainTextEdit>("Memo_Msg");
    auto *update = Child<QPushButton>("btnUpdate");
    const int logHeight = log->height();
    const QPoint updateAt = update->mapTo(&w, QPoint(0, 0));
    w.resize(w.width() + 60, w.height() + 200);
    // Only the layout requests are delivered, so the new size is applied to the children before
    // the measurements.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // All 200 extra pixels go to the log, and the 60 extra pixels of width move no button: Update
    // stays where it was in window coordinates.
    EXPECT_EQ(log->height(), logHeight + 200);
    EXPECT_EQ(update->mapTo(&w, QPoint(0, 0)), updateAt);
}

// Help, F1 and the About box's website with an opener that finds no browser: a box in the chosen
// language names the page and offers its folder (the address, for the website); when the folder
// cannot be opened either, its path goes to the clipboard.
TEST_F(MainWindow, APageTheOpenerCannotOpenIsNamedInABox)
{
    const QString opener = dir.filePath("no-browser.sh");
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script always exits with status 3, so every open fails, including the opening of the
        // folder.
        f.write("#!/bin/sh\nexit 3\n");
        f.close();
        // The owner's execute bit is needed for the opener to run the script.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    kiv::SetShellOpener(opener);
    kiv::InitHelpDir();
    QStringList boxes;
    // Yes accepts the offer to open the folder, which fails too, leading to the second box and the
    // copy to the clipboard.
    kiv::SetMessageBoxProc(RecordBoxes(boxes, kiv::mbrs_Yes));
    TFlashwright_Main &w = Make();
    w.show();
    const QString bin = QStringLiteral(FW_BINARY_DIR "/bin/");
    const struct {
        const char *Language;
        const char *Page;
        const char *Box;    // the box's start before the page
        const char *Reason; // after the page
        const char *Copied; // the second box's start
    } cases[] = {
        {"English", "Help/English/ReadFirst.html", "The page ",
         " could not be opened: ", "The folder could not be opened either."},
        {"Deutsch", "Help/Deutsch/ReadFirst.html", "Die Seite ",
         " konnte nicht geöffnet werden: ", "Auch der Ordner konnte nicht geöffnet werden."},
    };
    auto *tabs = Child<QTabBar>("tsLangID");
    for (const auto &c : cases) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String(c.Language))
                tabs->setCurrentIndex(i);
        boxes.clear();
        w.btnHelpClick();
        // The boxes appear only after the opener has finished and reported failure, so the test
        // waits for both of them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() >= 2; })) << boxes.join('|').toStdString();
        const QString page = QFileInfo(bin + c.Page).absoluteFilePath();
        EXPECT_TRUE(
            boxes[0].startsWith(QString::fromUtf8(c.Box) + page + QString::fromUtf8(c.Reason) + opener))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[1].startsWith(QString::fromUtf8(c.Copied))) << boxes[1].toStdString();
        // The page's path is what lands on the clipboard.
        EXPECT_EQ(kiv::ClipboardText(), page);
    }
    kiv::SetShellOpener(QString());
    kiv::SetMessageBoxProc();
    kiv::SetApplicationHelpFile(QString());
}

// No to "Send it anyway?" is the user's answer, not a failure to report: no red box follows.
TEST_F(MainWindow, NoToSendingAFileThatIsNoImageEndsQuietly)
{
    const QString file = dir.filePath("notes.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a firmware image\n");
    }
    TFlashwright_Main &w = Make({"COM=250", "FILE=" + file});
    w.show();
    Pump();
    QStringList boxes;
    // No is the answer to "Send it anyway?".
    kiv::SetMessageBoxProc(RecordBoxes(boxes, kiv::mbrs_No));
    w.btnUpdateClick();
    kiv::SetMessageBoxProc();
    // One box only: declining adds no failure box after the question.
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith("This file is not a GBL firmware image. Send it anyway?"))
        << boxes[0].toStdString();
    // The status bar still shows the catalogue's text for a failed update.
    EXPECT_EQ(Child<QLabel>("dxStatusBar1_Panel1")->text(), kiv::RdStr("Finisched_Faled"));
}

// The file dialog, made when the button is pressed, speaks the language chosen before.
TEST_F(MainWindow, FileDialogInTheChosenLanguage)
{
    TFlashwright_Main &w = Make();
    auto *tabs = Child<QTabBar>("tsLangID");
    const struct {
        const char *Language, *Title;
    } cases[] = {{"Deutsch", "Datei öffnen"}, {"English", "Open File"}};
    for (const auto &c : cases) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String(c.Language))
                tabs->setCurrentIndex(i);
        QString title;
        // Registered before the click, because the modal dialog blocks until it is closed;
        // rejecting it lets btnOpenFileClick return.
        WhenModalShown([&](QWidget *dialog) {
            title = dialog->windowTitle();
            static_cast<QDialog *>(dialog)->reject();
        });
        w.btnOpenFileClick();
        EXPECT_EQ(title, QString::fromUtf8(c.Title)) << c.Language;
    }
}

TEST_F(MainWindow, SavedStateRoundTrip)
{
    const QString file = dir.filePath("state.ini");
    {
        TFlashwright_Main &w = Make({"COM=7", "WRSN"});
        // The checkbox and the serial are changed, so their saved values differ from the defaults.
        Child<QCheckBox>("cbWriteSerialOnFlahFile")->setChecked(true);
        w.SetSerialToWrite("25120042");
        kiv::TKIV_CustomIniFile ini(file, kiv::iForReadWrite, kiv::oi_Local_Filename_FullPath);
        w.WriteToIni(ini, "Flashwright_Main_User");
        // UpdateFile writes the data to disk before the window and the ini object go away.
        ini.UpdateFile();
        window.reset();
    }
    // The saved port replaces the one of the command line.
    TFlashwright_Main &w = Make({"COM=9"});
    kiv::TKIV_CustomIniFile ini(file, kiv::iForReadWrite, kiv::oi_Local_Filename_FullPath);
    w.ReadFromIni(ini, "Flashwright_Main_User");
    EXPECT_EQ(w.PortText(), "COM7");
    EXPECT_TRUE(w.WriteSerialOnFlash());
    // The box option was never set, so it must read back as false.
    EXPECT_FALSE(w.ShowSerialInBox());
    EXPECT_EQ(w.SerialToWrite(), "25120042");
}

// The saved state keeps the firmware file: taken back while it exists, unless the command line
// named one.
TEST_F(MainWindow, SavedStateKeepsTheFirmwareFile)
{
    const QString state = dir.filePath("state.ini");
    ASSERT_TRUE(QDir(dir.path()).mkdir("fw"));
    const QString saved = dir.filePath("fw/saved.gbl");
    const QString named = dir.filePath("fw/named.gbl");
    // Only named exists from the start; saved is recreated in each case.
    QFile(named).open(QIODevice::WriteOnly);
    const struct {
        bool SavedExists;
        QStringList Args;
        QString File;
    } cases[] = {
        {true, {}, saved},
        {false, {}, ""},
        {true, {"FILE=" + named}, named},
        {true, {named}, named},
    };
    for (const auto &c : cases) {
        // Each case starts with no state file and no saved image, and then writes a fresh state
        // naming saved.
        QFile::remove(saved);
        QFile::remove(state);
        {
            QFile(saved).open(QIODevice::WriteOnly);
            TFlashwright_Main &w = Make({"FILE=" + saved});
            kiv::TKIV_CustomIniFile ini(state, kiv::iForReadWrite, kiv::oi_Local_Filename_FullPath);
            w.WriteToIni(ini, "Flashwright_Main_User");
            ini.UpdateFile();
            window.reset();
        }
        if (!c.SavedExists)
            QFile::remove(saved);
        TFlashwright_Main &w = Make(c.Args);
        kiv::TKIV_CustomIniFile ini(state, kiv::iForReadWrite, kiv::oi_Local_Filename_FullPath);
        w.ReadFromIni(ini, "Flashwright_Main_User");
        // A file from the command line, given by FILE= or as a plain path, replaces the one read
        // from the saved state.
        EXPECT_EQ(w.FileName(), c.File) << c.SavedExists << " " << c.Args.join(' ').toStdString();
        window.reset();
    }
}

} // namespace
