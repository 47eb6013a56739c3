#pragma once
// A script file run by the program (the Script button of debug mode): the channel words talk to
// the sensor on the given port, debug lines go to a log (the message log), DISPLAY texts, boxes
// and dialogs to the process-wide script UI (script/script_ui.h) that the program installed;
// file variables are text files (script/text_file_editors.h). The process box shows the file while the script runs; its Cancel ends the run.
//
// Thread: main thread. Raises nothing: every failure ends in the result.

#include "app/sensor/updater_timing.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace flashwright {

struct TScriptRunResult {
    bool Success = false;   // ended with _LAST_ERROR 0
    bool Cancelled = false; // the abort flag ended it
    QString Cause;          // why not: "FILE:LINE:COLUMN: message", or the code it ended with
};

// Runs the file; port is COM_OPEN's default port, timing its open retries.
TScriptRunResult RunScriptFile(const QString &path, const QString &port, const TUpdaterTiming &timing,
                               const std::function<void(const QString &line)> &log);

} // namespace flashwright
