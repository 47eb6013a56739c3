// How long the event loop stalls while XModemSend uploads a file with the process box shown.
//
// A QTimer probe ticks every millisecond; the gaps between its ticks are the event loop's
// stalls. The simulated sensor (sensor-sim, started here on its own pseudo-terminal in its
// bootloader) receives the upload over the pty, as the updater would send it: plain text mode,
// 115200 baud without XON/XOFF, reader poll interval 1 ms. The windows are the real ones
// (InstallUiHooks); without a display the offscreen platform is used.
//
//   process_box_stall_bench [--size BYTES] [--sim PATH]
//
// The upload is a GBL container with BYTES of program data (tools/gbl-make/gbl_writer.h).
//
// Prints the transfer time and the probe gaps: count, median, p99, max. Exit code 0 when the
// transfer completed.

#include "comm/serial_port.h"
#include "comm/xmodem.h"

#include "services/exceptions.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/ui/kiv_application.h"
#include "services/ui/ui_hooks.h"
#include "tools/gbl-make/gbl_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kiv::TKivApplication app(argc, argv);
    qint64 size = 1024 * 1024;
    QString sim = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sensor-sim"));
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size"))
            size = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--sim"))
            sim = args[i + 1];
    }
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    const QString image = dir.filePath(QStringLiteral("image.gbl"));
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        // A GBL container of about that size, as the sensor takes.
        gblmake::ImageSpec want;
        want.program_bytes = std::size_t(size);
        const std::string data = gblmake::image(want);
        f.write(data.data(), qint64(data.size()));
        size = qint64(data.size());
    }
    QProcess sensor;
    sensor.setProcessChannelMode(QProcess::MergedChannels);
    sensor.start(sim, {QStringLiteral("--link"), link, QStringLiteral("--start-in-bootloader"),
                       QStringLiteral("--c-interval-ms"), QStringLiteral("20"), QStringLiteral("--image-out"),
                       dir.filePath(QStringLiteral("received.bin"))});
    QByteArray out;
    while (!out.contains("READY") && sensor.waitForReadyRead(5000))
        out += sensor.readAll();
    if (!out.contains("READY")) {
        std::fprintf(stderr, "sensor-sim did not start (%s)\n", qPrintable(sim));
        return 2;
    }
    qputenv("FLASHWRIGHT_PORTS", ("250=" + link).toUtf8());
    kiv::SetDisplayErrorProc([](const kiv::TErrorInfo &info) {
        if (info.ERROR_Class >= kiv::ercl_Warning)
            std::fprintf(stderr, "%s\n", qPrintable(info.std_Msg));
    });
    kiv::InstallUiHooks();
    kiv::RS232_ReadSleepTime = 1;
    kiv::XModemTimings.DonePause = 0;

    std::vector<double> gaps;
    gaps.reserve(200000);
    QElapsedTimer clock;
    qint64 lastTick = -1;
    bool probing = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (probing && lastTick >= 0)
            gaps.push_back(double(now - lastTick) / 1e6);
        lastTick = now;
    });

    int exitCode = 1;
    double transferMs = 0;
    QTimer::singleShot(0, [&] {
        try {
            kiv::TCommPort port(250);
            port.SetCommProtocollMode(kiv::tcCommon);
            port.SetActive(true);
            kiv::TDcb dcb = port.GetDCB();
            dcb.BaudRate = 115200;
            dcb.SetfOutX(false);
            dcb.SetfInX(false);
            port.SetDCB(dcb);
            kiv::ShowProcessBox(true, false);
            port.Write(QStringLiteral("1"));
            clock.start();
            probe.start();
            probing = true;
            const bool failed = kiv::XModemSend(image, &port);
            probing = false;
            transferMs = double(clock.nsecsElapsed()) / 1e6;
            kiv::HideProcessBox();
            exitCode = failed ? 1 : 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", qPrintable(kiv::ExceptionMessage(e)));
        }
        probe.stop();
        QCoreApplication::quit();
    });
    app.exec();
    kiv::RemoveUiHooks();
    sensor.terminate();
    sensor.waitForFinished(5000);

    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) {
        return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, size_t(q * double(gaps.size())))];
    };
    std::printf("XModemSend of %lld bytes with the process box shown: %s in %.0f ms\n", size,
                exitCode == 0 ? "complete" : "FAILED", transferMs);
    std::printf("event-loop probe (1 ms timer): %zu ticks, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                gaps.size(), at(0.5), at(0.99), gaps.empty() ? 0.0 : gaps.back());
    return exitCode;
}
