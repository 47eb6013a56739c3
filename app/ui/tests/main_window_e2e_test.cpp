// The program's window against the simulated sensor: the Update button delivers the image, the
// outcome reaches the status bar and the message box, and the port is free afterwards. Runs with
// the platform the environment names (Xvfb in the test run, offscreen by default) and saves
// screenshots of the window in both languages into the build folder.

#include "app/sensor/app_startup.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "app/ui/main_window.h"
#include "app/ui/tests/test_message_boxes.h"
#include "app/ui/tests/test_window_app.h"
#include "comm/serial_port.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace flashwright::testing;
using flashwright::ui::TFlashwright_Main;

namespace {

class WindowUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowApp();
        flashwright::StartUnits();
        // The windows' translators, as the program installs them with its hooks.
        kiv::InstallFormTranslators();
        flashwright::LoadLanguage(QStringLiteral("English"));
        QDir::setCurrent(files.path());
        timing.StepPauseMs = 150;
        timing.FirmwareStartMs = 200;
        timing.RetrySleepMs = 10;
        timing.OpenAttempts = 1;
        timing.OpenRetryPauseMs = 50;
        kiv::SetMessageBoxProc(RecordBoxes(boxes));
    }
    void TearDown() override
    {
        kiv::SetMessageBoxProc();
        kiv::DoneFormTranslators();
        flashwright::StopUnits();
    }
    QString Firmware(int size) { return files.Gbl(size, QStringLiteral("demo.gbl")); }
    QByteArray Padded() const { return files.Padded(); }
    static void Shot(QWidget &w, const QString &name)
    {
        QApplication::processEvents();
        const QString folder = QStringLiteral(FW_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(w.grab().save(folder + u'/' + name)) << name.toStdString();
    }

    flashwright::testing::TFirmwareFolder files;
    flashwright::TUpdaterTiming timing;
    QList<TShownBox> boxes;
};

TEST_F(WindowUpdate, UpdateButtonDeliversTheImage)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(20000)}, timing);
    w.show();
    QApplication::processEvents();
    Shot(w, "main_window_English.png");
    auto *update = w.findChild<QPushButton *>("btnUpdate");
    ASSERT_TRUE(update->isEnabled());
    update->click();

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Flags, 0x190u); // green, on top
    EXPECT_EQ(boxes[0].Text, "^C|" + kiv::RdStr("Finisched_Succsess"));
    EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), kiv::RdStr("Finisched_Succsess"));
    EXPECT_EQ(w.Operations().FlashCom(), nullptr);
    EXPECT_TRUE(SensorPortIsFree());
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
}

TEST_F(WindowUpdate, UpdateWithTheSerialStep)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(3000), "WRSN"}, timing);
    w.show();
    w.findChild<QCheckBox *>("cbWriteSerialOnFlahFile")->setChecked(true);
    w.SetSerialToWrite("25120042");
    // The language tab is clicked as a user does; the window's texts follow.
    auto *tabs = w.findChild<QTabBar *>("tsLangID");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Deutsch")
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    ASSERT_EQ(tabs->tabText(tabs->currentIndex()), "Deutsch");
    EXPECT_EQ(w.findChild<QPushButton *>("btnExit")->text(), "&Beenden");
    EXPECT_EQ(w.findChild<QPushButton *>("btnAbout")->text(), "&Info");
    Shot(w, "main_window_Deutsch.png");
    w.btnUpdateClick();

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Flags, 0x190u);
    EXPECT_EQ(w.SerialRead(), "25120042");
    EXPECT_EQ(w.SerialToWrite(), "25120043");
    EXPECT_TRUE(SensorPortIsFree());
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), "25120042");
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(WindowUpdate, FailureShowsTheRedBox)
{
    Sensor sensor({"--no-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    timing.BootloaderAttempts = 2;
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(1000)}, timing);
    w.show();
    w.btnUpdateClick();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.back().Flags, 0x1C1u);
    // The red box names the cause besides the outcome.
    EXPECT_TRUE(boxes.back().Text.startsWith("^C|" + kiv::RdStr("Finisched_Faled") + "^N|^N|^C|"))
        << boxes.back().Text.toStdString();
    EXPECT_EQ(w.Operations().LastOutcome().Kind, flashwright::TFailureKind::NoBootloader);
    EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), kiv::RdStr("Finisched_Faled"));
    EXPECT_TRUE(SensorPortIsFree());
}

TEST_F(WindowUpdate, WriteIdShowsWhatTheSensorKept)
{
    const struct {
        QStringList Options;
        bool Kept;
    } rows[] = {{{}, true}, {{"--ignore-number-writes"}, false}};
    for (const auto &r : rows) {
        boxes.clear();
        Sensor sensor(r.Options + QStringList{"--id", "old"});
        ASSERT_TRUE(sensor.Ready());
        TFlashwright_Main w({"COM=200"}, timing);
        w.show();
        auto *id = w.findChild<QLineEdit *>("Edit_UserID_Write");
        id->setFocus();
        QTest::keyClicks(id, "Line 4");
        w.findChild<QPushButton *>("bID_Write")->click();
        const QString status = w.findChild<QLabel *>("dxStatusBar1_Panel1")->text();
        if (r.Kept) {
            EXPECT_EQ(boxes.size(), 0);
            EXPECT_EQ(status, "Identification \"Line 4\" written.");
        } else {
            // The red box names the value written and the value read back.
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].Flags, 0x1C1u);
            EXPECT_EQ(boxes[0].Text, "^C|The identification was not written.^N|^N|^C|The sensor holds the "
                                     "identification \"old\" instead of \"Line 4\".");
            EXPECT_EQ(status, "The identification was not written.");
            Shot(w, "write_id_ignored.png");
        }
        EXPECT_TRUE(SensorPortIsFree());
    }
}

TEST_F(WindowUpdate, AnEmptyIdentificationIsErasedOnlyWhenConfirmed)
{
    for (const kiv::TMsgBoxResult answer : {kiv::mbrs_No, kiv::mbrs_Yes}) {
        Sensor sensor({"--id", "old"});
        ASSERT_TRUE(sensor.Ready());
        QStringList questions;
        int defaultButton = -1;
        kiv::SetMessageBoxProc([&](const QString &text, std::uint32_t flags, int def) {
            if (flags & 0x2000) { // Yes and No
                questions << text;
                defaultButton = def;
                return answer;
            }
            boxes.append({text, flags});
            return kiv::mbrs_Ok;
        });
        TFlashwright_Main w({"COM=200"}, timing);
        w.show();
        w.findChild<QPushButton *>("bID_Write")->click();
        EXPECT_EQ(questions, QStringList{"^C|Erase the identification?"});
        EXPECT_EQ(defaultButton, 1); // No
        sensor.Stop();
        EXPECT_EQ(sensor.Received().contains("set-identificationnumber \"\""), answer == kiv::mbrs_Yes)
            << sensor.Received().join('|').toStdString();
        EXPECT_EQ(sensor.State("id"), answer == kiv::mbrs_Yes ? "" : "old");
    }
}

TEST_F(WindowUpdate, WriteSerialTakesDigitsOnlyAndShowsTheOutcome)
{
    const struct {
        const char *Typed;
        QStringList Options;
        const char *Box; // empty: none
        const char *Status;
    } rows[] = {
        {"25120042", {}, "", "Serial number \"25120042\" written."},
        {"12ab3456",
         {},
         "^C|The serial number was not written.^N|^N|^C|The serial number \"12ab3456\" "
         "holds other characters than digits; nothing was written.",
         "The serial number was not written."},
        {"25120042",
         {"--ignore-number-writes"},
         "^C|The serial number was not written.^N|^N|^C|The sensor "
         "holds the serial number \"25010001\" instead of \"25120042\".",
         "The serial number was not written."},
    };
    for (const auto &r : rows) {
        boxes.clear();
        Sensor sensor(r.Options + QStringList{"--serial", "25010001"});
        ASSERT_TRUE(sensor.Ready());
        TFlashwright_Main w({"COM=200", "WRSN"}, timing);
        w.show();
        auto *serial = w.findChild<QLineEdit *>("Edit_SerialNr");
        serial->clear();
        serial->setFocus();
        QTest::keyClicks(serial, QString::fromLatin1(r.Typed));
        QTest::keyClick(serial, Qt::Key_Return); // as Write Serial
        if (*r.Box == 0) {
            EXPECT_EQ(boxes.size(), 0);
        } else {
            ASSERT_EQ(boxes.size(), 1) << r.Typed;
            EXPECT_EQ(boxes[0].Flags, 0x1C1u);
            EXPECT_EQ(boxes[0].Text, QString::fromUtf8(r.Box));
        }
        EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), QString::fromUtf8(r.Status));
        sensor.Stop();
        // Letters never reach the sensor as a number without them.
        EXPECT_FALSE(sensor.Received().join('|').contains("00123456"))
            << sensor.Received().join('|').toStdString();
    }
}

// Four starts of the window in a row number four sensors from its counter: each start offers the
// next number, a number whose read-backs were all cut (it may be on the sensor) is never offered
// again, and one the sensor proved it did not keep is offered again.
TEST_F(WindowUpdate, SerialNumbersComeFromTheCounterAcrossStarts)
{
    const QString yymm = QDate::currentDate().toString("yyMM");
    const auto number = [&](int n) { return yymm + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); };
    const struct {
        QStringList Options;
        int Offered;
        bool Keeps;
    } starts[] = {
        {{}, 1, true},
        {{"--readback-faults", "cut,cut,cut,cut"}, 2, true},
        {{"--ignore-number-writes"}, 3, false},
        {{}, 3, true},
    };
    // Whole answers decide what the read-backs prove: a pause a loaded machine's sensor keeps.
    timing.StepPauseMs = 400;
    for (const auto &start : starts) {
        SCOPED_TRACE(start.Offered);
        boxes.clear();
        Sensor sensor(start.Options + QStringList{"--serial", "24010007"});
        ASSERT_TRUE(sensor.Ready());
        TFlashwright_Main w({"COM=200", "WRSN"}, timing);
        w.show();
        EXPECT_EQ(w.SerialToWrite(), number(start.Offered));
        w.findChild<QPushButton *>("bSN_Write")->click();
        sensor.Stop();
        EXPECT_EQ(sensor.State("serial"), start.Keeps ? number(start.Offered) : QStringLiteral("24010007"));
        EXPECT_EQ(boxes.size(), start.Options.isEmpty() ? 0 : 1);
    }
    const QByteArray counter =
        flashwright::testing::ReadFileBytes(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/flashwright/serial-counter");
    EXPECT_EQ(counter, "next=" + number(4).toLatin1() + "\nunknown=" + number(2).toLatin1() +
                           " The read-back did not confirm the serial number \"" + number(2).toLatin1() +
                           "\" (the last answer was \"" + number(2).left(3).toLatin1() + "\"): the sensor may hold it.\n");
}

// A close request of the window manager while the process box is up is refused: the upload
// goes on in sight, and a Cancel pressed just before is kept.
TEST_F(WindowUpdate, CloseRequestDuringAnUploadIsRefused)
{
    for (const bool cancel : {false, true}) {
        boxes.clear();
        Sensor sensor({"--baud", "9600"});
        ASSERT_TRUE(sensor.Ready());
        TFlashwright_Main w({"COM=200", "FILE=" + Firmware(3000)}, timing);
        w.show();
        QApplication::processEvents();
        bool requested = false, visibleAfter = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (requested || !kiv::ProcessBoxProgressVisible() || kiv::ProcessBoxProgress() <= 0)
                return;
            requested = true;
            if (cancel)
                kiv::ProcessBoxCancel();
            w.windowHandle()->close(); // what WM_DELETE_WINDOW does
            QApplication::processEvents();
            visibleAfter = w.isVisible();
        });
        poll.start(20);
        w.findChild<QPushButton *>("btnUpdate")->click();
        poll.stop();
        ASSERT_TRUE(requested);
        EXPECT_TRUE(visibleAfter);
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(SensorPortIsFree());
        const QString status = w.findChild<QLabel *>("dxStatusBar1_Panel1")->text();
        if (cancel) {
            EXPECT_EQ(w.Operations().LastOutcome().Kind, flashwright::TFailureKind::Cancelled);
            EXPECT_EQ(boxes[0].Flags, 0x1D0u); // yellow
            // Cancelled in the middle of the upload: the sensor waits in its bootloader.
            EXPECT_EQ(boxes[0].Text,
                      "^C|Canceled^N|^N|^C|The sensor waits in its bootloader. Update sends the "
                      "firmware again and starts it.");
            EXPECT_EQ(status, "Canceled");
        } else {
            EXPECT_TRUE(w.Operations().LastOutcome().Success)
                << w.Operations().LastOutcome().Cause.toStdString();
            EXPECT_EQ(boxes[0].Flags, 0x190u);
            sensor.Stop();
            EXPECT_EQ(sensor.Image(), Padded());
        }
        // Once the operation is over, the window closes as asked.
        w.windowHandle()->close();
        QApplication::processEvents();
        EXPECT_FALSE(w.isVisible());
    }
}

// A port that another channel of this program holds: the channel's in-use box names the cause,
// and no second red box follows, for a read, a write and the update; the status bar says what
// failed.
TEST_F(WindowUpdate, APortInUseShowsOnlyTheInUseBox)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    kiv::TCommPort holder(200);
    holder.SetActive(true);
    ASSERT_TRUE(holder.Active());
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(1000)}, timing);
    w.show();
    w.findChild<QLineEdit *>("Edit_UserID_Write")->setText("Line 4");
    const struct {
        const char *Button, *Status;
    } rows[] = {
        {"bID_Read", "The identification was not read."},
        {"bID_Write", "The identification was not written."},
        {"btnUpdate", "The update failed."},
    };
    for (const auto &r : rows) {
        boxes.clear();
        w.findChild<QPushButton *>(r.Button)->click();
        ASSERT_EQ(boxes.size(), 1) << r.Button;
        EXPECT_TRUE(boxes[0].Text.contains(") is already in use in this program by another operation"))
            << boxes[0].Text.toStdString();
        EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), r.Status) << r.Button;
    }
    EXPECT_TRUE(holder.Active());
    EXPECT_EQ(sensor.Received(), QStringList());
}

} // namespace
