#pragma once
// The command-line front end: parses its arguments, runs one operation of TFlashwright_Main on
// a model view, shows the process box as a progress line and prints the outcome.

#include <QString>
#include <QStringList>
#include <cstdio>

namespace flashwright {

struct TCliOptions {
    QString Command;          // update, read-serial, write-serial, read-id, write-id, ports
    QString Port;
    QString File;
    QString Serial;
    QString Id;
    QString Timing;           // "step=..,start=..,retry=..,attempts=.."
    QString Language;         // language file name or ID; empty: the first one found
    bool WriteSerial = false; // update: write the serial number after the firmware
    bool ShowSerialBox = false;
    bool Json = false;
    bool Debug = false;
    bool Help = false;
};

// Returns an empty text on success, else what is wrong with the arguments.
QString ParseCliArguments(const QStringList &args, TCliOptions &options);
QString CliUsage();

// Runs the command; the exit status: 0 success, 1 the operation failed, 2 wrong arguments,
// 130 cancelled (Ctrl+C).
int RunCli(const QStringList &args, FILE *out = stdout, FILE *err = stderr);

} // namespace flashwright
