#pragma once
// Start and end of the process-wide state of the units, in an explicit order (never by static
// destruction), for every front end of the updater.

#include <QString>

namespace flashwright {

// Main thread, after the application object exists: the hand-over waker, reports, syslog
// forwarding, text catalogue, application information, channels, the script engine with the
// channel words (app/script_channel_commands.h), the updater unit, the calculator behind number
// conversion.
void StartUnits();
// The reverse order; frees any live channel.
void StopUnits();

// Loads a language file of the updater from folder (the program's folder when empty): the one
// whose title or file name matches language, else the primary one. False when none was loaded.
// warning, when given, receives what the user should know: no language file found, no file
// for the language asked for (the primary one was taken), or a file that yields no texts.
bool LoadLanguage(const QString &language = QString(), const QString &folder = QString(),
                  QString *warning = nullptr);

} // namespace flashwright
