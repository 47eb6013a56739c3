// The Script button of the program's window against the simulated sensor: shown in debug mode
// only, it runs the chosen file on the port field's port, writes the script's lines into the
// message log and shows a failure in the red box with its place and cause.

#include "app/sensor/app_startup.h"
#include "app/tests/test_sensor.h"
#include "app/ui/main_window.h"
#include "app/ui/tests/test_message_boxes.h"
#include "app/ui/tests/test_window_app.h"
#include "comm/serial_port.h"
#include "script/script_ui.h"
#include "services/message_box.h"
#include "services/tests/test_qstring_print.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace flashwright::testing;
using flashwright::ui::TFlashwright_Main;

namespace {

const QString Examples = QStringLiteral(FW_SOURCE_DIR "/examples/");

class WindowScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowApp();
        flashwright::StartUnits();
        flashwright::LoadLanguage(QStringLiteral("English"));
        timing.OpenAttempts = 0;
        timing.OpenRetryPauseMs = 10;
        kiv::SetMessageBoxProc(RecordBoxes(boxes));
        TFlashwright_Main::SetScriptFileProc([this](QWidget *) {
            ++asked;
            return chosen;
        });
    }
    void TearDown() override
    {
        TFlashwright_Main::SetScriptFileProc({});
        kiv::SetMessageBoxProc();
        flashwright::StopUnits();
    }
    // The positions of the lines in the log, in order; -1 for a line that is missing.
    static QList<qsizetype> Positions(const QStringList &log, const QStringList &lines)
    {
        QList<qsizetype> at;
        qsizetype from = 0;
        for (const QString &l : lines) {
            const qsizetype i = log.indexOf(l, from);
            at.append(i);
            if (i >= 0)
                from = i + 1;
        }
        return at;
    }

    flashwright::TUpdaterTiming timing;
    QList<TShownBox> boxes;
    QString chosen;
    int asked = 0;
};

TEST_F(WindowScript, ShownInDebugModeOnly)
{
    TFlashwright_Main plain({"COM=200"}, timing);
    EXPECT_TRUE(plain.findChild<QPushButton *>("btnScript")->isHidden());
    TFlashwright_Main debug({"COM=200", "T!BG"}, timing);
    auto *button = debug.findChild<QPushButton *>("btnScript");
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), "S&cript...");
    // No file chosen: nothing runs.
    debug.ClearMessageLog();
    button->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(debug.MessageLogLines(), QStringList());
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(WindowScript, RunsTheFileOnThePortField)
{
    Sensor sensor({"--serial", "25120002"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main w({"COM=200", "T!BG"}, timing);
    chosen = Examples + QStringLiteral("read_serial.scr");
    w.findChild<QPushButton *>("btnScript")->click();
    EXPECT_TRUE(boxes.isEmpty()) << (boxes.isEmpty() ? "" : boxes[0].Text.toStdString());
    const QStringList log = w.MessageLogLines();
    EXPECT_EQ(
        Positions(log, {"//=== Script " + chosen, "COM_READLN SN = \"25120002\"", "COM_CLOSE"}).count(-1), 0)
        << log.join('\n').toStdString();
    // DISPLAY goes to the display window of the script UI.
    EXPECT_EQ(kiv::ScriptUi().DisplayedText(), "Known sensor: 25120002");
    EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), "read_serial.scr: Ok");
    EXPECT_TRUE(SensorPortIsFree());
}

TEST_F(WindowScript, FailureShowsTheRedBoxWithItsPlace)
{
    Sensor sensor({"--serial", "25129999"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main w({"COM=200", "T!BG"}, timing);
    chosen = Examples + QStringLiteral("read_serial.scr");
    w.findChild<QPushButton *>("btnScript")->click();
    const QString cause = chosen + ":28:40: The serial number 25129999 is not in the list of known sensors.";
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Text, cause);
    EXPECT_EQ(boxes[0].Flags, 0x1C1u); // red, "Error", on top
    EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), cause);
    EXPECT_EQ(kiv::ScriptUi().DisplayedText(), "Serial number: 25129999");
    EXPECT_TRUE(SensorPortIsFree());

    // A port that does not open names the port, its device and the system's message.
    boxes.clear();
    w.SetPortText(QStringLiteral("COM201"));
    w.findChild<QPushButton *>("btnScript")->click();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].Text.startsWith(chosen + ":9:1: ERROR: _LAST_ERROR = ERROR_COM_INIT // Cannot open "
                                                  "COM201 (/dev/ttyACM136): No such file or directory // "))
        << boxes[0].Text.toStdString();
}

} // namespace
