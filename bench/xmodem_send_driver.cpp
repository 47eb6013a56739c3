// Sends one file with XModemSend through a serial port, as the updater does: plain text mode,
// 115200 baud without XON/XOFF, reader poll interval 1 ms. Prints the time of the transfer, from
// the receiver's first "C" to the return of XModemSend.
//
//   xmodem_send_driver <device> <file> [first]
//
// first: text written to the device before the transfer (C escapes \r and \n are taken), for
// a receiver that starts on a menu choice (the simulated sensor's bootloader: "1\r").
//
// Exit code 0 when the transfer completed.

#include "comm/serial_port.h"
#include "comm/xmodem.h"

#include "services/exceptions.h"
#include "services/handover.h"
#include "services/report_errors.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    kiv::InstallHandOverWaker();
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <device> <file> [first]\n", argv[0]);
        return 2;
    }
    qputenv("FLASHWRIGHT_PORTS", QByteArray("250=") + argv[1]);
    // Failures (a failed transfer says why) go to the error output.
    kiv::SetDisplayErrorProc([](const kiv::TErrorInfo &info) {
        if (info.ERROR_Class >= kiv::ercl_Warning)
            std::fprintf(stderr, "%s\n", qPrintable(info.std_Msg));
    });
    kiv::RS232_ReadSleepTime = 1;
    try {
        kiv::TCommPort port(250);
        port.SetCommProtocollMode(kiv::tcCommon);
        port.SetActive(true);
        kiv::TDcb dcb = port.GetDCB();
        dcb.BaudRate = 115200;
        dcb.SetfOutX(false);
        dcb.SetfInX(false);
        port.SetDCB(dcb);
        // The transfer starts with the receiver's "C"; the pause that only keeps the "done"
        // title on the screen is left out.
        using Clock = std::chrono::steady_clock;
        Clock::time_point firstC{};
        port.SetOnProcess([&](kiv::TCOMM_DEVICE *, const QByteArray &S) {
            if (firstC == Clock::time_point{} && S.contains('C'))
                firstC = Clock::now();
        });
        if (argc == 4) {
            QByteArray first(argv[3]);
            first.replace("\\r", "\r").replace("\\n", "\n");
            port._SendEx(first);
        }
        kiv::TXModemTimings timings;
        timings.DonePause = 0;
        const bool failed = kiv::XModemSend(QString::fromLocal8Bit(argv[2]), &port, timings);
        const auto end = Clock::now();
        const double ms = firstC == Clock::time_point{}
                              ? 0.0
                              : std::chrono::duration<double, std::milli>(end - firstC).count();
        std::printf("XModemSend: %s, %.1f ms from the receiver's first \"C\" to the end\n",
                    failed ? "failed" : "complete", ms);
        return failed ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(kiv::ExceptionMessage(e)));
        return 1;
    }
}
