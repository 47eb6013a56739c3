// The window's input paths in the real program `flashwright`, driven as a technician drives it
// on a desktop with a window manager (app/ui/tests/test_desktop.h): typing a port name into the
// port field and updating, Enter in each field, writing an identification the sensor does not
// keep, and the window manager's close request during a paced upload. Screenshots of each step
// go to the build folder's screenshots/.

#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "app/ui/tests/test_desktop.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using flashwright::testing::Sensor;
using flashwright::testing::TDesktopSuite;
using flashwright::testing::TProgram;
using flashwright::testing::WaitUntil;

namespace {

const QString &MainWindow = flashwright::testing::MainWindowName;
const QString &MainTitle = flashwright::testing::MainWindowTitle;
const QString Box = QStringLiteral("MsgBx");
const QString Status = QStringLiteral("dxStatusBar1_Panel1");

class Input : public TDesktopSuite<> {
protected:
    QString Firmware(int size) { return files.Gbl(size, QStringLiteral("demo.gbl")); }
    QByteArray Padded() const { return files.Padded(); }
    // The text of the message box that is up (selected with the keyboard and copied), then the
    // box is closed with Enter.
    static QString TakeBox(TProgram &program)
    {
        const QString id = program.WaitForWindow(Box);
        if (id.isEmpty() || !program.Click(Box, QStringLiteral("TextDisp")))
            return QStringLiteral("<no box>");
        desktop->Key(id, QStringLiteral("ctrl+a"));
        desktop->Key(id, QStringLiteral("ctrl+c"));
        QString text;
        WaitUntil([&] { return !(text = desktop->Clipboard()).isEmpty(); });
        return text;
    }

    flashwright::testing::TFirmwareFolder files;
};

TEST_F(Input, TypeAPortNameAndUpdate)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {"FILE=" + Firmware(5000)});
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    // The port list is filled (COM200 among its entries) before the user types.
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("eSelCom")));
    ASSERT_TRUE(desktop->Type(id, QStringLiteral("COM200")));
    EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")))
        << program.WaitForControl(MainWindow, QStringLiteral("eSelCom"))->Text.toStdString();
    desktop->Screenshot(QStringLiteral("input_typed_port.png"));
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnUpdate")));
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("The update finished successfully.")));
    ASSERT_FALSE(program.WaitForWindow(Box).isEmpty());
    desktop->Screenshot(QStringLiteral("input_typed_port_updated.png"));
    EXPECT_FALSE(program.Output().contains("setSelection")) << program.Output().toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(Input, EnterInEachField)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {"COM=200", "FILE=" + Firmware(3000), "WRSN"});
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));

    // Enter in a read-only field starts nothing; the identification write that follows is the
    // first thing the sensor hears (Enter was taken in order).
    for (const char *field : {"Edit_UserID_Read", "Edit_Serial_Read"}) {
        ASSERT_TRUE(program.Click(MainWindow, QString::fromLatin1(field))) << field;
        ASSERT_TRUE(desktop->Key(id, QStringLiteral("End")));
        ASSERT_TRUE(desktop->Key(id, QStringLiteral("Return"))) << field;
    }
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("Edit_UserID_Write")));
    ASSERT_TRUE(desktop->Type(id, QStringLiteral("Line 4")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("Return")));
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("Identification \"Line 4\" written.")))
        << program.WaitForControl(MainWindow, Status)->Text.toStdString();
    desktop->Screenshot(QStringLiteral("input_enter_id.png"));
    EXPECT_FALSE(sensor.Received().contains(QStringLiteral("enter-bootloader")))
        << sensor.Received().join('|').toStdString();
    EXPECT_TRUE(sensor.Received().contains(QStringLiteral("set-identificationnumber \"Line 4\"")))
        << sensor.Received().join('|').toStdString();

    // Enter in the serial field writes the serial number.
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("Edit_SerialNr")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop->Type(id, QStringLiteral("25120042")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("Return")));
    EXPECT_TRUE(
        program.WaitForText(MainWindow, Status, QStringLiteral("Serial number \"25120042\" written.")))
        << program.WaitForControl(MainWindow, Status)->Text.toStdString();
    desktop->Screenshot(QStringLiteral("input_enter_serial.png"));
    EXPECT_FALSE(sensor.Received().contains(QStringLiteral("enter-bootloader")));

    // Elsewhere Enter presses Update, the default button.
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("cbShowSerialinBox")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("Return")));
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("The update finished successfully.")));
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), "25120042");
    EXPECT_EQ(sensor.State("id"), "Line 4");
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(Input, AnIdentificationTheSensorIgnoresShowsTheRedBox)
{
    Sensor sensor({"--ignore-number-writes", "--id", "old"});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {"COM=200"});
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("Edit_UserID_Write")));
    ASSERT_TRUE(desktop->Type(id, QStringLiteral("Line 4")));
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("bID_Write")));
    const QString box = program.WaitForWindow(Box);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(desktop->WindowTitle(box).endsWith(": Error")) << desktop->WindowTitle(box).toStdString();
    desktop->Screenshot(QStringLiteral("input_write_id_ignored.png"));
    const QString text = TakeBox(program);
    EXPECT_TRUE(text.contains("The identification was not written.")) << text.toStdString();
    EXPECT_TRUE(text.contains("The sensor holds the identification \"old\" instead of \"Line 4\"."))
        << text.toStdString();
    EXPECT_TRUE(
        program.WaitForText(MainWindow, Status, QStringLiteral("The identification was not written.")));
}

// The window manager's close request while the process box is up: refused; the upload goes on
// in sight; a Cancel pressed just before is kept and shown as cancelled.
TEST_F(Input, CloseRequestDuringAnUpload)
{
    for (const bool cancel : {false, true}) {
        Sensor sensor({"--baud", "9600"});
        ASSERT_TRUE(sensor.Ready());
        // The paced line sends the bootloader's menu slowly: the device pauses stay short, but
        // not so short that a loaded machine misses the menu.
        QProcessEnvironment paced;
        paced.insert(QStringLiteral("FLASHWRIGHT_TIMING"),
                     QStringLiteral("step=600,start=200,retry=10,openattempts=1,openpause=50"));
        TProgram program(*desktop, {"COM=200", "FILE=" + Firmware(4000)}, paced);
        ASSERT_TRUE(program.Started());
        const QString id = program.WaitForWindow(MainWindow);
        ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
        ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));
        // The pointer still rests on Update from the round before; a move onto the same spot
        // never reports itself, so it is moved off first.
        desktop->Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnUpdate")));
        ASSERT_FALSE(program.WaitForWindow(QStringLiteral("CommProcessIndicator")).isEmpty());
        // The sensor's receiver has started: the upload is under way.
        ASSERT_TRUE(WaitUntil([&] { return sensor.Log().join(QLatin1Char(10)).contains("XMODEM START"); }))
            << sensor.Log().join('\n').toStdString();
        if (cancel) {
            ASSERT_TRUE(program.Click(QStringLiteral("CommProcessIndicator"), QStringLiteral("bCancel")));
        }
        ASSERT_TRUE(desktop->Close(id));
        desktop->Screenshot(cancel ? QStringLiteral("input_close_after_cancel.png")
                                   : QStringLiteral("input_close_during_upload.png"));
        const QString expected =
            cancel ? QStringLiteral("Canceled") : QStringLiteral("The update finished successfully.");
        EXPECT_TRUE(program.WaitForText(MainWindow, Status, expected))
            << program.WaitForControl(MainWindow, Status)->Text.toStdString() << "\n"
            << program.Output().toStdString() << "\n"
            << sensor.Log().join('\n').toStdString();
        ASSERT_FALSE(program.WaitForWindow(Box).isEmpty());
        desktop->Screenshot(cancel ? QStringLiteral("input_close_after_cancel_box.png")
                                   : QStringLiteral("input_close_during_upload_box.png"));
        EXPECT_FALSE(program.WaitForExit(0).has_value()) << "the program ended during the operation";
        EXPECT_FALSE(desktop->FindWindows(MainTitle).isEmpty());
        if (!cancel) {
            sensor.Stop();
            EXPECT_EQ(sensor.Image(), Padded());
        }
    }
}

// Started as the menu entry and scripts/run start it, with the port and the file: the focus is on
// Update, and Enter runs the update; Enter in the port field after typing runs it too.
// Three starts of the program, without RD, number three sensors: each start offers the next
// number of the window's counter, and Write Serial (Alt+S) writes it.
TEST_F(Input, ThreeStartsNumberThreeSensorsWithoutANumberTwice)
{
    QTemporaryDir data;
    QProcessEnvironment shared;
    shared.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    // A read-back confirms a number only with a whole answer: a pause a loaded machine's sensor keeps.
    shared.insert(QStringLiteral("FLASHWRIGHT_TIMING"),
                  QStringLiteral("step=400,start=200,retry=10,openattempts=1,openpause=50"));
    const QString yymm = QDate::currentDate().toString(QStringLiteral("yyMM"));
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        const QString number = yymm + QStringLiteral("%1").arg(start, 4, 10, QLatin1Char('0'));
        Sensor sensor({"--serial", "24010007"});
        ASSERT_TRUE(sensor.Ready());
        {
            TProgram program(*desktop, {"COM=200", "WRSN"}, shared);
            ASSERT_TRUE(program.Started());
            const QString id = program.WaitForWindow(MainWindow);
            ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
            ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("Edit_SerialNr"), number))
                << program.WaitForControl(MainWindow, QStringLiteral("Edit_SerialNr"))->Text.toStdString();
            // Write Serial by its accelerator, as a technician at the keyboard does.
            ASSERT_TRUE(desktop->Activate(id));
            ASSERT_TRUE(desktop->Key(id, QStringLiteral("alt+s")));
            EXPECT_TRUE(program.WaitForText(MainWindow, Status, "Serial number \"" + number + "\" written."))
                << program.WaitForControl(MainWindow, Status)->Text.toStdString();
            // The field offers the next number at once.
            const QString next = yymm + QStringLiteral("%1").arg(start + 1, 4, 10, QLatin1Char('0'));
            EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("Edit_SerialNr"), next));
            if (start == 3)
                desktop->Screenshot(QStringLiteral("input_serial_from_the_counter.png"));
        }
        sensor.Stop();
        EXPECT_EQ(sensor.State("serial"), number);
    }
}

TEST_F(Input, EnterAfterStartingWithPresetsRunsTheUpdate)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {"COM=200", "FILE=" + Firmware(3000)});
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(desktop->Activate(id));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("Return")));
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("The update finished successfully.")))
        << program.WaitForControl(MainWindow, Status)->Text.toStdString();
    EXPECT_TRUE(
        program.WaitForText(MainWindow, QStringLiteral("dxStatusBar1_Port"), QStringLiteral("COM200")));
    ASSERT_FALSE(program.WaitForWindow(Box).isEmpty());
    desktop->Screenshot(QStringLiteral("input_enter_after_presets.png"));
    ASSERT_TRUE(desktop->Key(program.WaitForWindow(Box), QStringLiteral("Return")));
    ASSERT_TRUE(WaitUntil([&] {
        for (const flashwright::testing::TControl &c : program.Controls())
            if (c.Window == Box)
                return false;
        return true;
    }));

    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("eSelCom")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop->Type(id, QStringLiteral("COM200")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("Escape"))); // closes the port list, if it opened
    ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));
    const int updates = int(sensor.Received().count(QStringLiteral("enter-bootloader")));
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("Return")));
    EXPECT_TRUE(WaitUntil([&] {
        return sensor.Received().count(QStringLiteral("enter-bootloader")) > updates;
    })) << sensor.Received().join('|').toStdString();
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("The update finished successfully.")));
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
}

// A typo in the port field whose digits name the simulated sensor's port reaches nothing: the red
// box names the text, the status bar names no port, the sensor hears nothing. In both languages.
TEST_F(Input, APortTypoReachesNoSensor)
{
    Sensor sensor({"--id", "kept"});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {"FILE=" + Firmware(3000), "WRSN"});
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    const struct {
        const char *Typo, *Button, *Language, *Refused;
    } rows[] = {
        {"COM200O", "bID_Read", "English", "COM200O names no port"},
        {"200x", "bSN_Write", "English", "200x names no port"},
        {"C0M200", "btnUpdate", "English", "C0M200 names no port"},
        {"COM-200", "bSN_Read", "English", "COM-200 names no port"},
        {"COM200O", "bID_Read", "Deutsch", "COM200O bezeichnet keinen Port"},
    };
    for (const auto &r : rows) {
        for (const flashwright::testing::TControl &t : program.Controls())
            if (t.Window == MainWindow && t.Class == QLatin1String("QTabBar::Tab") &&
                t.Text == QLatin1String(r.Language)) {
                ASSERT_TRUE(program.Click(MainWindow, t.Name));
            }
        ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("eSelCom")));
        ASSERT_TRUE(desktop->Key(id, QStringLiteral("ctrl+a")));
        ASSERT_TRUE(desktop->Type(id, QString::fromLatin1(r.Typo)));
        ASSERT_TRUE(desktop->Key(id, QStringLiteral("Escape")));
        ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QString::fromLatin1(r.Typo)))
            << program.WaitForControl(MainWindow, QStringLiteral("eSelCom"))->Text.toStdString();
        ASSERT_TRUE(program.Click(MainWindow, QString::fromLatin1(r.Button)));
        const QString box = program.WaitForWindow(Box);
        ASSERT_FALSE(box.isEmpty()) << r.Typo << " " << r.Button;
        desktop->Screenshot(QStringLiteral("input_port_typo_%1_%2.png").arg(r.Button, r.Language));
        EXPECT_EQ(TakeBox(program).trimmed(), QString::fromUtf8(r.Refused)) << r.Typo << " " << r.Button;
        ASSERT_TRUE(desktop->Key(box, QStringLiteral("Return")));
        EXPECT_TRUE(program.WaitForText(MainWindow, Status, QString::fromUtf8(r.Refused)));
        EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("dxStatusBar1_Port"), QString()));
    }
    EXPECT_EQ(sensor.Received(), QStringList()) << sensor.Log().join('\n').toStdString();
}

// Read after the sensor was read: on a port that does not exist (no device file), the red box
// with the cause at once and the field cleared, never the previous sensor's value; on a port
// whose device is there but silent (a sensor without power), the red box after the device's
// wake-up. A good read names the port and the value in the status bar.
TEST_F(Input, AFailedReadShowsItsCauseAndClearsTheField)
{
    Sensor sensor({"--id", "Line 4"});
    ASSERT_TRUE(sensor.Ready());
    // A pseudo-terminal that nobody answers: an adapter whose sensor has no power.
    QTemporaryDir silentDir;
    const QString silent = silentDir.filePath(QStringLiteral("ttySILENT"));
    QProcess socat;
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("pty,raw,echo=0,link=") + silent, QStringLiteral("pty,raw,echo=0")});
    ASSERT_TRUE(socat.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(silent); }));
    QProcessEnvironment env; // the device's own open retries
    env.insert(QStringLiteral("FLASHWRIGHT_TIMING"), QStringLiteral("step=150,start=200,retry=10"));
    env.insert(QStringLiteral("FLASHWRIGHT_PORTS"), "200=" + sensor.link + ";202=" + silent);
    TProgram program(*desktop, {"COM=200"}, env);
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("bID_Read")));
    EXPECT_TRUE(
        program.WaitForText(MainWindow, QStringLiteral("Edit_UserID_Read"), QStringLiteral("Line 4")));
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("Identification \"Line 4\" read.")));
    EXPECT_TRUE(
        program.WaitForText(MainWindow, QStringLiteral("dxStatusBar1_Port"), QStringLiteral("COM200")));
    desktop->Screenshot(QStringLiteral("input_read_id.png"));

    const struct {
        const char *Port, *Cause, *Shot;
    } rows[] = {
        {"COM201", "Cannot open COM201", "input_read_id_no_device.png"},
        {"COM202", "CLIENT>", "input_read_id_silent.png"},
    };
    for (const auto &r : rows) {
        ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("eSelCom")));
        ASSERT_TRUE(desktop->Key(id, QStringLiteral("ctrl+a")));
        ASSERT_TRUE(desktop->Type(id, QString::fromLatin1(r.Port)));
        ASSERT_TRUE(desktop->Key(id, QStringLiteral("Escape")));
        ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QString::fromLatin1(r.Port)));
        // Read by its accelerator (Alt+R) on the silent port, by a click on the other.
        if (r.Port == QLatin1String("COM202")) {
            ASSERT_TRUE(desktop->Key(id, QStringLiteral("alt+r")));
        } else {
            ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("bID_Read")));
        }
        const QString box = program.WaitForWindow(Box);
        ASSERT_FALSE(box.isEmpty()) << r.Port;
        EXPECT_TRUE(desktop->WindowTitle(box).endsWith(": Error")) << desktop->WindowTitle(box).toStdString();
        desktop->Screenshot(QString::fromLatin1(r.Shot));
        const QString text = TakeBox(program);
        EXPECT_TRUE(text.contains("The identification was not read.")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(r.Cause))) << text.toStdString();
        ASSERT_TRUE(desktop->Key(box, QStringLiteral("Return")));
        EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("Edit_UserID_Read"), QString()));
        EXPECT_TRUE(
            program.WaitForText(MainWindow, Status, QStringLiteral("The identification was not read.")));
        EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("dxStatusBar1_Port"),
                                        QString::fromLatin1(r.Port)));
    }
    socat.terminate();
    socat.waitForFinished();
}

// A click on the greyed main window during an update leaves the process box on top: it is
// transient for the main window and comes to the front.
TEST_F(Input, TheProcessBoxStaysAboveTheMainWindow)
{
    Sensor sensor({"--baud", "9600"});
    ASSERT_TRUE(sensor.Ready());
    QProcessEnvironment paced;
    paced.insert(QStringLiteral("FLASHWRIGHT_TIMING"),
                 QStringLiteral("step=600,start=200,retry=10,openattempts=1,openpause=50"));
    TProgram program(*desktop, {"COM=200", "FILE=" + Firmware(6000)}, paced);
    ASSERT_TRUE(program.Started());
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnUpdate")));
    const QString box = program.WaitForWindow(QStringLiteral("CommProcessIndicator"));
    ASSERT_FALSE(box.isEmpty());
    const flashwright::testing::TToolRun transient = desktop->Tool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), box, QStringLiteral("WM_TRANSIENT_FOR")});
    EXPECT_TRUE(transient.Out.trimmed().endsWith(("0x" + QString::number(id.toULongLong(), 16)).toLatin1()))
        << transient.Out.toStdString() << " main " << id.toStdString();
    // A click on the main window, away from the box.
    const QRect main = desktop->WindowGeometry(id);
    const QRect boxRect = desktop->WindowGeometry(box);
    QPoint away(8, main.height() - 8);
    if (boxRect.contains(main.topLeft() + away))
        away = QPoint(8, 8);
    // As a person clicks: the pointer moves there and presses, nobody activates the window first.
    ASSERT_TRUE(desktop
                    ->Tool(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                            QStringLiteral("--sync"), QString::number(away.x()), QString::number(away.y()),
                            QStringLiteral("click"), QStringLiteral("1")})
                    .Ok());
    auto boxOnTop = [&] {
        const flashwright::testing::TToolRun r = desktop->Tool(
            QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        QList<qulonglong> order;
        for (QString w : QString::fromLatin1(r.Out).section('#', 1).split(',')) {
            bool ok = false;
            const qulonglong n = w.trimmed().toULongLong(&ok, 16);
            if (ok)
                order << n;
        }
        const qsizetype b = order.indexOf(box.toULongLong()), m = order.indexOf(id.toULongLong());
        return b >= 0 && m >= 0 && b > m;
    };
    const flashwright::testing::TToolRun stacking = desktop->Tool(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    EXPECT_TRUE(WaitUntil(boxOnTop)) << stacking.ExitCode << " " << stacking.Out.toStdString() << " "
                                     << stacking.Err.toStdString() << " box " << box.toStdString() << " main "
                                     << id.toStdString();
    desktop->Screenshot(QStringLiteral("input_click_main_during_update.png"));
    EXPECT_TRUE(program.WaitForText(MainWindow, Status, QStringLiteral("The update finished successfully.")))
        << program.WaitForControl(MainWindow, Status)->Text.toStdString();
}

} // namespace
