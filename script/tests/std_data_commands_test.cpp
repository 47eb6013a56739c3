// The standard words on variables, texts, numbers, dates, CSV tokens and file variables; the
// file variables run against the text-file editors in a temporary folder.

#include "script/csv_token.h"
#include "script/script_clock.h"
#include "script/script_error_codes.h"
#include "script/tests/test_number_format.h"
#include "script/tests/test_script_host.h"
#include "script/text_file_editors.h"

#include "services/exceptions.h"

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kiv;
using namespace kiv::test;

namespace {

// Runs while the test program starts up, before any test below, so whatever
// ScriptEngineForTheProgram prepares is in place for every run in this file.
const auto *const DataCommandsEngine = ScriptEngineForTheProgram();

// A recording host whose Editor* hooks go to text-file editors.
class TDataEditorHost : public TRecordingHost {
public:
    // BaseDir goes to the text-file editors, which resolve relative file names against it;
    // PathsResolveAgainstTheBaseFolder shows 'sub\x.txt' under '/base/dir' becoming
    // '/base/dir/sub/x.txt'.
    explicit TDataEditorHost(const QString &BaseDir = QString()) : Editors(BaseDir) {}
    // Owns the editors opened by name; every Editor* override below except the "self" case hands
    // its call to this set unchanged.
    TTextFileEditors Editors;
    TScrEditor *SelfEditor = nullptr; // EditorOpen of the name "self" gives this editor
    // Set by the test after both objects exist; DoAfterRun reads DD_List through it, and while it
    // is null DDListAtEnd keeps its earlier value.
    TScriptExecuter *Executer = nullptr;
    // Snapshot of the executer's drop-down list as (text, value) pairs in the order added, e.g.
    // {"five", 5}, {"seven", 7} after the two DD_ADD lines in DropDownListAndEditor.
    QList<QPair<QString, int>> DDListAtEnd;
    // Counts Show_Editor calls; no window is opened, so the EDITOR word can be checked by the
    // count alone.
    int EditorsShown = 0;

    TScrEditor *EditorOpen(const QString &FileName, bool LoadFile) override
    {
        // Exact, case-sensitive match. The returned editor was not created by Editors, so later
        // calls that pass it to Editors get the answers shown for a stranger pointer in
        // LinesBreaksAndPositions (false, nothing read, nothing closed).
        if (FileName == QLatin1String("self"))
            return SelfEditor;
        // Any other name is resolved against BaseDir and loaded; a file that cannot be read makes
        // this throw an Exception whose text starts with "Cannot read the file ".
        return Editors.EditorOpen(FileName, LoadFile);
    }
    bool EditorRead(TScrEditor *E, QString &S) override { return Editors.EditorRead(E, S); }
    bool EditorClose(TScrEditor *E) override { return Editors.EditorClose(E); }
    void EditorClear(TScrEditor *E) override { Editors.EditorClear(E); }
    bool EditorSetLineToRead(TScrEditor *E, int Line) override
    {
        return Editors.EditorSetLineToRead(E, Line);
    }
    void EditorGotoXY(TScrEditor *E, int X, int Y) override { Editors.EditorGotoXY(E, X, Y); }
    void EditorSave(TScrEditor *E) override { Editors.EditorSave(E); }
    // Gives no value for a pointer the set does not own, including null, rather than an empty
    // list.
    std::optional<QStringList> EditorStrings(TScrEditor *E) override { return Editors.EditorStrings(E); }
    bool EditorFileName(TScrEditor *E, QString &F) override { return Editors.EditorFileName(E, F); }
    void EditorSetInsertMode(TScrEditor *E, bool V) override { Editors.EditorSetInsertMode(E, V); }
    void EditorWrite(TScrEditor *E, const QString &S) override { Editors.EditorWrite(E, S); }
    void Show_Editor() override { ++EditorsShown; }
    void DoAfterRun() override
    {
        // The list is copied here, inside the run, so the test can still see what the script left
        // in it after Execute has returned.
        if (Executer)
            DDListAtEnd = Executer->DD_List;
    }
};

// Runs Body in short-form mode; the failure text or empty.
QString RunDataScript(TScriptExecuter &E, const QString &Body, TScrEditor *Editor = nullptr)
{
    const QStringList lines = QStringList{QStringLiteral("'$SCR_ON")} + Body.split(QLatin1Char('\n'));
    try {
        // The last argument runs the script once; the file name is only a label, since the lines
        // are passed in directly.
        E.Execute(QStringLiteral("test.scr"), lines, Editor, false, true);
    } catch (const std::exception &ex) {
        // The abort flag is cleared on both paths so that a run which stopped on it cannot stop
        // the next run in the same test.
        opAbort_Clear();
        // Only std::exception is caught; the returned text is what the checks compare, often by
        // its start only.
        return ExceptionMessage(ex);
    }
    opAbort_Clear();
    // An empty text means the run ended without throwing, whatever Execute returned as its result.
    return QString();
}

// A case: the script, the variable it sets and its value (VarText form), the start of the
// failure text ("" = none) and _LAST_ERROR afterwards.
struct TVarCase {
    // One or more script lines joined with '\n'; RunDataScript adds the mode line in front.
    const char *Script;
    // Looked up with VarText after the run; names such as "!CpVar" or "_Split_LO" are read as they
    // stand.
    const char *Var;
    const char *Value;
    // Compared as a prefix, because the engine adds details after the part given here.
    const char *Error;
    // The expected value of _LAST_ERROR: 0 when nothing failed, -1 for the invalid-number cases
    // below.
    int LastError;
};

// Each case gets its own host and executer, so no variable, drop-down entry or error code carries
// over from one case to the next.
void RunCases(const std::vector<TVarCase> &Cases)
{
    // Held for the whole loop, so texts such as '1,234.57' and values such as 1.25 are formatted
    // with a point for decimals and a comma for groups in every case.
    ScopedNumberFormat format(PointFormat);
    for (const TVarCase &c : Cases) {
        SCOPED_TRACE(c.Script);
        TRecordingHost host;
        TScriptExecuter e(nullptr, &host);
        const QString error = RunDataScript(e, QString::fromUtf8(c.Script));
        // An empty C string in Error means the run must not fail at all.
        if (*c.Error == 0)
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.Error))) << error.toStdString();
        EXPECT_EQ(VarText(e, QString::fromUtf8(c.Var)), QString::fromUtf8(c.Value));
        // Checked in every case, even when the run failed, so a failure must also leave the
        // expected code behind.
        EXPECT_EQ(VarText(e, QStringLiteral("_LAST_ERROR")), QString::number(c.LastError));
    }
}

// Shared start of the invalid-number failures; the text that names the value and the format
// follows the "// " and is not compared.
const char *const InvalidNumber = "ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // ";

// Traced: OPT 'a   b' gives 'a b' while TRIM keeps the inner spaces; NUMBER_I drops the point from
// 'x-12.5y' giving '-125'; FILENAME swaps only the extension of the last path part, so 'dir.x/run'
// gains '.csv', an empty name becomes 'NewX.csv', and an empty extension leaves 'run.'; ';' may
// stand where ',' does.
TEST(StdDataTexts, TextWords)
{
    RunCases({
        {"LETSTR S, '  a  b  '\nTRIM S", "S", "'a  b'", "", 0},
        {"LETSTR S, 'abcä'\nUPCASE S", "S", "'ABCÄ'", "", 0},
        {"LETSTR S, ' a   b '\nOPT S", "S", "'a b'", "", 0},
        {"LETSTR S, 'x-12.5y'\nNUMBER_I S", "S", "'-125'", "", 0},
        {"LETSTR S, 'x-12.5e3y'\nNUMBER_F S", "S", "'-12.5e3'", "", 0},
        {"LETSTR F, 'C:\\data\\run.txt'\nFILENAME F, 'csv'", "F", "'C:\\data\\run.csv'", "", 0},
        {"LETSTR F, 'C:\\data\\run.txt'\nFILENAME F; '.log'", "F", "'C:\\data\\run.log'", "", 0},
        {"LETSTR F, 'dir.x/run'\nFILENAME F, 'csv'", "F", "'dir.x/run.csv'", "", 0},
        {"LETSTR F, ''\nFILENAME F, 'csv'", "F", "'NewX.csv'", "", 0},
        {"LETSTR F, 'C:\\data\\run.txt'\nFILENAME F, ''", "F", "'C:\\data\\run.'", "", 0},
        {"CONCAT S, 'a', 'b'", "S", "'ab'", "", 0},
    });
}

// COPY counts from 1: start 0 or -5 acts as 1 ('ab'), a negative length or a start past the end
// gives '', and a length past the end is clipped ('ef'). For CP a length of 0 means up to the end
// (3, 0 gives 'cdef'), and the extreme integer pairs give '' rather than a wrapped slice. The last
// case reads !CpVar, which holds the cut 'b'.
TEST(StdDataTexts, CopyAndCpClampStartAndLength)
{
    RunCases({
        {"COPY D, 'abcdef'; 2, 3", "D", "'bcd'", "", 0},
        {"COPY D, 'abcdef'; 0, 2", "D", "'ab'", "", 0},
        {"COPY D, 'abcdef'; 2, 0", "D", "''", "", 0},
        {"COPY D, 'abcdef'; -5, 2", "D", "'ab'", "", 0},
        {"COPY D, 'abcdef'; 2, -1", "D", "''", "", 0},
        {"COPY D, 'abcdef'; 7, 2", "D", "''", "", 0},
        {"COPY D, 'abcdef'; 5, 99", "D", "'ef'", "", 0},
        {"CP D, 'abcdef', 0, 0", "D", "'abcdef'", "", 0},
        {"CP D, 'abcdef', 3, 0", "D", "'cdef'", "", 0},
        {"CP D, 'abcdef', 2, 2", "D", "'bc'", "", 0},
        {"CP D, 'abcdef', -3, 2", "D", "'ab'", "", 0},
        {"CP D, 'abcdef', 2, -2", "D", "''", "", 0},
        {"CP D, 'abcdef', -2147483647, -2147483647", "D", "''", "", 0},
        {"CP D, 'abcdef', 2147483647, 2147483647", "D", "''", "", 0},
        {"CP D, 'abc', 2, 1", "!CpVar", "'b'", "", 0},
    });
}

// ROUND sends halves to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2) and TRUNC cuts toward
// zero. ROUND on a missing variable fails with code -3; under I- the run goes on, but _LAST_ERROR
// still reads -3.
TEST(StdDataNumbers, NumberWords)
{
    RunCases({
        {"LET X", "X", "0", "", 0},
        {"LET X, 2*3", "X", "6", "", 0},
        {"LET X, 2.5\nROUND X", "X", "2", "", 0},
        {"LET X, 3.5\nROUND X", "X", "4", "", 0},
        {"LET X, -2.5\nROUND X", "X", "-2", "", 0},
        {"LET X, 2.7\nTRUNC X", "X", "2", "", 0},
        {"LET X, -2.7\nTRUNC X", "X", "-2", "", 0},
        {"ROUND Y", "Y", "<none>",
         "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable: Y // ROUND", -3},
        {"I-\nROUND Y", "Y", "<none>", "", -3},
    });
}

// Number variables in text parameters: %w and HEX take the whole numbers of 64 bits (long double
// holds both limits exactly; a variable keeps 15 significant digits, so the values next to the
// limits are 9.22337203685477E18 and 9.22337203685478E18), %w.d is fixed point with w significant digits and d decimals, in
// exponent form when the integer part needs more than w digits. What a format cannot hold is
// ERROR_INVALID_NUMBER naming the value; under I- the part is left out.
TEST(StdDataNumbers, NumberFormatsInTextParameters)
{
    // Traced: 9223372036854770000 is 5807 below 2^63-1, so HEX gives 7FFFFFFFFFFFFFFF minus 16AF,
    // that is 7FFFFFFFFFFFE950; the negative value is its two's complement 80000000000016B0. %4HEX
    // still writes all 16 digits. 9.99999999999999E17 has 18 integer digits, so %18.2 writes it
    // grouped, while 1E18 has 19 and switches to '1E18'.
    RunCases({
        {"LET X, 9.22337203685477E18\nCONCAT T, %1X", "T", "'9223372036854770000'", "", 0},
        {"LET X, 9.22337203685478E18\nCONCAT T, %1X", "T", "<none>", InvalidNumber, -1},
        {"LET X, -9.22337203685477E18\nCONCAT T, %1X", "T", "'-9223372036854770000'", "", 0},
        {"LET X, -9.22337203685478E18\nCONCAT T, %1X", "T", "<none>", InvalidNumber, -1},
        {"LET X, 1E20\nCONCAT T, %5X", "T", "<none>",
         "ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // X = 1E20 cannot be written as %5", -1},
        {"LET X, -1E19\nCONCAT T, %5X", "T", "<none>", InvalidNumber, -1},
        {"LET X, 9.3E18\nCONCAT T, %5X", "T", "<none>", InvalidNumber, -1},
        {"LET X, 9.22337203685477E18\nCONCAT T, HEX X", "T", "'7FFFFFFFFFFFE950'", "", 0},
        {"LET X, 9.22337203685478E18\nCONCAT T, HEX X", "T", "<none>",
         "ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // X = 9.22337203685478E18 cannot be written as HEX", -1},
        {"LET X, -9.22337203685477E18\nCONCAT T, %4HEX X", "T", "'80000000000016B0'", "", 0},
        {"LET X, -9.22337203685478E18\nCONCAT T, %4HEX X", "T", "<none>", InvalidNumber, -1},
        {"LET X, -1\nCONCAT T, HEX X", "T", "'FFFFFFFFFFFFFFFF'", "", 0},
        {"LET X, 1E20\nCONCAT T, %12.2X", "T", "'1E20'", "", 0},
        {"LET X, -1E19\nCONCAT T, %18.2X", "T", "'-1E19'", "", 0},
        {"LET X, 9.99999999999999E17\nCONCAT T, %18.2X", "T", "'999,999,999,999,999,000.00'", "", 0},
        {"LET X, 1E18\nCONCAT T, %18.2X", "T", "'1E18'", "", 0},
        {"LET X, 9.3E18\nCONCAT T, %18.1X", "T", "'9.3E18'", "", 0},
        {"I-\nLET X, 1E20\nCONCAT T, '<', %5X, '>'", "T", "'<>'", "", -1},
        {"I-\nLET X, 1E20\nCONCAT T, '<', HEX X, '>'", "T", "'<>'", "", -1},
    });
}

// %w.d rounds to w significant digits (and to d decimals, whichever cuts more); an integer part
// of more than w digits is written in exponent form.
TEST(StdDataNumbers, FixedFormatPrecision)
{
    // Traced for 1234.5678: %5.2 keeps five significant digits, 1234.6, then pads to two decimals
    // as '1,234.60'; %3.2 has only three digits for a four-digit integer part, so it gives
    // '1.23E3'. For 99999.6 %5.2, rounding yields 100000, six digits, hence '1E5'; -0.001 rounds
    // to '0.00' with no sign.
    struct TCase {
        const char *Value;
        const char *Format;
        const char *Text;
    };
    const TCase cases[] = {
        {"1234.5678", "%12.2", "1,234.57"},   {"1234.5678", "%5.2", "1,234.60"},
        {"1234.5678", "%4.2", "1,235.00"},    {"1234.5678", "%3.2", "1.23E3"},
        {"1234.5678", "%2.2", "1.2E3"},       {"1234.5678", "%1.2", "1E3"},
        {"-1234.5678", "%6.3", "-1,234.570"}, {"0.000123456", "%3.5", "0.00012"},
        {"0.000123456", "%18.4", "0.0001"},   {"-0.001", "%5.2", "0.00"},
        {"99999.6", "%5.2", "1E5"},           {"99.96", "%3.2", "100.00"},
        {"1234567", "%18.1", "1,234,567.0"},  {"0", "%3.2", "0.00"},
        {"123456789", "%8.2", "1.2345679E8"},
    };
    // The same point format as in RunCases, so grouping commas and decimal points match the texts
    // below.
    ScopedNumberFormat format(PointFormat);
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Value) + " " + c.Format);
        TRecordingHost host;
        TScriptExecuter e(nullptr, &host);
        // Value and Format are pasted into the script text, so "%5.2" becomes "CONCAT T, %5.2X".
        EXPECT_EQ(RunDataScript(e, QStringLiteral("LET X, %1\nCONCAT T, %2X").arg(c.Value, c.Format)),
                  QString());
        // VarText wraps text values in single quotes, so the quotes are added to the expected
        // text.
        EXPECT_EQ(VarText(e, QStringLiteral("T")),
                  QLatin1Char('\'') + QString::fromLatin1(c.Text) + QLatin1Char('\''));
    }
}

// The index counts from 1. Index 0 or one past the end stores 2147483647 and sets
// ERROR_END_OF_string without failing, so the following LET still runs. A code of 256 does not fit
// a byte: X still holds 256, but the run fails. A missing index fails with a parameter text and
// leaves _LAST_ERROR at 0.
TEST(StdDataNumbers, ByteFromStrLimits)
{
    RunCases({
        {"BYTEFROMSTR X; 'AB'; 1", "X", "65", "", 0},
        {"BYTEFROMSTR X; 'AB'; 2", "X", "66", "", 0},
        {"BYTEFROMSTR X; 'AB'; 3\nLET Y, 1", "X", "2147483647", "", ERROR_END_OF_string},
        {"BYTEFROMSTR X; 'AB'; 3\nLET Y, 1", "Y", "1", "", ERROR_END_OF_string},
        {"BYTEFROMSTR X; 'AB'; 0", "X", "2147483647", "", ERROR_END_OF_string},
        {"BYTEFROMSTRA X; 'ä'; 1", "X", "228", "", 0},
        {"BYTEFROMSTR X; 'Āx'; 1", "X", "256", InvalidNumber, -1},
        {"BYTEFROMSTR X; 'AB'", "X", "<none>", "BYTEFROMSTR hat fehlende Integer Parameter", 0},
    });
}

// 258 is 0x0102, so LO is 2 and HI is 1. SPLIT takes 0 to 65535; SPLIT_S takes -32768 to 32767 and
// splits the 16-bit two's complement, so -1 gives 255/255 and -32768 (0x8000) gives HI 128, LO 0.
// Anything outside fails as an invalid number.
TEST(StdDataNumbers, SplitRanges)
{
    RunCases({
        {"SPLIT 258", "_Split_LO", "2", "", 0},
        {"SPLIT 258", "_Split_HI", "1", "", 0},
        {"SPLIT 0", "_Split_HI", "0", "", 0},
        {"SPLIT 65535", "_Split_LO", "255", "", 0},
        {"SPLIT 65535", "_Split_HI", "255", "", 0},
        {"SPLIT -1", "_Split_LO", "<none>", InvalidNumber, -1},
        {"SPLIT 65536", "_Split_LO", "<none>", InvalidNumber, -1},
        {"SPLIT_S -1", "_Split_LO", "255", "", 0},
        {"SPLIT_S -1", "_Split_HI", "255", "", 0},
        {"SPLIT_S -32768", "_Split_HI", "128", "", 0},
        {"SPLIT_S -32768", "_Split_LO", "0", "", 0},
        {"SPLIT_S 32767", "_Split_HI", "127", "", 0},
        {"SPLIT_S 40000", "_Split_LO", "<none>", InvalidNumber, -1},
        {"SPLIT_S -32769", "_Split_LO", "<none>", InvalidNumber, -1},
        // With I- the failure is kept in _LAST_ERROR and the earlier bytes are gone.
        {"I-\nSPLIT 258\nSPLIT -1", "_Split_HI", "<none>", "", -1},
    });
}

// The number is read from the start of the text: '12.5E-1xyz' gives 1.25 with its exponent and a
// leading '+' is taken, but '7e2' stops before the 'e'. Text without a number leaves N at 0 and
// fails, or under I- only sets _LAST_ERROR to -1.
TEST(StdDataNumbers, CpFirstNumberF)
{
    RunCases({
        {"CPFIRSTNUMBERF N, '12.5E-1xyz'", "N", "1.25", "", 0},
        {"CPFIRSTNUMBERF N, '-3 apples'", "N", "-3", "", 0},
        {"CPFIRSTNUMBERF N, '+42'", "N", "42", "", 0},
        {"CPFIRSTNUMBERF N, '7e2'", "N", "7", "", 0},
        {"CPFIRSTNUMBERF N, 'abc'", "N", "0", InvalidNumber, -1},
        {"I-\nCPFIRSTNUMBERF N, ''", "N", "0", "", -1},
    });
}

// Tokens count from 0 and an empty field between ';;' is a token of its own. Asking past the last
// one fails with ERROR_CP_string and still empties T, which held 'old'.
TEST(StdDataCsv, GetCsvTokenFromStr)
{
    RunCases({
        {"GETCSVTOKENFROMSTR T; 0; 'a;;b'", "T", "'a'", "", 0},
        {"GETCSVTOKENFROMSTR T; 1; 'a;;b'", "T", "''", "", 0},
        {"GETCSVTOKENFROMSTR T; 2; 'a;;b'", "T", "'b'", "", 0},
        {"LETSTR T, 'old'\nGETCSVTOKENFROMSTR T; 3; 'a;;b'", "T", "''",
         "ERROR: _LAST_ERROR = ERROR_CP_string // GETCSVTOKENFROMSTR", ERROR_CP_string},
        {"I-\nGETCSVTOKENFROMSTR T; 1; 'a'", "T", "''", "", ERROR_CP_string},
    });
}

// Calls the token rule directly. A trailing delimiter adds no empty token ("a;" has no index 1), a
// line break also separates tokens, a leading \x01 is dropped while the following space is kept,
// and with ',' as the delimiter ';' still separates, so "a,b;c" yields a, b, c.
TEST(StdDataCsv, CsvTokenRule)
{
    struct TCase {
        QString Text;
        int Index;
        QChar Delimiter;
        QString Token;
        bool Found;
    };
    const QChar semi = QLatin1Char(';');
    const std::vector<TCase> cases = {
        {"a;;b", 0, semi, "a", true},
        {"a;;b", 1, semi, "", true},
        {"a;;b", 2, semi, "b", true},
        {"a;;b", 3, semi, "", false},
        {"", 0, semi, "", false},
        {"a;", 1, semi, "", false},
        {"a;b", -1, semi, "", false},
        {"a\r\nb", 1, semi, "b", true},
        {QStringLiteral("\x01 x;y"), 0, semi, " x", true},
        {"a\tb;c", 0, semi, "a\tb", true},
        {"a,b;c", 0, semi, "a,b", true},
        {"a,b;c", 1, QLatin1Char(','), "b", true},
        {"a,b;c", 2, QLatin1Char(','), "c", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString() + " #" + std::to_string(c.Index));
        // Starts opposite to the expected answer, so the check fails unless the function itself
        // writes the flag.
        bool found = !c.Found;
        EXPECT_EQ(CsvTokenFromText(c.Text, c.Index, found, c.Delimiter), c.Token);
        EXPECT_EQ(found, c.Found);
    }
}

// DEL_VAR removes just the names listed, so C survives. DEL_PROC_VAR removes the '_' variables
// made inside a CALC block but keeps those made by LET, such as _x1 (found again as "_X1") and _Y.
TEST(StdDataVariables, DeleteWords)
{
    RunCases({
        {"LET A, 1\nLET B, 2\nLET C, 3\nDEL_VAR A, B", "A", "<none>", "", 0},
        {"LET A, 1\nLET B, 2\nLET C, 3\nDEL_VAR A, B", "B", "<none>", "", 0},
        {"LET A, 1\nLET B, 2\nLET C, 3\nDEL_VAR A, B", "C", "3", "", 0},
        {"LET _x1, 1\nDEL_PROC_VAR", "_X1", "1", "", 0},
        {"CALC\n_x1 = 5\nEND", "_x1", "5", "", 0},
        {"CALC\n_x1 = 5\nEND\nDEL_PROC_VAR", "_x1", "<none>", "", 0},
        {"CALC\n_x1 = 5\nEND\nLET _Y, 2\nDEL_PROC_VAR", "_Y", "2", "", 0},
    });
}

TEST(StdDataVariables, DropDownListAndEditor)
{
    TDataEditorHost host;
    TScriptExecuter e(nullptr, &host);
    // Without this link DoAfterRun could not copy DD_List, and DDListAtEnd would stay empty.
    host.Executer = &e;
    // 'se', 'ven' are joined into one entry text, so the list holds ('seven', 7).
    EXPECT_EQ(RunDataScript(e, "DD_ADD 5, 'five'\nDD_ADD 7, 'se', 'ven'\nDD_VAR X\nEDITOR"), QString());
    EXPECT_EQ(host.DDListAtEnd, (QList<QPair<QString, int>>{{"five", 5}, {"seven", 7}}));
    EXPECT_EQ(host.EditorsShown, 1);
    // The same executer runs again; DD_CLR empties the list, including the entry added just before
    // it, so the copy taken at the end is empty.
    EXPECT_EQ(RunDataScript(e, "DD_ADD 5, 'five'\nDD_CLR"), QString());
    EXPECT_TRUE(host.DDListAtEnd.isEmpty());
}

// Pins the script clock to one instant for its lifetime; the lambda holds its own copy of T.
class ScriptClockPin {
public:
    explicit ScriptClockPin(const QDateTime &T)
    {
        SetScriptClock([T] { return T; });
    }
    // An empty function puts the system clock back, as EmptyClockIsTheSystemClock shows, so later
    // tests see real time.
    ~ScriptClockPin() { SetScriptClock({}); }
};

TEST(StdDataDates, PinnedClock)
{
    // Dates come out day first with dots and times with colons; DATEYYMM for March 2026 is '2603'.
    const ScriptClockPin pin(QDateTime(QDate(2026, 3, 7), QTime(4, 5, 6)));
    RunCases({
        {"DATE D", "D", "'07.03.2026'", "", 0},
        {"TIME D", "D", "'04:05:06'", "", 0},
        {"DATETIME D", "D", "'07.03.2026 04:05:06'", "", 0},
        {"DATEYYMM D", "D", "'2603'", "", 0},
        {"MONTH2 D", "D", "'03'", "", 0},
        {"YEAR D", "D", "'2026'", "", 0},
        {"YEAR2 D", "D", "'26'", "", 0},
        {"DATETIME\nLET X, 1", "X", "1", "", 0}, // no name: nothing stored
    });
}

TEST(StdDataDates, AfternoonTimeHas24Hours)
{
    // Hour 23 is written as 23 rather than 11, and YEAR2 of 1999 keeps only '99'.
    const ScriptClockPin pin(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
    RunCases({
        {"DATETIME D", "D", "'31.12.1999 23:59:58'", "", 0},
        {"YEAR2 D", "D", "'99'", "", 0},
    });
}

TEST(StdDataDates, EmptyClockIsTheSystemClock)
{
    // A fixed clock is set first so that the check proves the empty function replaces it rather
    // than keeping the last one.
    SetScriptClock([] { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); });
    SetScriptClock({});
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = ScriptNow();
    const QDateTime after = QDateTime::currentDateTime();
    // ScriptNow must lie between two readings of the system clock, which only the system clock can
    // do.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(StdDataSyntax, ExactSyntaxTexts)
{
    // Exact texts, German words and trailing spaces included; several words share one text, such
    // as _CL and _CLOSE. The strings are UTF-8, hence fromUtf8 below.
    const std::vector<std::pair<const char *, const char *>> table = {
        {"_CL", "[In:Int:'DateiVariable']"},
        {"_CLOSE", "[In:Int:'DateiVariable']"},
        {"GETCSVTOKENFROMSTR", "Out: StrVar; Int:In:TokenNr; In: Str \"Text\""},
        {"_JMP", "[In:Int:'DateiVariable',] [ Label]"},
        {"_GOTO", "[In:Int:'DateiVariable',] [ Label]"},
        {"_I", "[In:Int:'DateiVariable']"},
        {"_O", "[In:Int:'DateiVariable']"},
        {"_NEW", "[Out:Int:'DateiVariable',] [In:Str:'DateiName']"},
        {"_OPEN", "[Out:Int:'DateiVariable',] [In:Str:'DateiName']"},
        {"_RD", "[In:Int:'DateiVariable',] [Out:Num:'Zahl']"},
        {"_RDSTR", "[In:Int:'DateiVariable',] [Out:Str:'Text']"},
        {"_SAVE", "[In:Int:'DateiVariable']"},
        {"_SH", "[In:Int:'DateiVariable']"},
        {"_WR", "[In:Int:'DateiVariable',] [In:Str:'EingabeText']"},
        {"_GOTO_XY", "[In:Int:'DateiVariable',] [Inp:Int:'CarettZeile',] [Inp:Int:'CarettOffset']"},
        {"_XY", "[In:Int:'DateiVariable',] [Inp:Int:'CarettZeile',] [Inp:Int:'CarettOffset']"},
        {"BYTEFROMSTR", "[ Out:Int:'VarName']; [ In:Str:'From']; [ In:Int:'Index']"},
        {"BYTEFROMSTRA", "[ Out:Int:'VarName']; [ In:Str:'From']; [ In:Int:'Index']"},
        {"COPY", "[Out:Str:'Dst',] [[Inp:Str:'Src',] [In:Int:'Abstand'], [In:Int:'L\xc3\xa4nge']"},
        {"CP",
         "[Out:Str:'Dst',] [In:VarStr:'Src',] [In:Int:'Abstand = 1'], [In:Int:'L\xc3\xa4nge = MaxInt']"},
        {"CPFIRSTNUMBERF", "Out: StrVar; In: Str \"NumberText\" //// 123.E-10xxx  from 1 to x   "},
        {"DATE", "[Out:Str:'Date Now']"},
        {"DATEYYMM", "[Out:Str:'Date Now (YYMM) vor Sn']"},
        {"DATETIME", "[Out:Str:'DateTime Now']"},
        {"DD_ADD", "[In:Int:'Wert',] [In:Str'Text']"},
        {"DD_CLR", ""},
        {"DD_VAR", "[In:var:'SelectVariableForList']"},
        {"DEL_PROC_VAR", ""},
        {"DEL_VAR", "[In:Var1'VariableToDelete',] ... // Mehrere  VariablenNamen mit Komma Getrennt."},
        {"EDITOR", ""},
        {"FILENAME", "[in:Int:'DateiVariable';] [In:Str:FileExt]"},
        {"LET", "[ Out:Num:'VarName'], [ *In:AnyVar:'Value']"},
        {"CONCAT", "[ Out:Str:'VarName'], [ *In:AnyVar:'Value']"},
        {"LETSTR", "[ Out:Str:'VarName'], [ *In:AnyVar:'Value']"},
        {"MONTH2", "[ Out:Int:'Text']"},
        {"NUMBER_I", "InOut: StrVar"},
        {"NUMBER_F", "InOut: StrVar"},
        {"OPT", "[ InOut:Str:'VarToOptimize']"},
        {"ROUND", "[ InOut:Num:'VarName']"},
        {"SPLIT", "[ in:Int:'UNSIGNED WORd',] //  Out:Int: \"_Split_LO\", \"_Split_HI\""},
        {"SPLIT_S", "[ in:Int:'SIGNED WORd',] //  Out:Int: \"_Split_LO\", \"_Split_HI\""},
        {"TIME", "[ Out:Str:'Time']"},
        {"TRIM", "[ InOut:Num:'VarName']"},
        {"TRUNC", "[ InOut:Num:'VarName']"},
        {"UPCASE", "[ InOut:Str:'TextToUpCase']"},
        {"YEAR", "[ Out:Str:'Year']"},
        {"YEAR2", "[ Out:Str:'Year2St']"},
    };
    for (const auto &[word, syntax] : table) {
        SCOPED_TRACE(word);
        TScrCommand *cmd = CommandList().Find(QString::fromLatin1(word));
        ASSERT_NE(cmd, nullptr);
        // The class name must start with this prefix, so each word maps to a command class of that
        // family.
        EXPECT_TRUE(cmd->ClassName().startsWith(QLatin1String("TSCRcmd_")));
        // Preset so that a command which never writes the text is caught; for words whose expected
        // text is "" an untouched empty string would otherwise pass.
        QString s = QStringLiteral("unchanged");
        cmd->GetParamSyntax(s);
        EXPECT_EQ(s, QString::fromUtf8(syntax));
    }
}

TEST(StdDataSyntax, SyntaxChecksReadTheParametersWithoutActing)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"LET", "X, 5"},
        {"LETSTR", "S, 'a', 'b'"},
        {"COPY", "D, 'abc'; 1, 2"},
        {"CP", "D, 'abc', 1, 2"},
        {"_RD", "F, N"},
        {"_JMP", "F, LABEL"},
        {"_OPEN", "F, 'x.txt'"},
        {"_XY", "F, 1, 2"},
        {"SPLIT", "258"},
        {"DATE", "D"},
        {"DD_ADD", "1, 'one'"},
        {"DEL_VAR", "A, B"},
        {"GETCSVTOKENFROMSTR", "T; 1; 'a;b'"},
        {"CPFIRSTNUMBERF", "N, '12'"},
        {"ROUND", "R"},
        {"CMPSTRU", "'a', 'b'"},
    };
    TRecordingHost host;
    TScriptExecuter e(nullptr, &host);
    e.CalcParser().SetVar(QStringLiteral("A"), 1);
    e.CalcParser().SetVar(QStringLiteral("B"), 2);
    for (const auto &[word, params] : cases) {
        SCOPED_TRACE(word);
        // A fresh context for each word, pointing at this executer and its calculator parser as a
        // real run would.
        TScrExecuterDataRec ctx;
        ctx.E = &e;
        ctx.EP = &e.CalcParser();
        e.OpParser().SetText(QString::fromLatin1(params));
        CommandList().Find(QString::fromLatin1(word))->SyntaxCheck(ctx);
        // The check must consume every parameter; text left over means it stopped reading early.
        EXPECT_TRUE(e.OpParser().Eof());
        // The variable list, written as name=value lines joined by CR LF, must be unchanged, so
        // LET, ROUND or DEL_VAR neither created nor removed anything.
        EXPECT_EQ(e.CalcParser().VarList().Text(), QStringLiteral("A=1\r\nB=2"));
        EXPECT_TRUE(e.DD_List.isEmpty());
        // No editor is opened either, although _OPEN names a file.
        EXPECT_TRUE(e.EditorList().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// File variables against the text-file editors

class StdDataFiles : public testing::Test {
protected:
    // The host gets the temporary folder as its base, so 'in.txt' in a script means the file
    // written there. The executer is made after the host because it keeps the host pointer.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Host = std::make_unique<TDataEditorHost>(Dir.path());
        E = std::make_unique<TScriptExecuter>(nullptr, Host.get());
        Host->Executer = E.get();
    }
    void Write(const QString &Name, const QByteArray &Bytes)
    {
        // Bytes are written unchanged, so each test chooses its own line breaks.
        QFile f(Dir.filePath(Name));
        // ASSERT inside a void helper returns only from the helper; the calling test then goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }
    QByteArray Read(const QString &Name)
    {
        QFile f(Dir.filePath(Name));
        // Yields "<missing>" when the file cannot be opened, so a missing file never matches an
        // expected empty content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString Var(const char *Name) { return VarText(*E, QString::fromLatin1(Name)); }

    // Members are destroyed in reverse order: the executer goes first, then the host it points to,
    // then the folder, and the number format is restored last.
    ScopedNumberFormat Format{PointFormat};
    QTemporaryDir Dir;
    std::unique_ptr<TDataEditorHost> Host;
    std::unique_ptr<TScriptExecuter> E;
};

TEST_F(StdDataFiles, ReadLinesNumbersAndJumpToPlainLabel)
{
    // Traced: the first read gives 'first line ' with the '#' part cut and the space kept. After
    // the jump to MARK, 'after mark' and then 3.5 are read. The next _RD meets 'no number', leaves
    // N at 0 and sets -1. The read past the last line sets 80. F holds 0, the number of its entry.
    Write("in.txt", "first line # note\n42\n:MARK\nafter mark\n3.5\nno number\n");
    EXPECT_EQ(RunDataScript(
                  *E,
                  "LETSTR S, ''\nLET N\n_OPEN F, 'in.txt'\n_RDSTR F, S\nLETSTR S1, S\n_RD F, N\nLET N1, N\n"
                  "_JMP F, MARK\n_RDSTR F, S\n_RD F, N\nI-\n_RD F, N\nLET E1, _LAST_ERROR\n"
                  "_RDSTR F, S\nLET E2, _LAST_ERROR"),
              QString());
    EXPECT_EQ(Var("F"), "0");
    EXPECT_EQ(Var("S1"), "'first line '");
    EXPECT_EQ(Var("N1"), "42");
    EXPECT_EQ(Var("MARK"), "<none>"); // the label is no variable
    EXPECT_EQ(Var("S"), "'after mark'");
    EXPECT_EQ(Var("N"), "0");
    EXPECT_EQ(Var("E1"), "-1");
    EXPECT_EQ(Var("E2"), "80");
}

TEST_F(StdDataFiles, JumpLabelForms)
{
    // Labels match without regard to case and only as whole names, so MARKU misses ':Markus'. ':'
    // and '@' labels both work, and a comment after the label is ignored. A failing jump ends the
    // run before _RDSTR, so S stays ''.
    Write("in.txt", "zero\n:Mark  # comment\none\n@AT\ntwo\n:Markus\n");
    const struct {
        const char *Script;
        const char *S;
        const char *Error;
    } cases[] = {
        {"_GOTO F, mark", "'one'", ""},
        {"_JMP F :MARK", "'one'", ""},
        {"_JMP F, @at", "'two'", ""},
        {"_JMP F, MARKU", "''", "LABEL \"MARKU\" nicht gefunden"},
        {"_JMP F", "''", "LABEL fehlt."},
        {"_JMP G, MARK", "''", "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable: G // _JMP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Script);
        const QString error =
            RunDataScript(*E, QStringLiteral("LETSTR S, ''\n_OPEN F, 'in.txt'\n") +
                                  QString::fromLatin1(c.Script) + QStringLiteral("\n_RDSTR F, S"));
        if (*c.Error == 0)
            EXPECT_EQ(error, QString());
        else
            EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.Error))) << error.toStdString();
        EXPECT_EQ(Var("S"), QString::fromLatin1(c.S));
    }
}

TEST_F(StdDataFiles, WriteInsertOverwriteGotoClearAndSave)
{
    // Each _WR adds one line with its parts joined ('t', 'wo' becomes 'two'); a new file is saved
    // with LF breaks and a final break.
    EXPECT_EQ(RunDataScript(*E, "_NEW G, 'out.txt'\n_WR G, 'one'\n_WR G, 't', 'wo'\n_SAVE G"), QString());
    EXPECT_EQ(Read("out.txt"), "one\ntwo\n");
    EXPECT_EQ(RunDataScript(*E, "_OPEN G, 'out.txt'\n_O G\n_WR G, 'ONE'\n_I G\n_XY G, 2, 0\n_WR G, 'three'\n"
                                "_GOTO_XY G, 1, 0\n_WR G, 'mid'\n_SAVE G"),
              QString());
    EXPECT_EQ(Read("out.txt"), "ONE\nmid\ntwo\nthree\n");
    // _CL empties the lines, so only the line written afterwards is saved.
    EXPECT_EQ(RunDataScript(*E, "_OPEN G, 'out.txt'\n_CL G\n_WR G, 'only'\n_SAVE G"), QString());
    EXPECT_EQ(Read("out.txt"), "only\n");
}

TEST_F(StdDataFiles, CloseDeletesOnlyTheClosedVariable)
{
    Write("a.txt", "a1\n");
    Write("b.txt", "b1\n");
    // LET B, 99 only changes the number held by B; B's editor stays open, and closing A leaves B
    // alone.
    EXPECT_EQ(RunDataScript(*E, "_OPEN A, 'a.txt'\n_OPEN B, 'b.txt'\nLET B, 99\n_CLOSE A\nLET KEPT, B"),
              QString());
    EXPECT_EQ(Var("A"), "<none>");
    EXPECT_EQ(Var("KEPT"), "99");
    EXPECT_EQ(Host->Editors.Count(), 1); // A's editor is closed
    // The closed variable is gone: using it again fails as an unknown variable.
    const QString error = RunDataScript(*E, "_OPEN A, 'a.txt'\n_CLOSE A\n_SAVE A");
    EXPECT_TRUE(error.startsWith("ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable // _SAVE"))
        << error.toStdString();
}

TEST_F(StdDataFiles, ClosedEntryStaysEmptyForItsOtherNames)
{
    Write("a.txt", "a1\n");
    // The copy holds the same entry number; once _CLOSE A empties that entry, reading through
    // COPYOFA fails with this exact text.
    const QString error =
        RunDataScript(*E, "_OPEN A, 'a.txt'\nLET COPYOFA, A\n_CLOSE A\nLETSTR S, ''\n_RDSTR COPYOFA, S");
    EXPECT_EQ(error, "Editor by variable COPYOFA = Null");
}

TEST_F(StdDataFiles, OpeningANameAgainClosesItsEarlierEditor)
{
    Write("a.txt", "a1\n");
    Write("b.txt", "b1\n");
    EXPECT_EQ(
        RunDataScript(*E, "LETSTR S, ''\n_OPEN F, 'a.txt'\n_OPEN G, 'a.txt'\n_OPEN F, 'b.txt'\n_RDSTR F, S"),
        QString());
    EXPECT_EQ(Var("S"), "'b1'");
    // Reopening F reuses entry 0 and closes its first editor; G has entry 1 and its own editor on
    // the same file.
    EXPECT_EQ(Var("F"), "0"); // the same entry
    EXPECT_EQ(Var("G"), "1");
    EXPECT_EQ(Host->Editors.Count(), 2); // F's first editor is closed, G's stays
}

TEST_F(StdDataFiles, CloseOfTheScriptsOwnEditorIsRefusedQuietly)
{
    // Lives on the stack and is not owned by the editor set; it is passed both as "self" and as
    // the script's own editor.
    TTextFileEditor own(Dir.filePath("own.scr"));
    Host->SelfEditor = &own;
    // The refused close does not fail the run; it sets ERROR_FILE_NOT_CLOSED and still removes F.
    EXPECT_EQ(RunDataScript(*E, "_OPEN F, 'self'\n_CLOSE F\nLET E1, _LAST_ERROR", &own), QString());
    EXPECT_EQ(Var("E1"), QString::number(ERROR_FILE_NOT_CLOSED));
    EXPECT_EQ(Var("F"), "<none>");
}

TEST_F(StdDataFiles, OpenAndSaveFailuresNameTheFile)
{
    QString error = RunDataScript(*E, "_OPEN F, 'missing.txt'");
    EXPECT_TRUE(error.startsWith("Cannot read the file ")) << error.toStdString();
    EXPECT_TRUE(error.contains("missing.txt"));
    // _NEW and _WR succeed in a folder that does not exist; only _SAVE fails.
    error = RunDataScript(*E, "_NEW F, 'no/such/dir/x.txt'\n_WR F, 'x'\n_SAVE F");
    EXPECT_TRUE(error.startsWith("Cannot write the file ")) << error.toStdString();
    EXPECT_TRUE(error.contains("x.txt"));
}

TEST(TextFileEditor, LinesBreaksAndPositions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("crlf.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A UTF-8 byte-order mark, CR LF breaks, an empty line and a last line without a break.
        f.write("\xEF\xBB\xBFone\r\nzw\xC3\xB6lf\r\n\r\nlast");
    }
    TTextFileEditors editors(dir.path());
    TScrEditor *e = editors.EditorOpen(QStringLiteral("crlf.txt"), true);
    ASSERT_NE(e, nullptr);
    // The byte-order mark is dropped and the empty line is kept as a line of its own.
    EXPECT_EQ(editors.EditorStrings(e), (QStringList{"one", "zwölf", "", "last"}));
    QString name;
    EXPECT_TRUE(editors.EditorFileName(e, name));
    EXPECT_EQ(name, QFileInfo(path).absoluteFilePath());
    QString s;
    EXPECT_TRUE(editors.EditorSetLineToRead(e, 3));
    EXPECT_TRUE(editors.EditorRead(e, s));
    EXPECT_EQ(s, "last");
    EXPECT_FALSE(editors.EditorRead(e, s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(editors.EditorSetLineToRead(e, 4));
    EXPECT_FALSE(editors.EditorSetLineToRead(e, 5));
    EXPECT_FALSE(editors.EditorSetLineToRead(e, -2));
    EXPECT_TRUE(editors.EditorSetLineToRead(e, -1));
    EXPECT_TRUE(editors.EditorRead(e, s));
    EXPECT_EQ(s, "one");
    editors.EditorSave(e); // the loaded file's CR LF is kept
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The byte-order mark is not written back, and the last line gains a CR LF like the others.
    EXPECT_EQ(f.readAll(), QByteArray("one\r\nzw\xC3\xB6lf\r\n\r\nlast\r\n"));
    // Pointers that are not owned are ignored.
    TTextFileEditor stranger(path);
    EXPECT_FALSE(editors.EditorRead(&stranger, s));
    EXPECT_FALSE(editors.EditorClose(&stranger));
    EXPECT_FALSE(editors.EditorStrings(nullptr).has_value());
    EXPECT_TRUE(editors.EditorClose(e));
    EXPECT_EQ(editors.Count(), 0);
}

// Script files and file variables split lines at CR LF, LF and CR alike; saving keeps the break
// the file used.
TEST(TextFileEditor, EveryKindOfLineEnd)
{
    struct TCase {
        QByteArray Bytes;
        QStringList Lines;
        QByteArray Saved;
    };
    // Traced: "a\r\n\rb\n" splits into a, "", b and is saved with CR LF throughout, so the first
    // break found decides. A lone "\r" is one empty line, and an empty file has no lines and saves
    // empty.
    const TCase cases[] = {
        {"a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
        {"a\nb", {"a", "b"}, "a\nb\n"},
        {"a\rb\r\rc\r", {"a", "b", "", "c"}, "a\rb\r\rc\r"},
        {"a\r\n\rb\n", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"\r", {""}, "\r"},
        {"", {}, ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("lines.txt");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Bytes.toStdString());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Bytes);
        }
        // The splitter, the script reader and the editor must give the same lines for the same
        // bytes.
        EXPECT_EQ(SplitTextLines(QString::fromLatin1(c.Bytes)), c.Lines);
        QStringList lines;
        QString problem;
        EXPECT_TRUE(ReadScriptFile(path, lines, problem)) << problem.toStdString();
        EXPECT_EQ(lines, c.Lines);
        // A new editor set for each case, so the file is read afresh after being rewritten.
        TTextFileEditors editors(dir.path());
        TScrEditor *e = editors.EditorOpen(QStringLiteral("lines.txt"), true);
        EXPECT_EQ(editors.EditorStrings(e), c.Lines);
        editors.EditorSave(e);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.Saved);
    }
}

// Script files and file variables are regular files of at most MaxScriptFileSize bytes; a
// folder, device or pipe, or a larger file, is refused before it is read whole, naming the file.
TEST(TextFileEditor, OnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo.scr");
    // A POSIX named pipe: it exists as a name but is no regular file; the test cannot run without
    // mkfifo.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString limit = dir.filePath("limit.scr");
    const QString over = dir.filePath("over.scr");
    for (const auto &[name, size] :
         {std::pair{limit, MaxScriptFileSize}, std::pair{over, MaxScriptFileSize + 1}}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The size is set without writing, so one file sits exactly at the limit and the other one
        // byte over it.
        ASSERT_TRUE(f.resize(size));
    }
    struct TCase {
        QString Path;
        QString Cause; // empty: read
    };
    const TCase cases[] = {
        {fifo, "it is no regular file (a device, pipe or socket)"},
        {QStringLiteral("/dev/zero"), "it is no regular file (a device, pipe or socket)"},
        {dir.path(), "it is a folder"},
        {over, QStringLiteral("it is larger than %1 bytes").arg(MaxScriptFileSize)},
        {limit, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        QStringList lines;
        QString problem;
        // Returns true only for the file at the limit; every refusal names the path and its cause
        // in one text.
        EXPECT_EQ(ReadScriptFile(c.Path, lines, problem), c.Cause.isEmpty());
        if (!c.Cause.isEmpty()) {
            EXPECT_EQ(problem, QStringLiteral("cannot open %1: %2").arg(c.Path, c.Cause));
            EXPECT_TRUE(lines.isEmpty());
        }
        // No base folder is given; every path here is absolute.
        TTextFileEditors editors;
        try {
            editors.EditorOpen(c.Path, true);
            EXPECT_TRUE(c.Cause.isEmpty());
        } catch (const Exception &x) {
            // The editor wraps the same cause in its own text; for the file at the limit nothing
            // is thrown.
            EXPECT_EQ(x.Message(), QStringLiteral("Cannot read the file %1: %2").arg(c.Path, c.Cause));
        }
    }
}

TEST(TextFileEditor, PathsResolveAgainstTheBaseFolder)
{
    TTextFileEditors editors(QStringLiteral("/base/dir"));
    // Backslashes become '/' and a relative name is joined to the base; the folder need not exist,
    // since only the path is built.
    EXPECT_EQ(editors.ResolvePath(QStringLiteral("sub\\x.txt")), QStringLiteral("/base/dir/sub/x.txt"));
    // An absolute path is kept as it is.
    EXPECT_EQ(editors.ResolvePath(QStringLiteral("/abs/y.txt")), QStringLiteral("/abs/y.txt"));
}

} // namespace
