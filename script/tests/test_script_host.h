#pragma once
// A recording host for script tests: debug lines, display texts and message boxes are kept,
// boxes answer from a queue, other script files come from a map or a folder, and the abort
// flag can be set after a number of message pumps (a stand-in for a Cancel button). Every
// other call of the script UI (number box, file dialogs, palette, clipboard, beep, window
// state, pauses, program starts) is written to UiCalls; pauses do not wait and programs are
// not started unless RealDelay / RealShell ask for it.

#include "script/global_vars.h"
#include "script/script_engine.h"
#include "script/script_executer.h"
#include "services/op_abort.h"
#include "services/shell_exec.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

namespace kiv::test {

class TRecordingHost : public TScriptHost, public TScriptUi {
public:
    TScriptUi &Ui() override { return *this; }
    QStringList Debug;
    QStringList Displayed;
    QStringList Boxes;
    QList<TMsgBoxResult> Answers;     // message-box answers, first first; none: mbrs_Cancel
    QStringList InputAnswers;         // input-box answers; none: cancelled
    QMap<QString, QStringList> Files; // script files by name (upper-case)
    QString Folder;                   // else files from this folder
    QStringList Opened;
    int AbortAfterPumps = -1; // > 0: set the abort flag at that pump
    int Pumps = 0;
    int DbResult = -1;
    QString DbValue;
    QStringList UiCalls;
    QList<long double> NumberAnswers;   // number-box answers; none: cancelled
    QStringList FileAnswers;            // file-dialog answers; none: cancelled
    int ShellResult = ShellResultOk;    // what a program start answers
    bool RealShell = false;             // start programs for real (the headless script UI)
    bool RealDelay = false;             // wait for real
    QList<QPair<QString, int>> Choices; // the DD_List of every run (Executer must be set)
    TScriptExecuter *Executer = nullptr;
    QStringList BoxSettings; // help document and font size at each message box: "help|size"

    void ProcessMessages() override
    {
        ++Pumps;
        if (AbortAfterPumps > 0 && Pumps >= AbortAfterPumps)
            opAbort_SetAborted();
    }
    void AddDebugComment(const QString &S) override { Debug.append(S); }
    std::optional<QStringList> OpenForRun(const QString &FName, TScrEditor *&) override
    {
        Opened.append(FName);
        const auto it = Files.constFind(FName.toUpper());
        if (it != Files.constEnd())
            return it.value();
        if (!Folder.isEmpty()) {
            QFile f(QDir(Folder).filePath(FName));
            if (f.open(QIODevice::ReadOnly | QIODevice::Text))
                return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        }
        return std::nullopt;
    }
    TMsgBoxResult MessageBox(const QString &Text, std::uint32_t Flags, int) override
    {
        Boxes.append(QStringLiteral("%1|%2").arg(Flags, 0, 16).arg(Text));
        BoxSettings.append(
            QStringLiteral("%1|%2").arg(MsgBoxSettings().HelpDocument).arg(MsgBoxSettings().FontSize));
        return Answers.isEmpty() ? mbrs_Cancel : Answers.takeFirst();
    }
    bool InputBox(const QString &Prompt, QString &Value, std::uint32_t Flags, int HistoryID,
                  const QStringList &Items) override
    {
        Boxes.append(QStringLiteral("input|") + Prompt + QStringLiteral("|") + Value);
        UiCalls.append(
            QStringLiteral("InputBox %1 %2 [%3]").arg(Flags, 0, 16).arg(HistoryID).arg(Items.join(u'|')));
        if (InputAnswers.isEmpty())
            return false;
        Value = InputAnswers.takeFirst();
        return true;
    }
    bool InputBoxN(const QString &Prompt, long double &Value, std::uint32_t Flags, int HistoryID,
                   const QList<TIntChoice> &Items) override
    {
        QStringList items;
        for (const TIntChoice &c : Items)
            items.append(c.Text + QLatin1Char('=') + QString::number(c.Object));
        Boxes.append(QStringLiteral("inputn|") + Prompt + QStringLiteral("|") +
                     QString::number(double(Value), 'g', 15));
        UiCalls.append(
            QStringLiteral("InputBoxN %1 %2 [%3]").arg(Flags, 0, 16).arg(HistoryID).arg(items.join(u'|')));
        if (NumberAnswers.isEmpty())
            return false;
        Value = NumberAnswers.takeFirst();
        return true;
    }
    bool FileDialog(const QString &Kind, QString &FileName)
    {
        UiCalls.append(Kind + QLatin1Char(' ') + FileName);
        if (FileAnswers.isEmpty())
            return false;
        FileName = FileAnswers.takeFirst();
        return true;
    }
    bool OpenFileDialog(QString &FileName) override { return FileDialog(QStringLiteral("Open"), FileName); }
    bool SaveFileDialog(QString &FileName) override { return FileDialog(QStringLiteral("Save"), FileName); }
    void SetDisplayPalette(int Palette) override
    {
        UiCalls.append(QStringLiteral("Palette %1").arg(Palette));
    }
    void Beep() override { UiCalls.append(QStringLiteral("Beep")); }
    void SetClipboardText(const QString &Text) override
    {
        UiCalls.append(QStringLiteral("Clipboard ") + Text);
    }
    void Minimize() override { UiCalls.append(QStringLiteral("Minimize")); }
    void Restore() override { UiCalls.append(QStringLiteral("Restore")); }
    void Delay(std::uint32_t Ms) override
    {
        UiCalls.append(QStringLiteral("Delay %1").arg(Ms));
        if (RealDelay)
            TScriptUi::Delay(Ms);
    }
    int ShellExecute(const QString &Command, const QString &Params, const QString &WorkDir) override
    {
        UiCalls.append(QStringLiteral("Shell %1|%2|%3").arg(Command, Params, WorkDir));
        return RealShell ? TScriptUi::ShellExecute(Command, Params, WorkDir) : ShellResult;
    }
    int ShowFolder(const QString &Folder) override
    {
        UiCalls.append(QStringLiteral("Folder ") + Folder);
        return RealShell ? TScriptUi::ShowFolder(Folder) : ShellResult;
    }
    void DoBeforeRun() override
    {
        if (Executer)
            Executer->DD_List = Choices;
    }
    void Display(const QString &Text) override { Displayed.append(Text); }
    int FieldTextFromDB(const QString &, const QString &, QString &Value) override
    {
        Value = DbValue;
        return DbResult;
    }
};

// The engine for the whole test program.
class TScriptEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InitScriptEngine(); }
    void TearDown() override { DoneScriptEngine(); }
};

// Registers the engine's environment once per test program, however many of its files ask.
inline const ::testing::Environment *ScriptEngineForTheProgram()
{
    static const ::testing::Environment *const Env =
        ::testing::AddGlobalTestEnvironment(new TScriptEngineEnvironment);
    return Env;
}

// Lines of a script given as one text.
inline QStringList ScriptLines(const char *Text) { return QString::fromUtf8(Text).split(QLatin1Char('\n')); }

// A variable as tests compare it: 'text' for a text, FloatToStrStd of a number, <none>.
inline QString VarText(TScriptExecuter &E, const QString &Name)
{
    switch (E.CalcParser().GetVariableType(Name)) {
    case 1:
        return QLatin1Char('\'') + E.CalcParser().GetStringVar(Name) + QLatin1Char('\'');
    case 2: {
        const long double v = E.CalcParser().GetVar(Name);
        QString s = QString::number(double(v), 'g', 15);
        return s;
    }
    default:
        return QStringLiteral("<none>");
    }
}

} // namespace kiv::test
