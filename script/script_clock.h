#pragma once
// The clock of the script engine: the date and time words (DATE, TIME, DATETIME, DATEYYMM,
// MONTH2, YEAR, YEAR2) read it once per command. Tests and hosts pin it with SetScriptClock;
// an empty function restores the system clock (local time).
//
// The formats are fixed, so that a script's output does not change with the machine's locale:
//   DATE      "dd.MM.yyyy"            13.12.2026
//   TIME      "hh:mm:ss"              (24 hours) 04:05:06
//   DATETIME  "dd.MM.yyyy hh:mm:ss"   13.12.2026 04:05:06
//   DATEYYMM  "yyMM"                  2612
//   MONTH2    "MM"                    12 (the month, two digits)
//   YEAR      "yyyy", YEAR2 "yy"
//
// Thread: the main thread (the one that runs scripts). Raises nothing.

#include <QDateTime>
#include <QString>
#include <functional>

namespace kiv {

using TScriptClock = std::function<QDateTime()>;

// Replaces the clock; an empty function restores the system clock.
void SetScriptClock(TScriptClock Clock);
// The current date and time of the script clock.
QDateTime ScriptNow();

// The formats above (QDateTime::toString patterns).
inline const QString ScriptDateFormat = QStringLiteral("dd.MM.yyyy");
inline const QString ScriptTimeFormat = QStringLiteral("hh:mm:ss");
inline const QString ScriptDateTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
inline const QString ScriptYYMMFormat = QStringLiteral("yyMM");
inline const QString ScriptMonth2Format = QStringLiteral("MM");
inline const QString ScriptYearFormat = QStringLiteral("yyyy");
inline const QString ScriptYear2Format = QStringLiteral("yy");

} // namespace kiv
