/*
 * Runs a script file outside the editor. It reads the file, sets the script channel's default port
 * and timing, and executes the lines with TScriptExecuter. The host resolves called files relative
 * to the script's folder and sends DISPLAY texts and debug comments to the log callback. The
 * outcome (success, cancel, termination, a nonzero _LAST_ERROR or an exception with its place)
 * goes into TScriptRunResult, and the process box is shown for the run and hidden afterwards.
 */
#include "app/script_file_run.h"

#include "app/script_channel_commands.h"
#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "script/script_host.h"
#include "script/script_ui.h"
#include "services/ansi_codepage.h"
#include "services/exceptions.h"
#include "services/op_abort.h"
#include "services/process_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using namespace kiv;

namespace flashwright {

namespace {

// The program's script UI, except that DISPLAY texts go to the log.
class TLogDisplayUi : public TScriptUi {
public:
    // Only a reference to the callback is kept, so the caller's function must outlive this object;
    // in RunScriptFile the log parameter outlives the host.
    explicit TLogDisplayUi(const std::function<void(const QString &)> &log) : FLog(log) {}

    TMsgBoxResult MessageBox(const QString &Text, std::uint32_t Flags, int DefaultButton) override
    {
        return ScriptUi().MessageBox(Text, Flags, DefaultButton);
    }
    bool InputBox(const QString &Prompt, QString &Value, std::uint32_t Flags, int HistoryID,
                  const QStringList &Items) override
    {
        return ScriptUi().InputBox(Prompt, Value, Flags, HistoryID, Items);
    }
    bool InputBoxN(const QString &Prompt, long double &Value, std::uint32_t Flags, int HistoryID,
                   const QList<TIntChoice> &Items) override
    {
        return ScriptUi().InputBoxN(Prompt, Value, Flags, HistoryID, Items);
    }
    bool OpenFileDialog(QString &FileName) override { return ScriptUi().OpenFileDialog(FileName); }
    bool SaveFileDialog(QString &FileName) override { return ScriptUi().SaveFileDialog(FileName); }
    // The text is displayed as usual and also sent to the log.
    void Display(const QString &Text) override
    {
        TScriptUi::Display(Text);
        FLog(Text);
    }
    // The palette goes to the base class, like Display, rather than to ScriptUi().
    void SetDisplayPalette(int Palette) override { TScriptUi::SetDisplayPalette(Palette); }
    void Beep() override { ScriptUi().Beep(); }
    void SetClipboardText(const QString &Text) override { ScriptUi().SetClipboardText(Text); }
    void Minimize() override { ScriptUi().Minimize(); }
    void Restore() override { ScriptUi().Restore(); }
    int ShellExecute(const QString &Command, const QString &Params, const QString &WorkDir) override
    {
        return ScriptUi().ShellExecute(Command, Params, WorkDir);
    }
    std::unique_ptr<TInputFormView> CreateInputFormView(TInputFormCore &Form) override
    {
        return ScriptUi().CreateInputFormView(Form);
    }

private:
    const std::function<void(const QString &)> &FLog;
};

class TProgramScriptHost : public TScriptHost {
public:
    // FUi gets the same log reference, so displays and debug comments end in one log.
    TProgramScriptHost(const QString &path, const std::function<void(const QString &)> &log)
            : FLog(log), FUi(log), FBaseDir(QFileInfo(path).absolutePath())
    {}
    TScriptUi &Ui() override { return FUi; }
    void AddDebugComment(const QString &S) override { FLog(S); }
    std::optional<QStringList> OpenForRun(const QString &FName, TScrEditor *&) override
    {
        QStringList lines;
        QString problem;
        // A called file that cannot be read is logged, and no lines are returned.
        if (!ReadScriptFile(PathOf(FName), lines, problem)) {
            FLog(problem);
            return std::nullopt;
        }
        return lines;
    }
    // Another script file named in a script: relative to the folder of the file that was run.
    QString PathOf(const QString &FName) const
    {
        QString name = FName;
        // Backslashes become slashes, so "sub\a.scr" resolves to the base folder's "sub/a.scr".
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return QFileInfo(name).isAbsolute() ? name : QDir(FBaseDir).filePath(name);
    }

private:
    const std::function<void(const QString &)> &FLog;
    TLogDisplayUi FUi;
    QString FBaseDir;
};

} // namespace

bool ReadScriptFile(const QString &path, QStringList &lines, QString &problem)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    // The decoder is strict: any invalid UTF-8 sequence makes the whole file decode through the
    // ANSI code page instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = StrAnsiToUnicode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Lines are split on LF and a trailing CR is stripped, so CRLF and LF files read alike. The
    // final empty piece is dropped, so "a\nb\n" gives two lines, and an empty file gives no lines.
    lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

TScriptRunResult RunScriptFile(const QString &path, const QString &port, const TUpdaterTiming &timing,
                               const std::function<void(const QString &)> &log)
{
    TScriptRunResult result;
    QStringList lines;
    if (!ReadScriptFile(path, lines, result.Cause))
        return result;
    // These settings are global and stay in place after the run.
    ScriptChannelSettings().DefaultPort = port;
    ScriptChannelSettings().Timing = timing;

    TProgramScriptHost host(path, log);
    TScriptExecuter executer(nullptr, &host);
    // The box is shown before execution; 859 hides it after every caught outcome.
    ShowProcessBox(true, false);
    ShowStatusTitle(QFileInfo(path).fileName());
    try {
        const bool ok = executer.Execute(path, lines, nullptr, false, true);
        // _LAST_ERROR is read after the run, so a run that finished can still fail on a nonzero
        // value.
        const int lastError = int(executer.CalcParser().GetVar(QStringLiteral("_LAST_ERROR")));
        // The order decides the cause: interruption means cancelled, any other false means
        // terminated, then a nonzero _LAST_ERROR, and only then success.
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
