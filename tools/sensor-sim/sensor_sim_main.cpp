// sensor-sim: a simulated ZR315 sensor on a pseudo-terminal.
//
// It opens a pty, makes the slave raw, links it at --link PATH and prints "READY <path>"
// on stdout once the program can open it. It keeps a descriptor of the slave open itself,
// so the program may open and close the port as often as it likes: the master never sees
// a hang-up and the device keeps its state. It watches the slave device for opens and
// closes (inotify): while no program has the port open, what the device sends is lost,
// and what the program left unread when it closed the port is discarded, as on a real
// line; exclusive use (TIOCEXCL) ends with the program's closing, as it would at the last
// close of a real port. It shares no code with the program it checks.
//
// The device as seen on the line (all answers are sent as they stand here):
//
// Command line (start mode unless --start-in-bootloader or --start-in-upload). A command ends with CR or LF
// (CR LF counts once); blanks around it are ignored; commands are case-sensitive.
//   empty line                       -> "\r\nCLIENT>"
//   get-serialnumber                 -> <serial> "\r\nCLIENT>"
//   set-serialnumber "<8 digits>"    -> "\r\nCLIENT>"
//   get-identificationnumber         -> <identification, UTF-8 bytes> "\r\nCLIENT>"
//   set-identificationnumber "<id>"  -> "\r\nCLIENT>"   (valid UTF-8, at most 16
//                                       characters, no control characters; the value
//                                       runs to the last double quote, unescaped)
//   enter-bootloader                 -> the bootloader menu below
//   anything else                    -> "ERROR unknown command\r\nCLIENT>"
//   a refused value                  -> "ERROR invalid serial number\r\nCLIENT>" or
//                                       "ERROR invalid identification number\r\nCLIENT>"
//   enter-bootloader with --no-bootloader -> "ERROR bootloader not available\r\nCLIENT>"
// The value of a get answer comes first, without a leading line end, so the first line
// of the answer is the value itself; commands without a value answer with a line end and
// the prompt only, so a late answer never puts text before the next prompt.
// --serial and --id are taken as given (any text), so answers of a wrong length can be
// produced; set-serialnumber accepts exactly eight digits.
//
// Bootloader. Its menu, sent on entry and for every line end received:
//   "\r\nZR315 Bootloader v1.4.0\r\n1. upload gbl\r\n2. run\r\nBL > "
// The menu acts on single keys: "1" starts an upload at once (a following CR is ignored
// while the receiver waits for the first block), "2" runs the application, which answers
// "\r\nZR315 application started\r\nCLIENT>" and is back at the command line. Other bytes
// are only collected for the log.
//
// Image check: as a real bootloader, it checks a received image before running it: a GBL
// container (the header tag 0x03A617EB first, tags passed over by their length, the end tag
// 0xFC0404FC with the CRC-32 of every byte before its CRC field; only the padding of the last
// block, 0x00 or 0x1A, may follow). After a transfer that failed, or with an image that fails the
// check, "2" answers "\r\nERROR image not started: <reason>\r\n" and the menu, and the
// device stays in the bootloader. Without an upload "2" starts the application as before.
// --no-image-check runs whatever was received (tests that send raw bytes).
//
// --start-in-upload starts in the bootloader with an upload begun ("1" chosen, the sender
// never came), as a sensor is found after a run that ended while the receiver asked: the
// receiver asks until its time-out, two CAN bytes end it, then the menu as below.
//
// Upload: "\r\nbegin upload\r\n", then XMODEM-CRC: 'C' every --c-interval-ms (never while
// received bytes wait, so that a request cannot cross the first block) until the first
// frame or --start-timeout-ms; 128-byte SOH blocks with block number, complement and
// CRC-16/XMODEM are checked and answered ACK or NAK; a repeated previous block is
// acknowledged again and not stored; a block out of sequence cancels (CAN CAN); EOT is
// acknowledged and ends the transfer; two CAN bytes, or one CAN followed by silence (one
// second, or --rx-timeout-ms when shorter), cancel it. Inside a block the same wait per
// byte applies (then NAK "short"). No frame within --rx-timeout-ms: NAK; ten errors in a
// row: CAN CAN.
// The stored image is every accepted block as received, padding included (a sender may
// pad with 0x1A or 0x00; the device does not know the file size). Then
// "\r\nSerial upload complete\r\n" or "\r\nSerial upload aborted\r\n" and the menu.
//
// Faults: --nak-blocks N,N,... NAKs a correct block (counted from 1 per transfer; a block
// listed k times gets k NAKs, used up over the whole run); --corrupt-every N flips bit 0
// (XOR 0x01) and --drop-every N leaves out every N-th sent byte of the --fault-scope
// (text answers by default, or xmodem bytes 'C'/ACK/NAK/CAN, or all; dropping is counted
// first); --no-bootloader; --answer-delay-ms N before each text answer; --ack-delay-ms N
// before each ACK and NAK; --echo sends received command-line bytes back (a line end as
// CR LF) before the answer; --hangup-after-block N stores block N, leaves it unanswered
// and closes the pty, which ends the simulator; --hangup-at-upload closes it when "1" is
// chosen, before the first 'C'; --no-start-request makes the receiver never send 'C'; --baud N paces the line both ways at ten bit
// times per byte: every sent byte, and every received byte, which reaches the sensor one
// character time after the previous one, as on a real line.
//
// Files: --log FILE gets one event per line, written at once:
//   MODE client | MODE bootloader
//   PORT OPEN | PORT CLOSED     the program opened or closed the port
//   TX LOST <bytes>             sent while the port was closed, or left unread at closing
//   TX <bytes>                  with --log-tx: every chunk as it went to the line (after
//                               the byte faults; escaped as RX)
//   RX <line>                   a received command line or menu input (bytes escaped:
//                               "\\" and "\xNN" for control bytes)
//   SET serial <v> | SET id <v>
//   XMODEM START
//   XMODEM NAK <block> <forced|crc|complement|short|garbage|timeout>
//   XMODEM DUP <block> block <number>
//   XMODEM OK <bytes> <blocks> | XMODEM FAIL <reason>, the reason one of: no sender,
//     timeout, too many errors, cancelled by sender, sequence: got block <n>, expected
//     <m>, hangup after block <n>, line closed, stopped
//   IMAGE OK <n> tags, crc 0x<8 hex> | IMAGE BAD <reason>   after a completed transfer
//                               (not with --no-image-check)
//   RUN REFUSED <reason>        "2" with an image that failed the check
//   XMODEM LINE <n> bytes <us> us at <baud> baud   (with --baud, after XMODEM OK) what the
//     paced line took from the first block's SOH to the EOT, n bytes counted with both
//   HANGUP | EXIT <reason>
// --state FILE is written at the end (key=value lines, values escaped as in the log):
//   serial, id, mode (client|bootloader), image_status (none|ok|failed), image_bytes,
//   image_blocks, image_check (none|off|ok|bad), transfers_ok, transfers_failed.
// --image-out FILE holds the data of the last transfer (empty before any), written after
// every transfer and at the end.
//
// It ends on SIGTERM, SIGINT or SIGHUP, or after the hang-up fault, writes its files,
// removes its link and exits with 0; bad options exit with 2, a pty failure with 1.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/sensor-sim/event_log.h"
#include "tools/sensor-sim/pty_line.h"
#include "tools/sensor-sim/sensor_device.h"
#include "tools/sensor-sim/sim_options.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_signal = 0;

void on_stop_signal(int sig)
{
    g_signal = sig;
    g_stop = 1;
}

void install_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: waits end early
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sensorsim;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    bool help = false;
    bool version = false;
    auto options = parse_options(args, error, help, version);
    if (help) {
        std::cout << usage_text();
        return 0;
    }
    if (version) {
        std::cout << "sensor-sim " << SENSOR_SIM_VERSION << "\n";
        return 0;
    }
    if (!options) {
        std::cerr << "sensor-sim: " << error << "\n" << usage_text();
        return 2;
    }

    install_signals();
    EventLog log;
    if (!log.open(options->log_file)) {
        std::cerr << "sensor-sim: cannot write the log " << options->log_file << "\n";
        return 1;
    }
    PtyLine line(*options, log, g_stop);
    if (!line.open(error)) {
        std::cerr << "sensor-sim: " << error << "\n";
        return 1;
    }
    std::cout << "READY " << line.port_path() << std::endl;

    SensorDevice device(line, log, *options);
    device.run();

    if (g_stop)
        log.event("EXIT signal " + std::to_string(static_cast<int>(g_signal)));
    else
        log.event("EXIT hangup");
    if (!device.save()) {
        std::cerr << "sensor-sim: cannot write the state or image file\n";
        return 1;
    }
    return 0;
}
