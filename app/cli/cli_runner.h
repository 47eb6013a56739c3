#pragma once
// The command-line front end: parses its arguments, runs one operation of TUpdaterOperations on
// a model view, shows the process box as a progress line and prints the outcome. Main thread
// only; one run at a time (it installs the process box view, the log-file hook and the SIGINT
// and SIGTERM handlers for the run and puts the previous ones back at its end).

#include "app/line/line_run_options.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace flashwright {

// The command line's options: the line's (every run of the line takes them as they are) and the
// single-port operations' own.
struct TCliOptions : TLineOptions {
    QString Command; // update, info, read-serial, write-serial, read-id, write-id, ports, station, db
    QString Action;  // db: init
    QString Port;    // the last --port given
    QString Serial;  // as given; SerialToWrite is the checked, normalised number
    QString Id;         // as given; IdToWrite is the checked, trimmed identification
    QByteArray IdBytes; // the identification as the system gave it (checked to be UTF-8)
    QString IdToWrite;
    bool Worker = false; // update: run as a worker of a line (every percentage printed)
    bool Help = false;
    bool Version = false;
};

// Returns an empty text on success, else what is wrong with the arguments. rawArgs, when given,
// are the same arguments as the system's bytes (for file names that are no valid UTF-8).
QString ParseCliArguments(const QStringList &args, TCliOptions &options,
                          const QList<QByteArray> &rawArgs = {});
QString CliUsage();

// Runs the command and returns the exit status (CliExit*).
int RunCli(const QStringList &args, FILE *out = stdout, FILE *err = stderr,
           const QList<QByteArray> &rawArgs = {});

} // namespace flashwright
