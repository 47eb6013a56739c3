// The terminal window against the simulated sensor on a pseudo-terminal: typing a command and
// seeing the answer, recording the dialogue byte for byte, and the refusals between the window
// and an update that want the same port.

#include "app/sensor/app_startup.h"
#include "app/sensor/updater_operations.h"
#include "app/sensor/updater_view.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "app/ui/terminal_window.h"
#include "app/ui/tests/test_message_boxes.h"
#include "comm/comm_device.h"
#include "comm/serial_port.h"
#include "comm/ui/comm_terminal.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace flashwright;
using namespace kiv;
using flashwright::testing::GblOfSize;
using flashwright::testing::RecordBoxes;
using flashwright::testing::Sensor;
using flashwright::testing::WriteFile;

namespace {

QApplication &TerminalApp()
{
    static int argc = 1;
    static char name[] = "terminal_window_e2e_test";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = [] {
        auto *a = new QApplication(argc, argv);
        LoadLanguage(QStringLiteral("English"), QStringLiteral(FW_BINARY_DIR "/bin"));
        return a;
    }();
    return *app;
}

// Runs the event loop (and with it the reader's hand-overs) until done() or the limit.
bool WaitFor(const std::function<bool()> &done, int limitMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ServeHandOvers();
    }
    return true;
}

// The sensor the terminal talks to, logging what it sends.
const QStringList TerminalSensor{"--log-tx", "--serial", "25120007", "--id", "ZR-TERM-1"};

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TerminalApp();
        opAbort_Clear();
        CommPauses.ClosePause = 0;
        SetMessageBoxProc(RecordBoxes(boxes));
    }
    void TearDown() override
    {
        SetMessageBoxProc();
        CommPauses = TCommPauses{};
        opAbort_Reset();
    }
    void Type(TTerminalWindow &w, const QString &line)
    {
        QTest::keyClicks(w.Terminal(), line);
        QTest::keyClick(w.Terminal(), Qt::Key_Return);
    }
    QStringList boxes;
};

TEST_F(TerminalWindow, TypedCommandGetsItsAnswerAndTheRecordHoldsWhatTheSensorSent)
{
    Sensor sensor(TerminalSensor);
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir out;
    const QString record = out.filePath(QStringLiteral("dialogue.bin"));
    {
        TTerminalWindow w(QStringLiteral("COM200"));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(w.OpenPort()) << boxes.join('\n').toStdString();
        ASSERT_NE(w.Port(), nullptr);
        EXPECT_EQ(w.Port()->GetDCB().BaudRate, 115200u);
        EXPECT_EQ(w.Port()->GetDCB().Flags & 0x300u, 0u);
        EXPECT_EQ(T_RS232::HolderOf(sensor.link), w.Port());
        ASSERT_TRUE(w.StartRecord(record));

        Type(w, QStringLiteral("get-serialnumber"));
        ASSERT_TRUE(WaitFor([&] {
            return w.Terminal()->Text().contains(QStringLiteral("25120007\r\nCLIENT>"));
        })) << w.Terminal()->Text().toStdString();
        // The typed command is not shown by the terminal itself (the sensor does not echo).
        EXPECT_FALSE(w.Terminal()->Text().contains(QStringLiteral("get-serialnumber")));

        w.SetDisplayOption(soShowAll); // the record does not depend on the display
        Type(w, QStringLiteral("get-identificationnumber"));
        ASSERT_TRUE(WaitFor([&] { return w.Terminal()->Text().contains(QStringLiteral("ZR-TERM-1\u00B6")); }))
            << w.Terminal()->Text().toStdString();
        Type(w, QStringLiteral("no-such-command"));
        ASSERT_TRUE(WaitFor([&] { return w.Terminal()->Text().contains(QStringLiteral("unknown")); }));

        w.grab().save(QStringLiteral(FW_BINARY_DIR "/terminal_window.png"));
        w.SetPalette(2);
        QTest::keyClick(w.Terminal(), Qt::Key_Up); // scrolled away: the other background
        w.grab().save(QStringLiteral(FW_BINARY_DIR "/terminal_window_palette2.png"));
        w.StopRecord();
        w.close();
        EXPECT_FALSE(w.PortOpen());
        EXPECT_EQ(T_RS232::HolderOf(sensor.link), nullptr);
    }
    ASSERT_TRUE(WaitFor([&] { return sensor.Log().contains("PORT CLOSED"); }));
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray recorded = f.readAll();
    EXPECT_EQ(recorded, sensor.Sent());
    EXPECT_TRUE(recorded.startsWith("25120007\r\nCLIENT>ZR-TERM-1\r\nCLIENT>ERROR"))
        << recorded.toStdString();
    // The sensor received exactly the typed lines.
    EXPECT_EQ(sensor.Received(),
              (QStringList{"get-serialnumber", "get-identificationnumber", "no-such-command"}));
}

// In debug mode the channel's lines about what was sent go to the reports (the message log of
// the window), while the terminal shows only what the sensor sent.
TEST_F(TerminalWindow, DebugLinesGoToTheReportsNotBetweenTheSensorsLines)
{
    Sensor sensor(TerminalSensor);
    ASSERT_TRUE(sensor.Ready());
    QStringList reported;
    SetDisplayErrorProc([&](const TErrorInfo &info) { reported << info.std_Msg; });
    ShowCommDebugComments = true;
    {
        TTerminalWindow w(QStringLiteral("COM200"));
        w.show();
        ASSERT_TRUE(w.OpenPort()) << boxes.join('\n').toStdString();
        Type(w, QStringLiteral("get-serialnumber"));
        ASSERT_TRUE(WaitFor([&] {
            return w.Terminal()->Text().contains(QStringLiteral("25120007\r\nCLIENT>"));
        })) << w.Terminal()->Text().toStdString();
        EXPECT_FALSE(w.Terminal()->Text().contains(QStringLiteral("b-\"")))
            << w.Terminal()->Text().toStdString();
        w.close();
    }
    ShowCommDebugComments = false;
    SetDisplayErrorProc();
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(), [](const QString &l) {
        return l.contains(QStringLiteral("b-\"g\""));
    })) << reported.join(u'|').toStdString();
}

TEST_F(TerminalWindow, RefusesAPortAnUpdateHoldsAndAnUpdateRefusesThePortItHolds)
{
    Sensor sensor(TerminalSensor);
    ASSERT_TRUE(sensor.Ready());
    {
        // The update's channel, opened as the update opens it.
        TCommPort update(200);
        update.SetActive(true);
        ASSERT_TRUE(update.Active());
        TTerminalWindow w(QStringLiteral("COM200"));
        EXPECT_FALSE(w.OpenPort());
        EXPECT_FALSE(w.PortOpen());
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(
            boxes.last().contains(QStringLiteral("COM200 (") + sensor.link +
                                  QStringLiteral(") is already in use in this program by another operation")))
            << boxes.join('\n').toStdString();
        EXPECT_TRUE(update.Active());
    }
    boxes.clear();
    TTerminalWindow w(sensor.link); // a device path names the port too
    EXPECT_EQ(w.PortNumber(), 200);
    ASSERT_TRUE(w.OpenPort()) << boxes.join('\n').toStdString();

    InitFlashwrightMainUnit();
    TUpdaterTiming timing;
    timing.OpenAttempts = 1;
    timing.OpenRetryPauseMs = 10;
    TUpdaterModel view;
    view.Port = QStringLiteral("COM200");
    view.File = sensor.dir.filePath(QStringLiteral("fw.gbl"));
    ASSERT_TRUE(WriteFile(view.File, GblOfSize(256)));
    bool updated = true;
    {
        TUpdaterOperations main(view, timing);
        try {
            updated = main.Update().Success;
        } catch (const EAbort &) {
            updated = false; // a failed opening leaves the handler with the silent abort
        }
    }
    DoneFlashwrightMainUnit();
    EXPECT_FALSE(updated);
    EXPECT_TRUE(boxes.join('\n').contains(
        QStringLiteral("COM200 (") + sensor.link +
        QStringLiteral(") is already in use in this program by the terminal window. "
                       "Close it there first.")))
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(w.PortOpen());
    // The sensor never saw an update command.
    for (const QString &l : sensor.Log())
        EXPECT_FALSE(l.startsWith("RX ")) << l.toStdString();
}

TEST_F(TerminalWindow, ClosingTheWindowClosesThePort)
{
    Sensor sensor(TerminalSensor);
    ASSERT_TRUE(sensor.Ready());
    auto *w = new TTerminalWindow(QStringLiteral("200"));
    ASSERT_TRUE(w->OpenPort());
    w->show();
    w->close();
    EXPECT_FALSE(w->PortOpen());
    delete w;
    TCommPort next(200);
    next.SetActive(true);
    EXPECT_TRUE(next.Active());
}

} // namespace
