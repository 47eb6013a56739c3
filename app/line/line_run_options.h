#pragma once
// What a run of the production line is given (the options of "update" with several ports and of
// "station"), what it returns (the program's exit statuses) and how it writes a line to the
// console. The command line fills these from its arguments (app/cli/cli_runner.h).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace flashwright {

// How long the command of --on-result may run for one sensor before it is killed.
constexpr int ResultHookLimitMs = 10000;

struct TLineOptions {
    QStringList Ports; // every --port, in their order (update may name several)
    QString File;
    QByteArray FileBytes;        // the file name as the system gave it (kept when it is no UTF-8)
    QString SerialToWrite;       // the checked, normalised first number of --serial
    QString Timing;              // "step=..,start=..,retry=..,attempts=.."
    QString Language;            // language file name or ID; empty: the first one found
    QString Log;                 // update, station: the production log (CSV) to append to
    QString SerialCounter;       // update, station: the serial counter file instead of --serial
    QString Db;                  // update, station, db: the line database (postgresql://user@host:port/db)
    QString Station;             // update, station: the station's name in the records (the host name)
    QString OnResult;            // update, station: the command run with each sensor's JSON result
    int OnResultLimitMs = ResultHookLimitMs; // how long that command may run
    bool WriteSerial = false;    // update: write the serial number after the firmware
    bool AnyImage = false;       // update: send a file that is no GBL container as it is
    QString Config;              // station: --config; once read, the configuration file it came from
    QStringList Allow;           // station: the ports it may touch ("usb=10c4:ea60", "by-id=...",
                                 // "com=20-27", app/line/station_ports.h); empty: every port
    bool IncludePresent = false; // station: also the ports present at its start
    bool Json = false;
    bool Debug = false;
};

// Exit statuses.
constexpr int CliExitDone = 0;
constexpr int CliExitFailed = 1;
constexpr int CliExitUsage = 2;
constexpr int CliExitInterrupted = 130; // SIGINT (Ctrl+C)
constexpr int CliExitTerminated = 143;  // SIGTERM

// Writes the text and a line end and flushes the stream: a line of the front end goes out whole,
// at once (a reader of a pipe sees it when it is written).
void PrintLine(FILE *f, const QString &text);

} // namespace flashwright
