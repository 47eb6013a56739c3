// The port configuration dialog against a real terminal device: the settings chosen in the
// dialog reach a socat pseudo-terminal, as stty sees them.

#include "comm/comm_device.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/serial_reader.h"
#include "comm/ui/port_config_dialog.h"
#include "services/op_abort.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

QApplication &App()
{
    // QApplication keeps references to argc and argv, so they are static and outlive the call; the
    // one static application serves the whole process.
    static int argc = 1;
    static char name[] = "port_config_dialog_e2e_test";
    static char *argv[] = {name, nullptr};
    // The offscreen platform is chosen only when the caller has not set one, and before the
    // application is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

bool Have(const char *program)
{
    // Searches the PATH; an empty result means the program is missing.
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

QStringList SttyWords(const QString &device, QString &out, int &exitCode)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-a"), QStringLiteral("-F"), device});
    // Waits up to five seconds; the exit code goes back through the out parameter.
    stty.waitForFinished(5000);
    exitCode = stty.exitCode();
    out = QString::fromLocal8Bit(stty.readAllStandardOutput());
    // Splitting on whitespace and semicolons turns "speed 57600 baud; ... cs8 -parenb" into single
    // words such as "cs8".
    return out.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
}

} // namespace

TEST(PortConfigDialogE2E, ChosenSettingsReachTheDevice)
{
    App();
    if (!Have("socat") || !Have("stty"))
        GTEST_SKIP() << "socat or stty is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("ttyProgram"));
    const QString peer = dir.filePath(QStringLiteral("ttyPeer"));
    QProcess socat;
    // Two linked pseudo-terminals in raw mode, with links in the temporary directory; the port is
    // opened on "program", and "peer" is the other end.
    socat.start(QStringLiteral("socat"), {QStringLiteral("PTY,link=") + program + QStringLiteral(",rawer"),
                                          QStringLiteral("PTY,link=") + peer + QStringLiteral(",rawer")});
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Polls every 10 ms, for at most five seconds, until socat has created both links.
    while (!(QFileInfo::exists(program) && QFileInfo::exists(peer)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(QFileInfo::exists(program));
    SetPortsIniFile(dir.filePath(QStringLiteral("Ports.ini")));
    // Ports.ini lives in the temporary directory, and the environment variable maps port 200 to
    // the program link; both are restored at the end.
    qputenv("FLASHWRIGHT_PORTS", (QStringLiteral("200=") + program).toUtf8());
    opAbort_Clear();
    RS232_ReadSleepTime = 1;
    CommPauses.ClosePause = 0;

    // Makes SetupDialog show TCommConfigDialog; SetCommConfigDialogProc() at the end restores the
    // default.
    InstallCommConfigDialog();
    {
        TCommPort port(200);
        port.SetCommProtocollMode(tcCommon);
        port.SetActive(true);
        ASSERT_TRUE(port.Active());

        bool shown = false;
        // Runs once the modal dialog's event loop is going. A failed ASSERT here only leaves the
        // lambda, so `shown` stays false and the check after SetupDialog reports it.
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<TCommConfigDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            shown = true;
            d->BaudRate()->setEditText(QStringLiteral("57600"));
            d->DataBits()->setCurrentText(QStringLiteral("7"));
            d->Parity()->setCurrentIndex(ODDPARITY);
            d->StopBits()->setCurrentIndex(TWOSTOPBITS);
            d->XonXoff()->setChecked(false);
            d->RtsCts()->setChecked(true);
            d->ButtonBox()->button(QDialogButtonBox::Ok)->click();
        });
        port.SetupDialog();
        EXPECT_TRUE(shown);
        const TCommConfigRecord cfg = port.CommConfig();
        EXPECT_EQ(cfg.dcb.BaudRate, 57600u);
        EXPECT_EQ(cfg.dcb.ByteSize, 7);
        EXPECT_EQ(cfg.dcb.Parity, ODDPARITY);

        QString out;
        int code = 0;
        const QStringList words = SttyWords(program, out, code);
        // A nonzero exit from a non-root user is taken as the device being held exclusively, and
        // the test is skipped instead of failing.
        if (code != 0 && geteuid() != 0)
            GTEST_SKIP() << "the device is held exclusively; only root can look at it";
        ASSERT_EQ(code, 0);
        EXPECT_TRUE(out.contains(QStringLiteral("speed 57600 baud"))) << out.toStdString();
        // A pseudo-terminal takes the rate, the stop bits, the parity sense and the flow control,
        // but always runs 8 data bits without parity (the kernel's pty driver forces CS8 and
        // clears PARENB): the record keeps 7O2, the device shows what it really does.
        for (const char *w : {"cs8", "-parenb", "parodd", "-cmspar", "cstopb", "-ixon", "-ixoff", "crtscts"})
            EXPECT_TRUE(words.contains(QString::fromLatin1(w))) << w << "\n" << out.toStdString();

        // The next dialog shows what the device runs now.
        QString deviceNow;
        // The second dialog only reads the summary label and is rejected, leaving the
        // configuration as it was.
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<TCommConfigDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            deviceNow = d->DeviceGets()->text();
            d->reject();
        });
        port.SetupDialog();
        EXPECT_TRUE(deviceNow.contains(QStringLiteral("57600 8N2, RTS/CTS"))) << deviceNow.toStdString();
        // The port is closed inside the scope, before socat is stopped.
        port.SetActive(false);
    }
    SetCommConfigDialogProc();
    qunsetenv("FLASHWRIGHT_PORTS");
    SetPortsIniFile();
    socat.terminate();
    socat.waitForFinished(3000);
}
