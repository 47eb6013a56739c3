#pragma once
// Start and end of the process-wide state of the units, in an explicit order (never by static
// destruction), for every front end of the updater.

#include <QString>

namespace flashwright {

// Main thread, after the application object exists: the hand-over waker, reports, syslog
// forwarding, text catalogue, application information, channels, the updater unit, the
// calculator behind number conversion.
void StartUnits();
// The reverse order; frees any live channel.
void StopUnits();

// Loads a language file of the updater from folder (the program's folder when empty): the one
// whose title or file name matches language, else the primary one. False when none was loaded.
bool LoadLanguage(const QString &language = QString(), const QString &folder = QString());

} // namespace flashwright
