#pragma once
// Random scripts from the command vocabulary (every word of the command list, so also the words
// a program registers, the block keywords and an unknown word): every run ends (the abort flag
// is set after a bounded number of message pumps), with or without a failure, and leaves the
// executer usable. Windows, programs, pauses and files stay with the recording host: nothing is
// shown, started, waited for or written.

#include "script/tests/test_script_host.h"

#include "services/exceptions.h"

#include <QRandomGenerator>

namespace kiv::test {

inline constexpr int FuzzMaxLines = 14;
inline constexpr int FuzzPumpBudget = 3000;

// Words that are no registered command: the block keywords and one unknown word.
inline const char *const FuzzOtherWords[] = {"REPEAT", "UNTIL", "FOR",  "NEXT",  "CALC",
                                             "END",    "DATA",  "CODE", "NOSUCH"};

// The vocabulary: every word of the command list (flow words, the standard set, forms and
// global variables) and the other words.
inline QStringList FuzzWords()
{
    QStringList words = CommandList().Words();
    for (const char *w : FuzzOtherWords)
        words.append(QString::fromLatin1(w));
    return words;
}

// Boxes answer at once: the pause box continues (a cancelled pause would set the abort flag,
// whose clearing waits 100 ms), the others in turn OK, Cancel, Yes and No.
class TFuzzHost : public TRecordingHost {
public:
    TMsgBoxResult MessageBox(const QString &Text, std::uint32_t Flags, int Default) override
    {
        TRecordingHost::MessageBox(Text, Flags, Default);
        if (Flags == PauseFlags)
            return mbrs_Ok;
        static constexpr TMsgBoxResult Turns[] = {mbrs_Ok, mbrs_Cancel, mbrs_Yes, mbrs_No};
        return Turns[FTurn++ % std::size(Turns)];
    }

private:
    static constexpr std::uint32_t PauseFlags = 0x10040000;
    unsigned FTurn = 0;
};

inline const char *const FuzzParams[] = {
    "A",     "B",     "&L",       "L1",       "L2",     "@L3",   "1",           "0",
    "-1",    "2.5",   "3,5",      "1+",       "A+1",    "(2*3",  "'text'",      "\"q\"",
    "'a,b'", "%4A",   "HEX A",    "[A]",      "[",      "=",     "!=",          "<>",
    "!<",    ">=",    "THEN",     "BREAK",    "CALL",   "GOTO",  "RET",         "CONTINUE",
    "STOP",  "RAISE", "RAISE_MB", "'fz.scr'", "fz.scr", "X.L1",  "_LAST_ERROR", "ERROR_BOX_CANCELED",
    "1E400", "$FF",   "0B1H",     "",         " ",      "#c",    "//c",         "'$LET",
    "!",     "?",     ":",        ";",        "1/0",    "@F(1)", "SQRT(-1)"};
inline const char *const FuzzCalcLines[] = {"A = 1",     "B = A * 2",     "&L = 3",    "@F(X) = X * 2",
                                            "C = @F(2)", "A = A / 0",     "D = (1",    "E = 'x'",
                                            "A = A + 1", "@G(X) = @G(X)", "H = @G(1)", ""};

inline QString FuzzPick(QRandomGenerator &r, const char *const *List, int Count)
{
    return QString::fromLatin1(List[r.bounded(Count)]);
}

inline QString FuzzRandomLine(QRandomGenerator &r, const QStringList &Vocabulary)
{
    const int kind = r.bounded(100);
    if (kind < 8)
        return QStringLiteral(":L%1").arg(r.bounded(4));
    if (kind < 10)
        return QStringLiteral("@L3");
    if (kind < 13)
        return QStringLiteral("# comment");
    if (kind < 18)
        return FuzzPick(r, FuzzCalcLines, int(std::size(FuzzCalcLines)));
    QString line = r.bounded(4) == 0 ? QString() : QStringLiteral("'$");
    line += Vocabulary[r.bounded(int(Vocabulary.size()))];
    const int params = r.bounded(5);
    for (int k = 0; k < params; ++k) {
        line +=
            k == 0 ? QStringLiteral(" ") : (r.bounded(3) == 0 ? QStringLiteral("; ") : QStringLiteral(", "));
        line += FuzzPick(r, FuzzParams, int(std::size(FuzzParams)));
    }
    return line;
}

// Runs Scripts random scripts from the seed: each ends, the executer stays usable, most fail
// somewhere and some run through.
inline void CheckRandomScriptsEnd(int Scripts, quint32 Seed)
{
    QRandomGenerator r(Seed);
    const QStringList vocabulary = FuzzWords();
    TFuzzHost host;
    TScriptExecuter e(nullptr, &host);
    int failures = 0;
    for (int s = 0; s < Scripts; ++s) {
        QStringList lines;
        const int n = 1 + r.bounded(FuzzMaxLines);
        for (int k = 0; k < n; ++k)
            lines.append(FuzzRandomLine(r, vocabulary));
        // The script may run itself and call itself under another name.
        host.Files.insert(QStringLiteral("FZ.SCR"), lines);
        host.Files.insert(QStringLiteral("X"), lines);
        host.Pumps = 0;
        host.AbortAfterPumps = FuzzPumpBudget;
        host.InputAnswers = {QStringLiteral("5")};
        host.NumberAnswers = {7};
        host.FileAnswers = {QStringLiteral("in.txt")};
        host.Debug.clear();
        host.Displayed.clear();
        host.Boxes.clear();
        host.BoxSettings.clear();
        host.UiCalls.clear();
        try {
            e.Execute(QStringLiteral("fz.scr"), lines, nullptr, false, r.bounded(4) != 0);
        } catch (const std::exception &) {
            ++failures;
        }
        opAbort_Clear();
        ASSERT_EQ(e.ExecCount(), 0) << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_LE(host.Pumps, FuzzPumpBudget + 5) << lines.join(QLatin1Char('\n')).toStdString();
        // Modes switched by the script are the executer's; the next script starts plain.
        e.AdwScrMode = false;
        e.FailError = false;
        e.FailReplaceSS = false;
    }
    // Most random scripts fail somewhere; some run through.
    EXPECT_GT(failures, Scripts / 10);
    EXPECT_LT(failures, Scripts);
    // The executer still runs a plain script.
    EXPECT_TRUE(e.Execute(QStringLiteral("t.scr"), ScriptLines("'$LET OK, 1"), nullptr, false, true));
    EXPECT_EQ(VarText(e, QStringLiteral("OK")), QStringLiteral("1"));
}

} // namespace kiv::test
