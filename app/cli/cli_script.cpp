/*
 * Runs a script file headless for the script command. ParseCliScriptArguments fills
 * TCliScriptOptions from the words after "script". RunCliScript then reads the file, starts the
 * units, sets the channel's default port and open timing, and hands the lines to a TScriptExecuter
 * whose host and UI are one TCliScriptHost. The host sets the command-line variables before the
 * run starts, answers every box, dialog and input form from one shared answer queue, and turns a
 * caught SIGINT or SIGTERM into the abort flag whenever messages are pumped. The run's result, its
 * _LAST_ERROR or the exception caught decides the exit status and the text on the error stream.
 */
#include "app/cli/cli_script.h"

#include "app/sensor/app_startup.h"
#include "app/cli/cli_runner.h"
#include "app/sensor/script_channel_commands.h"
#include "app/sensor/updater_timing.h"
#include "script/input_form.h"
#include "script/script_engine.h"
#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "script/script_ui.h"
#include "script/text_file_editors.h"
#include "services/exceptions.h"
#include "services/interrupt_signals.h"
#include "services/op_abort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

using namespace kiv;

namespace flashwright {

namespace {

// 143 for SIGTERM, 130 for Ctrl+C and a cancel.
int CancelledStatus(const TInterruptSignals &caught) { return caught.Caught() == SIGTERM ? 143 : 130; }

// Raised from a box, dialog or form when the answer queue is empty or the next answer does not
// fit, so an unanswered box stops the run instead of waiting for input that can never come.
class TNoAnswer : public Exception {
public:
    using Exception::Exception;
};

// The command line is both the host and the script UI: boxes answer from --answer, the display
// goes to standard output.
class TCliScriptHost : public TFileScriptHost, public TScriptUi {
public:
    // FOptions and FCaught are kept as references, so the options and the signal object must
    // outlive the host; RunCliScript keeps both in its own frame. FAnswers is a copy that the
    // boxes consume from the front.
    TCliScriptHost(const TCliScriptOptions &o, const TInterruptSignals &caught, FILE *out, FILE *err)
            : TFileScriptHost(o.File), FOptions(o), FCaught(caught), FOut(out), FErr(err), FAnswers(o.Answers)
    {}
    // Set by RunCliScript right after the executer is built; DoBeforeRun dereferences it, so it
    // must be set before Execute is called.
    TScriptExecuter *Executer = nullptr;

    // The host is its own UI, so every box, dialog, display and delay of the script lands in the
    // overrides of this class.
    TScriptUi &Ui() override { return *this; }

    // Pumps messages as the base does, then turns a caught SIGINT or SIGTERM into the shared abort
    // flag. This pump is where a signal becomes a cancel, because the signal object only records
    // it and interrupted calls are restarted.
    void ProcessMessages() override
    {
        TScriptHost::ProcessMessages();
        if (FCaught.Caught() != 0)
            opAbort_SetAborted();
    }
    // Debug lines are dropped unless --debug was given; they go to the error stream so standard
    // output carries only DISPLAY texts.
    void AddDebugComment(const QString &S) override
    {
        if (FOptions.Debug)
            PrintLine(FErr, S);
    }
    void DoBeforeRun() override
    {
        // Variables of the command line, after the run has cleared the variables.
        TParser &calc = Executer->CalcParser();
        // A decimal number: an optional sign, then digits with an optional fraction, or a fraction
        // alone. "12", "-3." and ".5" match; "1e3", "0x10" and "3,5" do not and become texts.
        static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
        // Every entry holds an '=' because ParseCliScriptArguments accepted only NAME=VALUE. The
        // name is trimmed and upper-cased, and the value is everything after the first '=', so
        // "a=b=c" sets A to the text "b=c".
        for (const QString &v : FOptions.Vars) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            const QString name = v.left(eq).trimmed().toUpper();
            const QString value = v.mid(eq + 1);
            if (number.match(value).hasMatch())
                calc.SetVar(name, value.toDouble());
            else
                calc.SetStringVar(name, value);
        }
        // --text values always become texts, even "42". They are set after the --var ones, so a
        // name given by both ends up as the text.
        for (const QString &v : FOptions.Texts) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            calc.SetStringVar(v.left(eq).trimmed().toUpper(), v.mid(eq + 1));
        }
    }
    // The flags and the default button are ignored. Each call consumes one answer, compared
    // without regard to case.
    TMsgBoxResult MessageBox(const QString &Text, std::uint32_t, int) override
    {
        if (FAnswers.isEmpty())
            throw TNoAnswer(
                QStringLiteral("A message box needs an answer (give --answer ok|cancel|yes|no): ") + Text);
        const QString a = FAnswers.takeFirst().toLower();
        if (FOptions.Debug)
            PrintLine(FErr, QStringLiteral("Message box \"%1\": %2").arg(Text, a));
        // "continue": the Continue button of the pause box, which answers OK.
        if (a == QLatin1String("ok") || a == QLatin1String("continue"))
            return mbrs_Ok;
        if (a == QLatin1String("yes"))
            return mbrs_Yes;
        if (a == QLatin1String("no"))
            return mbrs_No;
        if (a == QLatin1String("cancel"))
            return mbrs_Cancel;
        // Any other word, such as a path meant for a later dialog, raises instead of being
        // skipped, so the queue stays in step with the boxes the script shows.
        throw TNoAnswer(
            QStringLiteral(
                "The answer \"%1\" does not fit the message box (ok, continue, cancel, yes or no): %2")
                .arg(a, Text));
    }
    // Takes the next answer verbatim, with case and spaces kept. Only the exact "<cancel>"
    // cancels: it returns false and leaves Value unchanged.
    bool InputBox(const QString &Prompt, QString &Value, std::uint32_t, int, const QStringList &) override
    {
        if (FAnswers.isEmpty())
            throw TNoAnswer(QStringLiteral("An input box needs an answer (give --answer TEXT): ") + Prompt);
        const QString a = FAnswers.takeFirst();
        if (FOptions.Debug)
            PrintLine(FErr, QStringLiteral("Input box \"%1\": %2").arg(Prompt, a));
        if (a == CancelAnswer)
            return false;
        Value = a;
        return true;
    }
    // The choice list is ignored. The answer must be "<cancel>" or a whole number.
    bool InputBoxN(const QString &Prompt, long double &Value, std::uint32_t, int,
                   const QList<TIntChoice> &) override
    {
        if (FAnswers.isEmpty())
            throw TNoAnswer(QStringLiteral("A number box needs an answer (give --answer NUMBER|<cancel>): ") +
                            Prompt);
        const QString a = FAnswers.takeFirst();
        if (FOptions.Debug)
            PrintLine(FErr, QStringLiteral("Number box \"%1\": %2").arg(Prompt, a));
        if (a == CancelAnswer)
            return false;
        // The box takes whole numbers.
        bool ok = false;
        // Spaces around the number are trimmed. "12" gives 12, while "12.5" or "x" is refused and
        // raises TNoAnswer.
        const qint64 n = a.trimmed().toLongLong(&ok);
        if (!ok)
            throw TNoAnswer(
                QStringLiteral(
                    "The answer \"%1\" does not fit the number box (a whole number or <cancel>): %2")
                    .arg(a, Prompt));
        Value = n;
        return true;
    }
    // Both dialogs share FileDialog; the kind word only appears in the messages.
    bool OpenFileDialog(QString &FileName) override
    {
        return FileDialog(QStringLiteral("file-open"), FileName);
    }
    bool SaveFileDialog(QString &FileName) override
    {
        return FileDialog(QStringLiteral("file-save"), FileName);
    }
    // Each DISPLAY text becomes one line on standard output.
    void Display(const QString &Text) override { PrintLine(FOut, Text); }
    // Forms get a view that answers from the queue instead of drawing.
    std::unique_ptr<TInputFormView> CreateInputFormView(TInputFormCore &Form) override
    {
        return std::make_unique<TCliInputFormView>(*this, Form);
    }
    // Waits in slices, so that Ctrl+C ends a long pause.
    void Delay(std::uint32_t Ms) override
    {
        // A delay of 120 ms runs as slices of 50, 50 and 20. After each slice the pump may set the
        // abort flag, which ends the loop before the next slice.
        while (Ms > 0 && !opAbort_IsAborted()) {
            const std::uint32_t slice = std::min(Ms, DelaySliceMs);
            TScriptUi::Delay(slice);
            Ms -= slice;
            ProcessMessages();
        }
    }

private:
    // An input form answers from --answer: ok (the fields keep the values they show), cancel,
    // or one or more NAME=VALUE answers in a row, NAME a field's variable, which set those
    // fields and confirm the form.
    class TCliInputFormView : public TInputFormView {
    public:
        // Holds references to the host and the form; both must outlive the view.
        TCliInputFormView(TCliScriptHost &Host, TInputFormCore &Form) : FHost(Host), FForm(Form) {}
        // Showing the form means answering it from the queue: true confirms it, false cancels it.
        bool ShowModal() override { return FHost.AnswerForm(FForm); }
        // Nothing is drawn, so added items need no handling.
        void ItemAdded(int) override {}
        // The width left for fields is the form's width less the frame of a headless form.
        int FieldAreaWidth() const override { return FForm.Width() - InputFormHeadlessFrame; }

    private:
        TCliScriptHost &FHost;
        TInputFormCore &FForm;
    };

    // The binding of the form's field for a NAME=VALUE answer, or null.
    static TInputVariable *FieldOf(TInputFormCore &Form, const QString &Answer)
    {
        const qsizetype eq = Answer.indexOf(QLatin1Char('='));
        // eq <= 0 refuses both an answer without '=' and one with an empty name, so "=5" never
        // matches a field.
        if (eq <= 0)
            return nullptr;
        const QString name = Answer.left(eq).trimmed();
        // The trimmed name is compared without regard to case, and the first field with that
        // variable name wins.
        for (int k = 0; k < Form.InputCount(); ++k)
            if (Form.Input(k).VariableName.compare(name, Qt::CaseInsensitive) == 0)
                return &Form.Input(k);
        return nullptr;
    }

    // Only the first answer is tested for ok or cancel, trimmed and compared in lower case.
    // Otherwise a run of NAME=VALUE answers is consumed, up to the first answer that names no
    // field of this form.
    bool AnswerForm(TInputFormCore &Form)
    {
        if (FAnswers.isEmpty())
            throw TNoAnswer(
                QStringLiteral("An input form needs an answer (give --answer ok|cancel|FIELD=VALUE): ") +
                Form.Caption());
        const QString first = FAnswers.first().trimmed().toLower();
        if (first == QLatin1String("ok") || first == QLatin1String("cancel")) {
            FAnswers.removeFirst();
            if (FOptions.Debug)
                PrintLine(FErr, QStringLiteral("Input form \"%1\": %2").arg(Form.Caption(), first));
            return first == QLatin1String("ok");
        }
        // The first answer must name a field of this form, so a stray answer raises here instead
        // of confirming the form with its shown values.
        if (!FieldOf(Form, FAnswers.first()))
            throw TNoAnswer(QStringLiteral("The answer \"%1\" does not fit the input form (ok, cancel or "
                                           "FIELD=VALUE with a field of the form): %2")
                                .arg(FAnswers.first(), Form.Caption()));
        // Example: with the answers NAME=Bob, AGE=42, ok, the first two set fields and confirm the
        // form. "ok" names no field, so it stays queued for the next box.
        while (!FAnswers.isEmpty()) {
            TInputVariable *field = FieldOf(Form, FAnswers.first());
            if (!field)
                break;
            const QString a = FAnswers.takeFirst();
            const QString value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            if (FOptions.Debug)
                PrintLine(FErr, QStringLiteral("Input form \"%1\": %2").arg(Form.Caption(), a));
            // A text field takes the value as typed, spaces included. Any other kind of field is
            // read as a number.
            if (field->Kind() == TInputFieldKind::Text) {
                field->Text = value;
                continue;
            }
            bool ok = false;
            // Number fields need a whole number after trimming: AGE=42 sets 42, and AGE=4.2 raises
            // TNoAnswer.
            const qint64 n = value.trimmed().toLongLong(&ok);
            if (!ok)
                throw TNoAnswer(QStringLiteral("The answer \"%1\" does not fit the number field %2 (a whole "
                                               "number): %3")
                                    .arg(a, field->VariableName, Form.Caption()));
            field->Number = n;
            field->ValueIsText = false;
        }
        return true;
    }

    // This is the longest wait between two pumps inside Delay, and so the longest a Ctrl+C goes
    // unnoticed there.
    static constexpr std::uint32_t DelaySliceMs = 50;
    // Compared exactly, case included. The angle brackets keep it apart from an ordinary text or
    // path.
    const QString CancelAnswer = QStringLiteral("<cancel>");

    // FileName arrives as the dialog's starting name, which only appears in the messages, and is
    // replaced by the answer. "<cancel>" leaves it unchanged and returns false.
    bool FileDialog(const QString &Kind, QString &FileName)
    {
        if (FAnswers.isEmpty())
            throw TNoAnswer(QStringLiteral("A %1 dialog needs an answer (give --answer PATH|<cancel>): %2")
                                .arg(Kind, FileName));
        const QString a = FAnswers.takeFirst();
        if (FOptions.Debug)
            PrintLine(FErr, QStringLiteral("%1 dialog \"%2\": %3").arg(Kind, FileName, a));
        if (a == CancelAnswer)
            return false;
        FileName = a;
        return true;
    }

    // References into RunCliScript's frame, so the host must not outlive them.
    const TCliScriptOptions &FOptions;
    const TInterruptSignals &FCaught;
    FILE *FOut;
    FILE *FErr;
    // The remaining answers, consumed from the front by every box, dialog and form in the order
    // the script shows them.
    QStringList FAnswers;
};

} // namespace

// Printed to standard output for --help, and after the problem text on the error stream when the
// arguments are wrong.
QString CliScriptUsage()
{
    return QStringLiteral(
        "Usage: flashwright-cli script FILE [options]\n"
        "Runs a script file without a window.\n"
        "Options:\n"
        "  --var NAME=VALUE     a script variable: a number when VALUE is a decimal number, else a text\n"
        "  --text NAME=VALUE    a text variable\n"
        "  --answer VALUE       the next box or dialog answers with VALUE; repeat for several:\n"
        "                       message boxes ok, cancel, yes, no (continue = ok, the pause box),\n"
        "                       input boxes any text, number boxes a whole number, file dialogs\n"
        "                       a path; <cancel> cancels an input box, number box or file dialog;\n"
        "                       input forms ok, cancel or FIELD=VALUE (several in a row, then OK)\n"
        "  --port COMn|DEVICE   the sensor's port: COM_OPEN without a port opens this one\n"
        "  --timing LIST        the port's open retries: openattempts=N,openpause=MS\n"
        "  --debug              print the script's debug lines on the error stream\n"
        "DISPLAY texts go to standard output.\n"
        "Exit status: 0 ended with _LAST_ERROR 0, 1 failed or ended with another _LAST_ERROR,\n"
        "2 wrong arguments, 130 cancelled (Ctrl+C), 143 ended by SIGTERM.\n");
}

// Walks the words once. Value options consume the next word, the first bare word is the file, and
// the first problem is returned at once, leaving o partly filled. --help does not stop the walk,
// but RunCliScript checks Help before the problem.
QString ParseCliScriptArguments(const QStringList &args, TCliScriptOptions &o)
{
    // A name starts with a letter or underscore and continues with letters, digits, underscores or
    // dots, then optional spaces and '='. "x.y = 1" passes; "1x=2" and "=2" do not.
    static const QRegularExpression assignment(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_.]*\\s*="));
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        } else if (a == QLatin1String("--debug")) {
            o.Debug = true;
        } else if (a == QLatin1String("--var") || a == QLatin1String("--text") ||
                   a == QLatin1String("--answer") || a == QLatin1String("--port") ||
                   a == QLatin1String("--timing")) {
            // A value option as the last word has nothing to take.
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value").arg(a);
            // The next word is always the value, even when it starts with "--": "--answer --debug"
            // answers "--debug".
            const QString v = args[++i];
            // Answers accumulate in order, while a later --port or --timing replaces an earlier
            // one. --timing is parsed into a throwaway TUpdaterTiming now, so a bad list gives
            // status 2 before the run starts.
            if (a == QLatin1String("--answer"))
                o.Answers.append(v);
            else if (a == QLatin1String("--port"))
                o.Port = v;
            else if (a == QLatin1String("--timing") && !TUpdaterTiming().Parse(v))
                return QStringLiteral("--timing needs openattempts=N,openpause=MS, not \"%1\"").arg(v);
            else if (a == QLatin1String("--timing"))
                o.Timing = v;
            else if (!assignment.match(v).hasMatch())
                return QStringLiteral("%1 needs NAME=VALUE with a variable name, not \"%2\"").arg(a, v);
            else
                (a == QLatin1String("--var") ? o.Vars : o.Texts).append(v);
        } else if (a.startsWith(QLatin1String("--"))) {
            // Options the script command does not know, such as --json, are refused.
            return QStringLiteral("unknown option %1").arg(a);
        } else if (o.File.isEmpty()) {
            // The first bare word is the script file.
            o.File = a;
        } else {
            // Only one file is taken, so a second bare word is refused.
            return QStringLiteral("unexpected argument %1").arg(a);
        }
    }
    // A file is required unless help was asked for.
    if (!o.Help && o.File.isEmpty())
        return QStringLiteral("no script file given");
    return QString();
}

// The exit status is 2 for argument errors; 1 for an unreadable file, a failed run or a non-zero
// _LAST_ERROR; 130 or 143 for a cancel. The units start only after the file has been read, so
// argument and file errors start nothing.
int RunCliScript(const QStringList &args, FILE *out, FILE *err)
{
    TCliScriptOptions o;
    const QString problem = ParseCliScriptArguments(args, o);
    // Help wins over any argument problem and prints to standard output.
    if (o.Help) {
        std::fprintf(out, "%s", CliScriptUsage().toUtf8().constData());
        return 0;
    }
    if (!problem.isEmpty()) {
        std::fprintf(err, "flashwright-cli script: %s\n\n%s", problem.toUtf8().constData(),
                     CliScriptUsage().toUtf8().constData());
        return 2;
    }
    QStringList lines;
    QString readProblem;
    // A file that cannot be read gives status 1 with the reader's own reason.
    if (!ReadScriptFile(o.File, lines, readProblem)) {
        PrintLine(err, QStringLiteral("flashwright-cli script: ") + readProblem);
        return 1;
    }

    // The destructor of TStop stops the units on every way out of the function.
    StartUnits();
    struct TStop {
        ~TStop() { StopUnits(); }
    } stop;
    // The channel settings outlive the run, so each run sets the default port and resets the
    // timing before applying --timing; nothing carries over from an earlier run.
    ScriptChannelSettings().DefaultPort = o.Port;
    ScriptChannelSettings().Timing = TUpdaterTiming();
    ScriptChannelSettings().Timing.Parse(o.Timing);

    // The handlers of the run; interrupted system calls are started again, the pump notices.
    const TInterruptSignals caught(TInterruptedCalls::Restart);
    // Stays 0 unless one of the outcomes below sets it.
    int status = 0;
    {
        // Host and executer live in an inner block, so both are destroyed before caught, which the
        // host refers to.
        TCliScriptHost host(o, caught, out, err);
        TScriptExecuter executer(nullptr, &host);
        // Must come before Execute, because DoBeforeRun reaches the parser through it.
        host.Executer = &executer;
        try {
            const bool ok = executer.Execute(o.File, lines, nullptr, false, true);
            // _LAST_ERROR is read as a number and cut to an int, so 3.0 gives 3.
            const int lastError = int(executer.CalcParser().GetVar(QStringLiteral("_LAST_ERROR")));
            // A caught signal counts as a cancel even when the run ended well. A failed run that
            // the executer reports as interrupted is also a cancel; any other failure is a
            // termination.
            if (caught.Caught() != 0 || (!ok && executer.Interrupted())) {
                PrintLine(err, QStringLiteral("%1: cancelled").arg(o.File));
                status = CancelledStatus(caught);
            } else if (!ok) {
                PrintLine(err, QStringLiteral("%1: the run was terminated").arg(o.File));
                status = 1;
            } else if (lastError != 0) {
                PrintLine(err, QStringLiteral("%1: ended with _LAST_ERROR = %2 (%3)")
                                   .arg(o.File)
                                   .arg(lastError)
                                   .arg(ScrErrorText(lastError)));
                status = 1;
            }
        } catch (const EAbort &) {
            // An abort raised out of the run, for example by the pump after Ctrl+C, is reported as
            // a cancel with the signal's status.
            PrintLine(err, QStringLiteral("%1: cancelled").arg(o.File));
            status = CancelledStatus(caught);
        } catch (const std::exception &e) {
            // The place: the file that was running (a called one too), line and column.
            QString file = executer.FileName().isEmpty() ? o.File : executer.FileName();
            // A called file with a relative name is resolved against the main script's folder,
            // with backslashes turned into slashes. A main script at /s/a.txt calling sub\b.txt
            // prints /s/sub/b.txt.
            if (file != o.File && QFileInfo(file).isRelative())
                file = QDir(QFileInfo(o.File).absolutePath())
                           .filePath(QString(file).replace(QLatin1Char('\\'), QLatin1Char('/')));
            // The column is ErrorLoc.x plus one, so it prints one-based; the row is ErrorLoc.y as
            // it stands.
            PrintLine(err, QStringLiteral("%1:%2:%3: %4")
                               .arg(file)
                               .arg(executer.ErrorLoc.y())
                               .arg(executer.ErrorLoc.x() + 1)
                               .arg(ExceptionMessage(e)));
            // The failing source line is echoed, indented, under the place when the executer has
            // one.
            if (!executer.CurrentLine().isEmpty())
                PrintLine(err, QStringLiteral("    ") + executer.CurrentLine());
            status = 1;
        }
    }
    return status;
}

} // namespace flashwright
