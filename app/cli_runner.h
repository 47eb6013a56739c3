#pragma once
// The command-line front end: parses its arguments, runs one operation of TUpdaterOperations on
// a model view, shows the process box as a progress line and prints the outcome. Main thread
// only; one run at a time (it installs the process box view, the log-file hook and the SIGINT
// and SIGTERM handlers for the run and puts the previous ones back at its end).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace flashwright {

struct TCliOptions {
    QString Command;   // update, info, read-serial, write-serial, read-id, write-id, ports, station, db
    QString Action;    // db: init
    QString Port;      // the last --port given
    QStringList Ports; // every --port, in their order (update may name several)
    QString File;
    QByteArray FileBytes; // the file name as the system gave it (kept when it is no UTF-8)
    QString Serial;       // as given; SerialToWrite is the checked, normalised number
    QString SerialToWrite;
    QString Id;         // as given; IdToWrite is the checked, trimmed identification
    QByteArray IdBytes; // the identification as the system gave it (checked to be UTF-8)
    QString IdToWrite;
    QString Timing;              // "step=..,start=..,retry=..,attempts=.."
    QString Language;            // language file name or ID; empty: the first one found
    QString Log;                 // update, station: the production log (CSV) to append to
    QString SerialCounter;       // update, station: the serial counter file instead of --serial
    QString Db;                  // update, station, db: the line database (postgresql://user@host:port/db)
    QString Station;             // update, station: the station's name in the records (the host name)
    bool WriteSerial = false;    // update: write the serial number after the firmware
    bool AnyImage = false;       // update: send a file that is no GBL container as it is
    bool IncludePresent = false; // station: also the ports present at its start
    bool Worker = false;         // update: run as a worker of a line (every percentage printed)
    bool Json = false;
    bool Debug = false;
    bool Help = false;
    bool Version = false;
};

// Exit statuses.
constexpr int CliExitDone = 0;
constexpr int CliExitFailed = 1;
constexpr int CliExitUsage = 2;
constexpr int CliExitInterrupted = 130; // SIGINT (Ctrl+C)
constexpr int CliExitTerminated = 143;  // SIGTERM

// Returns an empty text on success, else what is wrong with the arguments. rawArgs, when given,
// are the same arguments as the system's bytes (for file names that are no valid UTF-8).
QString ParseCliArguments(const QStringList &args, TCliOptions &options,
                          const QList<QByteArray> &rawArgs = {});
QString CliUsage();
// Writes the text and a line end and flushes the stream: a line of the front end goes out whole,
// at once (a reader of a pipe sees it when it is written).
void PrintLine(FILE *f, const QString &text);

// Runs the command and returns the exit status (CliExit*).
int RunCli(const QStringList &args, FILE *out = stdout, FILE *err = stderr,
           const QList<QByteArray> &rawArgs = {});

} // namespace flashwright
