#pragma once
// A recording host for script tests: debug lines, display texts and message boxes are kept,
// boxes answer from a queue, other script files come from a map or a folder, and the abort
// flag can be set after a number of message pumps (a stand-in for a Cancel button).

#include "script/global_vars.h"
#include "script/script_engine.h"
#include "script/script_executer.h"
#include "services/op_abort.h"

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
        return Answers.isEmpty() ? mbrs_Cancel : Answers.takeFirst();
    }
    bool InputBox(const QString &Prompt, QString &Value, std::uint32_t, int, const QStringList &) override
    {
        Boxes.append(QStringLiteral("input|") + Prompt + QStringLiteral("|") + Value);
        if (InputAnswers.isEmpty())
            return false;
        Value = InputAnswers.takeFirst();
        return true;
    }
    void Display(const QString &Text) override { Displayed.append(Text); }
    int FieldTextFromDB(const QString &, const QString &, QString &Value) override
    {
        Value = DbValue;
        return DbResult;
    }
};

// The engine for the whole test program.
class TScriptEngineEnvironment : public testing::Environment {
public:
    void SetUp() override { InitScriptEngine(); }
    void TearDown() override { DoneScriptEngine(); }
};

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
