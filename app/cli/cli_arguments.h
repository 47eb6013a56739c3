#pragma once
// The command line's arguments: the options a run takes, the tables of its commands and options,
// the checks of their values and the usage text. Pure functions of their arguments (and of the
// current month for a short serial number, and of the station's configuration file); any thread. Nothing is raised: a wrong argument comes
// back as the text that says what is wrong.

#include "app/line/line_run_options.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace flashwright {

// The command line's options: the line's (every run of the line takes them as they are) and the
// single-port operations' own.
struct TCliOptions : TLineOptions {
    QString Command; // update, info, read-serial, write-serial, read-id, write-id, ports, station, db,
                     // history, report
    QString Action;  // db: init; history: the serial number
    QString Port;    // the last --port given
    QString AllowRule; // the last --allow given (every one is in Allow)
    QString Serial;  // as given; SerialToWrite is the checked, normalised number
    QString Id;         // as given; IdToWrite is the checked, trimmed identification
    QByteArray IdBytes; // the identification as the system gave it (checked to be UTF-8)
    QString IdToWrite;
    QString Since; // report: YYYY-MM-DD (UTC)
    QString By;    // report: day, station, firmware, outcome
    bool Worker = false; // update: run as a worker of a line (every percentage printed)
    bool OnResultGiven = false; // --on-result was given (also with an empty command)
    bool Help = false;
    bool Version = false;
};

// Returns an empty text on success, else what is wrong with the arguments. rawArgs, when given,
// are the same arguments as the system's bytes (for file names that are no valid UTF-8).
// station reads its configuration file (app/line/station_config.h) before the values are
// checked: what the command line leaves open comes from there.
QString ParseCliArguments(const QStringList &args, TCliOptions &options,
                          const QList<QByteArray> &rawArgs = {});
QString CliUsage();

} // namespace flashwright
