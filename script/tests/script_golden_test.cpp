// Golden scripts: every file tests/data/*.scr runs on a fresh executer with a recording host;
// its "#>" comment lines (ignored by the engine, since '#' starts a comment) say what must
// come out:
//   #> var NAME = VALUE     a number (as %.15g) or 'text'; <none> for a missing variable
//   #> error TEXT           the run fails with exactly this text
//   #> error-start TEXT     the run fails with a text starting with this (calculator texts)
//   #> errorline N          ErrorLoc.Y after the failure
//   #> errorcolumn N        ErrorLoc.X + 1 after the failure (the column the front ends print)
//   #> errorfile NAME       the file the failure is in (FileName without its folder)
//   #> debug TEXT           debug lines, in this order (other lines may lie between them)
//   #> nodebug TEXT         a debug line that must not appear
//   #> display TEXT         the display texts, exactly and in order
//   #> box TEXT             the message and input boxes ("flags|text"), exactly and in order
//   #> answer ok|cancel     the next message-box answer;  #> input TEXT  the next input
//   #> repeat               Exec_Once false;  #> abort-after N  abort flag at the N-th pump
//   #> result true|false    the result of Execute (when it did not fail)
//   #> global NAME = VALUE  a global variable after the run (<none>: missing)
//   #> setglobal NAME = V   a global variable before the run
//   #> db CODE VALUE        what the database hook answers

#include "script/tests/test_number_format.h"
#include "script/tests/test_script_host.h"

#include "services/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace kiv;
using namespace kiv::test;

namespace {

const auto *const GoldenEngine = ScriptEngineForTheProgram();

QString DataDir() { return QStringLiteral(FW_SOURCE_DIR "/script/tests/data"); }

std::vector<std::string> GoldenFiles()
{
    std::vector<std::string> names;
    for (const QString &f : QDir(DataDir()).entryList({QStringLiteral("*.scr")}, QDir::Files, QDir::Name))
        names.push_back(f.toStdString());
    return names;
}

QStringList ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct TExpect {
    QList<QPair<QString, QString>> Vars, Globals, SetGlobals;
    QString Error, ErrorStart;
    bool ExpectFailure = false;
    int ErrorLine = -1;
    int ErrorColumn = -1;
    QString ErrorFile;
    QStringList Debug, NoDebug, Display, Boxes;
    bool CheckDisplay = false, CheckBoxes = false;
    int Result = -1;
};

QPair<QString, QString> NameValue(const QString &s)
{
    const qsizetype eq = s.indexOf(QStringLiteral(" = "));
    return {s.left(eq).trimmed(), s.mid(eq + 3)};
}

class ScriptGolden : public testing::TestWithParam<std::string> {};

TEST_P(ScriptGolden, Runs)
{
    const QString name = QString::fromStdString(GetParam());
    const QString path = DataDir() + QLatin1Char('/') + name;
    const QStringList lines = ReadLines(path);
    ASSERT_FALSE(lines.isEmpty()) << path.toStdString();

    TRecordingHost host;
    host.Folder = DataDir();
    TExpect x;
    bool once = true;
    for (const QString &l : lines) {
        if (!l.startsWith(QLatin1String("#> ")))
            continue;
        const QString d = l.mid(3);
        const qsizetype sp = d.indexOf(QLatin1Char(' '));
        const QString key = sp < 0 ? d : d.left(sp);
        const QString arg = sp < 0 ? QString() : d.mid(sp + 1);
        if (key == QLatin1String("var"))
            x.Vars.append(NameValue(arg));
        else if (key == QLatin1String("global"))
            x.Globals.append(NameValue(arg));
        else if (key == QLatin1String("setglobal"))
            x.SetGlobals.append(NameValue(arg));
        else if (key == QLatin1String("error")) {
            x.Error = arg;
            x.ExpectFailure = true;
        } else if (key == QLatin1String("error-start")) {
            x.ErrorStart = arg;
            x.ExpectFailure = true;
        } else if (key == QLatin1String("errorline"))
            x.ErrorLine = arg.toInt();
        else if (key == QLatin1String("errorcolumn"))
            x.ErrorColumn = arg.toInt();
        else if (key == QLatin1String("errorfile"))
            x.ErrorFile = arg;
        else if (key == QLatin1String("debug"))
            x.Debug.append(arg);
        else if (key == QLatin1String("nodebug"))
            x.NoDebug.append(arg);
        else if (key == QLatin1String("display")) {
            x.Display.append(arg);
            x.CheckDisplay = true;
        } else if (key == QLatin1String("nodisplay"))
            x.CheckDisplay = true;
        else if (key == QLatin1String("box")) {
            x.Boxes.append(arg);
            x.CheckBoxes = true;
        } else if (key == QLatin1String("answer"))
            host.Answers.append(arg == QLatin1String("ok") ? mbrs_Ok : mbrs_Cancel);
        else if (key == QLatin1String("input"))
            host.InputAnswers.append(arg);
        else if (key == QLatin1String("repeat"))
            once = false;
        else if (key == QLatin1String("abort-after"))
            host.AbortAfterPumps = arg.toInt();
        else if (key == QLatin1String("result"))
            x.Result = arg == QLatin1String("true") ? 1 : 0;
        else if (key == QLatin1String("db")) {
            const qsizetype s2 = arg.indexOf(QLatin1Char(' '));
            host.DbResult = arg.left(s2).toInt();
            host.DbValue = s2 < 0 ? QString() : arg.mid(s2 + 1);
        } else
            FAIL() << "unknown directive " << key.toStdString();
    }
    for (const auto &g : x.SetGlobals)
        SetGlobalVar(g.first, g.second);

    TScriptExecuter e(nullptr, &host);
    bool result = false;
    QString error;
    bool failed = false;
    try {
        result = e.Execute(path, lines, nullptr, false, once);
    } catch (const std::exception &ex) {
        failed = true;
        error = ExceptionMessage(ex);
    }
    opAbort_Clear();

    EXPECT_EQ(failed, x.ExpectFailure) << "error: " << error.toStdString();
    if (!x.Error.isEmpty()) {
        EXPECT_EQ(error, x.Error);
    }
    if (!x.ErrorStart.isEmpty()) {
        EXPECT_TRUE(error.startsWith(x.ErrorStart)) << error.toStdString();
    }
    if (x.ErrorLine >= 0) {
        EXPECT_EQ(e.ErrorLoc.y(), x.ErrorLine);
    }
    if (x.ErrorColumn >= 0) {
        EXPECT_EQ(e.ErrorLoc.x() + 1, x.ErrorColumn);
    }
    if (!x.ErrorFile.isEmpty()) {
        EXPECT_EQ(QFileInfo(e.FileName()).fileName(), x.ErrorFile);
    }
    if (x.Result >= 0 && !failed) {
        EXPECT_EQ(result, x.Result == 1);
    }
    for (const auto &v : x.Vars)
        EXPECT_EQ(VarText(e, v.first), v.second) << "variable " << v.first.toStdString();
    for (const auto &g : x.Globals) {
        QString value;
        bool found = false;
        GetGlobalVar(g.first, value, found);
        EXPECT_EQ(found ? value : QStringLiteral("<none>"), g.second) << "global " << g.first.toStdString();
    }
    qsizetype at = 0;
    for (const QString &want : x.Debug) {
        qsizetype k = at;
        while (k < host.Debug.size() && host.Debug[k] != want)
            ++k;
        EXPECT_LT(k, host.Debug.size())
            << "debug line missing or out of order: " << want.toStdString() << "\nall:\n"
            << host.Debug.join(QLatin1Char('\n')).toStdString();
        if (k < host.Debug.size())
            at = k + 1;
    }
    for (const QString &bad : x.NoDebug)
        EXPECT_FALSE(host.Debug.contains(bad)) << bad.toStdString();
    if (x.CheckDisplay) {
        EXPECT_EQ(host.Displayed, x.Display);
    }
    if (x.CheckBoxes) {
        EXPECT_EQ(host.Boxes, x.Boxes);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, ScriptGolden, testing::ValuesIn(GoldenFiles()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string n = info.param.substr(0, info.param.size() - 4);
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

} // namespace
