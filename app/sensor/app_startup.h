#pragma once
// Start and end of the process-wide state of the units, in an explicit order (never by static
// destruction), for every front end of the updater.

#include <QString>

namespace flashwright {

// Main thread, after the application object exists: the hand-over waker, reports, syslog
// forwarding, text catalogue, application information, channels, the script engine with the
// channel words (app/sensor/script_channel_commands.h), the updater unit, the calculator behind number
// conversion.
void StartUnits();
// The reverse order; frees any live channel.
void StopUnits();

// Loads a language file of the updater from folder (when empty, the folder of the shipped files,
// kiv::SharedDataFolder): the one whose title or file name matches language, else the primary
// one. False when none was loaded.
// warning, when given, receives what the user should know: no language file found, no file
// for the language asked for (the primary one was taken), or a file that yields no texts.
bool LoadLanguage(const QString &language = QString(), const QString &folder = QString(),
                  QString *warning = nullptr);

// "<program> <major>.<minor>.<release> (build <n>)", the answer to --version.
QString ProgramVersionLine(const QString &program);

// The window's --help: its parameters and options, as the manual page flashwright(1) has them.
QString WindowUsage();

// What a started front end found of the shipped files (after LoadLanguage and kiv::InitHelpDir):
// one line each for the folder, the loaded language file and the start page of its help.
// allFound is false when the language file or the help page is missing.
QStringList ShippedFilesReport(bool &allFound);

} // namespace flashwright
