#include "app/sensor/script_file_run.h"

#include "app/sensor/script_channel_commands.h"
#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "script/script_host.h"
#include "script/text_file_editors.h"
#include "services/exceptions.h"
#include "services/op_abort.h"
#include "services/process_box.h"

#include <QFileInfo>

using namespace kiv;

namespace flashwright {

namespace {

// Debug lines and scripts that cannot be read go to the log; windows to the program's script
// UI (the display window shows DISPLAY texts).
class TProgramScriptHost : public TFileScriptHost {
public:
    TProgramScriptHost(const QString &path, const std::function<void(const QString &)> &log)
            : TFileScriptHost(path), FLog(log)
    {}
    void AddDebugComment(const QString &S) override { FLog(S); }

private:
    const std::function<void(const QString &)> &FLog;
};

} // namespace

TScriptRunResult RunScriptFile(const QString &path, const QString &port, const TUpdaterTiming &timing,
                               const std::function<void(const QString &)> &log)
{
    TScriptRunResult result;
    QStringList lines;
    if (!ReadScriptFile(path, lines, result.Cause))
        return result;
    ScriptChannelSettings().DefaultPort = port;
    ScriptChannelSettings().Timing = timing;

    TProgramScriptHost host(path, log);
    TScriptExecuter executer(nullptr, &host);
    ShowProcessBox(true, false);
    ShowStatusTitle(QFileInfo(path).fileName());
    try {
        const bool ok = executer.Execute(path, lines, nullptr, false, true);
        const int lastError = int(executer.CalcParser().GetVar(QStringLiteral("_LAST_ERROR")));
        if (!ok && executer.Interrupted()) {
            result.Cancelled = true;
            result.Cause = QStringLiteral("%1: cancelled").arg(path);
        } else if (!ok) {
            result.Cause = QStringLiteral("%1: the run was terminated").arg(path);
        } else if (lastError != 0) {
            result.Cause = QStringLiteral("%1: ended with _LAST_ERROR = %2 (%3)")
                               .arg(path)
                               .arg(lastError)
                               .arg(ScrErrorText(lastError));
        } else {
            result.Success = true;
        }
    } catch (const EAbort &) {
        result.Cancelled = true;
        result.Cause = QStringLiteral("%1: cancelled").arg(path);
    } catch (const std::exception &e) {
        // The place: the file that was running (a called one too), line and column.
        const QString file = executer.FileName().isEmpty() ? path : host.PathOf(executer.FileName());
        result.Cause = QStringLiteral("%1:%2:%3: %4")
                           .arg(file)
                           .arg(executer.ErrorLoc.y())
                           .arg(executer.ErrorLoc.x() + 1)
                           .arg(ExceptionMessage(e));
    }
    // The run closed its channel at its end already; the process box goes in every case.
    CloseScriptChannel(&executer);
    HideProcessBox();
    return result;
}

} // namespace flashwright
