#pragma once
// flashwright-cli script FILE [options]: runs a script file of the script engine headless.
// Message, input and number boxes and file dialogs answer from --answer options in order (a
// box without an answer fails the run with a clear error), DISPLAY texts go to standard
// output, debug lines (--debug) to the error stream. The channel words
// (app/sensor/script_channel_commands.h) talk to the sensor on the port of --port when COM_OPEN names
// none; --timing shortens the open's retries. The exit status: 0 when the script ended with _LAST_ERROR 0, 1 when it
// failed or ended with another code, 2 wrong arguments, 130 cancelled (Ctrl+C).

#include <QString>
#include <QStringList>
#include <cstdio>

namespace flashwright {

struct TCliScriptOptions {
    QString File;
    QStringList Vars;    // NAME=VALUE: a number variable when VALUE is a decimal number
    QStringList Texts;   // NAME=VALUE: always a text variable
    QStringList Answers; // in order; "ok", "continue", "cancel", "yes", "no" for message
                         // boxes, any text for input boxes, a whole number for number boxes, a
                         // path for file dialogs ("<cancel>" cancels any of the last three)
    QString Port;        // the port of COM_OPEN without a port ("COM3", "3", a device path)
    QString Timing;      // the open's retries: "openattempts=N,openpause=MS" (app/sensor/updater_timing.h)
    bool Debug = false;
    bool Help = false;
};

// Returns an empty text on success, else what is wrong with the arguments (which follow the
// word "script").
QString ParseCliScriptArguments(const QStringList &args, TCliScriptOptions &options);
QString CliScriptUsage();

int RunCliScript(const QStringList &args, FILE *out = stdout, FILE *err = stderr);

} // namespace flashwright
