// Words of the standard set that work on variables, texts, numbers, dates and file variables.
#include "script/std_commands.h"

#include "script/csv_token.h"
#include "script/script_clock.h"
#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/num_and_strings.h"
#include "services/string_utils.h"

#include <QHash>
#include <climits>
#include <cmath>

namespace kiv {

namespace {

// The parameter syntax of every word of this half, exactly as GetParamSyntax returns it.
struct TSyntaxEntry {
    // The word in upper case, since SyntaxOf upper-cases its lookup key.
    const char *Word;
    // A UTF-16 literal, so that non-ASCII text such as 'Länge' is kept as written.
    const char16_t *Syntax;
};

// Every word registered in RegisterStdDataCommands has a row here under its registered name. Words
// that share a class, such as _JMP and _GOTO, can therefore show different texts.
const TSyntaxEntry StdDataSyntax[] = {
    {"_CL", u"[In:Int:'DateiVariable']"},
    {"_CLOSE", u"[In:Int:'DateiVariable']"},
    {"GETCSVTOKENFROMSTR", u"Out: StrVar; Int:In:TokenNr; In: Str \"Text\""},
    {"_JMP", u"[In:Int:'DateiVariable',] [ Label]"},
    {"_GOTO", u"[In:Int:'DateiVariable',] [ Label]"},
    {"_I", u"[In:Int:'DateiVariable']"},
    {"_O", u"[In:Int:'DateiVariable']"},
    {"_NEW", u"[Out:Int:'DateiVariable',] [In:Str:'DateiName']"},
    {"_OPEN", u"[Out:Int:'DateiVariable',] [In:Str:'DateiName']"},
    {"_RD", u"[In:Int:'DateiVariable',] [Out:Num:'Zahl']"},
    {"_RDSTR", u"[In:Int:'DateiVariable',] [Out:Str:'Text']"},
    {"_SAVE", u"[In:Int:'DateiVariable']"},
    {"_SH", u"[In:Int:'DateiVariable']"},
    {"_WR", u"[In:Int:'DateiVariable',] [In:Str:'EingabeText']"},
    {"_GOTO_XY", u"[In:Int:'DateiVariable',] [Inp:Int:'CarettZeile',] [Inp:Int:'CarettOffset']"},
    {"_XY", u"[In:Int:'DateiVariable',] [Inp:Int:'CarettZeile',] [Inp:Int:'CarettOffset']"},
    {"BYTEFROMSTR", u"[ Out:Int:'VarName']; [ In:Str:'From']; [ In:Int:'Index']"},
    {"BYTEFROMSTRA", u"[ Out:Int:'VarName']; [ In:Str:'From']; [ In:Int:'Index']"},
    {"COPY", u"[Out:Str:'Dst',] [[Inp:Str:'Src',] [In:Int:'Abstand'], [In:Int:'Länge']"},
    {"CP", u"[Out:Str:'Dst',] [In:VarStr:'Src',] [In:Int:'Abstand = 1'], [In:Int:'Länge = MaxInt']"},
    {"CPFIRSTNUMBERF", u"Out: StrVar; In: Str \"NumberText\" //// 123.E-10xxx  from 1 to x   "},
    {"DATE", u"[Out:Str:'Date Now']"},
    {"DATEYYMM", u"[Out:Str:'Date Now (YYMM) vor Sn']"},
    {"DATETIME", u"[Out:Str:'DateTime Now']"},
    {"DD_ADD", u"[In:Int:'Wert',] [In:Str'Text']"},
    {"DD_CLR", u""},
    {"DD_VAR", u"[In:var:'SelectVariableForList']"},
    {"DEL_PROC_VAR", u""},
    {"DEL_VAR", u"[In:Var1'VariableToDelete',] ... // Mehrere  VariablenNamen mit Komma Getrennt."},
    {"EDITOR", u""},
    {"FILENAME", u"[in:Int:'DateiVariable';] [In:Str:FileExt]"},
    {"LET", u"[ Out:Num:'VarName'], [ *In:AnyVar:'Value']"},
    {"CONCAT", u"[ Out:Str:'VarName'], [ *In:AnyVar:'Value']"},
    {"LETSTR", u"[ Out:Str:'VarName'], [ *In:AnyVar:'Value']"},
    {"MONTH2", u"[ Out:Int:'Text']"},
    {"NUMBER_I", u"InOut: StrVar"},
    {"NUMBER_F", u"InOut: StrVar"},
    {"OPT", u"[ InOut:Str:'VarToOptimize']"},
    {"ROUND", u"[ InOut:Num:'VarName']"},
    {"SPLIT", u"[ in:Int:'UNSIGNED WORd',] //  Out:Int: \"_Split_LO\", \"_Split_HI\""},
    {"SPLIT_S", u"[ in:Int:'SIGNED WORd',] //  Out:Int: \"_Split_LO\", \"_Split_HI\""},
    {"TIME", u"[ Out:Str:'Time']"},
    {"TRIM", u"[ InOut:Num:'VarName']"},
    {"TRUNC", u"[ InOut:Num:'VarName']"},
    {"UPCASE", u"[ InOut:Str:'TextToUpCase']"},
    {"YEAR", u"[ Out:Str:'Year']"},
    {"YEAR2", u"[ Out:Str:'Year2St']"},
};

// The table is built once, on the first call, by thread-safe static initialization. The lookup
// ignores case because the word is upper-cased. A word without a row gets an empty text.
QString SyntaxOf(const QString &Word)
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const TSyntaxEntry &e : StdDataSyntax)
            t.insert(QString::fromLatin1(e.Word), QString::fromUtf16(e.Syntax));
        return t;
    }();
    return table.value(Word.toUpper());
}

// The value a byte read stores when the index lies outside the text.
constexpr int ByteIndexOutside = INT_MAX;
// Character codes above this are no bytes.
constexpr int ByteMax = 255;
// Ranges of SPLIT and SPLIT_S.
constexpr int WordMin = 0;
constexpr int WordMax = 65535;
constexpr int SignedWordMin = -32768;
constexpr int SignedWordMax = 32767;
// SPLIT and SPLIT_S write into these two fixed variables, and delete both when the value is out of
// range.
const QString SplitLoVar = QStringLiteral("_Split_LO");
const QString SplitHiVar = QStringLiteral("_Split_HI");
// DEL_PROC_VAR deletes the variables whose names start with this (case-sensitive).
const QString ProcVarPrefix = QStringLiteral("_x");
// FILENAME's name when the file-name variable holds none.
const QString DefaultFileName = QStringLiteral("NewX");
// Characters of the leading number CPFIRSTNUMBERF takes.
const QString FirstNumberChars = QStringLiteral("+-.0123456789E");

// Base of the words of this file: the syntax comes from the table above.
class TStdDataCommand : public TScrCommand {
public:
    using TScrCommand::TScrCommand;
    // Looks the syntax up by CmdStr, the word as registered, so one class can serve several words,
    // each with its own row.
    void GetParamSyntax(QString &Rslt) override { Rslt = SyntaxOf(CmdStr()); }
};

// Words whose syntax check reads one name, or a name and then the text.
class TNameWord : public TStdDataCommand {
public:
    using TStdDataCommand::TStdDataCommand;
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetVarName(Ctx); }
};

class TNameAndTextWord : public TStdDataCommand {
public:
    using TStdDataCommand::TStdDataCommand;
    // Reads the name first and then the text, the same order the Execute methods of the subclasses
    // use.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
    }
};

// One token as GetVariableName reads it, without asking for the variable (syntax checks).
void SkipToken(TScrExecuterDataRec &Ctx) { Ctx.E->OpParser().NextToken(ScrWordMaxLen); }

// The characters Start (1-based) .. Start + Length - 1 of S. A start below 1 counts as 1; a
// length of 0 or less, or a start past the end, gives an empty text.
QString CopyPart(const QString &S, int Start, int Length)
{
    // Examples with "abcdef": start 0 and length 3 give "abc"; start 5 and length 10 give "ef",
    // because mid stops at the end; start 7 gives an empty text.
    const qsizetype first = std::max(Start, 1);
    if (Length <= 0 || first > S.size())
        return QString();
    return S.mid(first - 1, Length);
}

// S without the extension of its last path element.
QString WithoutExtension(const QString &S)
{
    // The last separator of either kind starts the last path element, and a dot before it belongs
    // to a directory. Example: "C:\a.b\c" stays whole, while "c.txt" gives "c".
    const qsizetype sep = std::max(S.lastIndexOf(QLatin1Char('\\')), S.lastIndexOf(QLatin1Char('/')));
    const qsizetype dot = S.lastIndexOf(QLatin1Char('.'));
    return dot > sep ? S.left(dot) : S;
}

// ---------------------------------------------------------------------------------------------
// File variables

// Words that read one file variable and hand its editor to the host.
class TFileVarCommand : public TStdDataCommand {
public:
    using TStdDataCommand::TStdDataCommand;
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetVarName(Ctx); }
    // get_Editor resolves the file variable to its editor. When it yields none, Act is not called.
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        if (TScrEditor *editor = get_Editor(name, Ctx))
            Act(Ctx.E->Host(), editor);
    }

protected:
    virtual void Act(TScriptHost &Host, TScrEditor *Editor) = 0;
};

class TSCRcmd__Cl : public TFileVarCommand {
public:
    explicit TSCRcmd__Cl(const QString &R) : TFileVarCommand(R, "TSCRcmd__Cl") {}

protected:
    void Act(TScriptHost &Host, TScrEditor *Editor) override { Host.EditorClear(Editor); }
};

class TSCRcmd__I : public TFileVarCommand {
public:
    explicit TSCRcmd__I(const QString &R) : TFileVarCommand(R, "TSCRcmd__I") {}

protected:
    void Act(TScriptHost &Host, TScrEditor *Editor) override { Host.EditorSetInsertMode(Editor, true); }
};

class TSCRcmd__O : public TFileVarCommand {
public:
    explicit TSCRcmd__O(const QString &R) : TFileVarCommand(R, "TSCRcmd__O") {}

protected:
    void Act(TScriptHost &Host, TScrEditor *Editor) override { Host.EditorSetInsertMode(Editor, false); }
};

class TSCRcmd__Save : public TFileVarCommand {
public:
    explicit TSCRcmd__Save(const QString &R) : TFileVarCommand(R, "TSCRcmd__Save") {}

protected:
    void Act(TScriptHost &Host, TScrEditor *Editor) override { Host.EditorSave(Editor); }
};

class TSCRcmd__Sh : public TFileVarCommand {
public:
    explicit TSCRcmd__Sh(const QString &R) : TFileVarCommand(R, "TSCRcmd__Sh") {}

protected:
    void Act(TScriptHost &Host, TScrEditor *Editor) override { Host.EditorShow(Editor); }
};

// _CLOSE: only the closed variable goes (deleted) and only its entry is emptied; the other
// file variables keep whatever the script has given them since.
class TSCRcmd__Close : public TNameWord {
public:
    explicit TSCRcmd__Close(const QString &R) : TNameWord(R, "TSCRcmd__Close") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        const QString name = GetVarName(Ctx);
        TScrEditor *editor = get_Editor(name, Ctx);
        if (!editor)
            return;
        // The file variable holds its index in the executer's editor list, as _OPEN stores it; the
        // value is truncated to an int.
        const int index = int(std::trunc(Ctx.EP->GetVar(name)));
        if (editor == Ctx.Editor) {
            // The lines of the running script: not closed here.
            E.EditorList()[index].second = nullptr;
            Ctx.EP->DelVar(name);
            // The entry and the variable are already cleared when this error is set.
            E.SetError(ERROR_FILE_NOT_CLOSED);
            return;
        }
        E.Host().EditorClose(editor);
        E.EditorList()[index].second = nullptr;
        Ctx.EP->DelVar(name);
    }
};

// _OPEN / _NEW (without loading). A name that already has an entry gets its earlier editor
// closed first, and keeps its entry.
class TSCRcmd__Open : public TNameAndTextWord {
public:
    explicit TSCRcmd__Open(const QString &R) : TNameAndTextWord(R, "TSCRcmd__Open") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        const QString fileName = E.Registers.S2;
        // _NEW opens without loading the file; the other name registered to this class, _OPEN,
        // loads it.
        const bool loadFile = CmdStr().compare(QLatin1String("_NEW"), Qt::CaseInsensitive) != 0;
        auto &list = E.EditorList();
        qsizetype index = -1;
        // Names match without regard to case. A name that is opened again reuses its entry, so its
        // variable keeps the same index.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].first.compare(name, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        if (index >= 0 && list[index].second) {
            TScrEditor *earlier = list[index].second;
            list[index].second = nullptr;
            // The editor of the running script is only unlinked here, never closed.
            if (earlier != Ctx.Editor)
                E.Host().EditorClose(earlier);
        }
        // EditorOpen may return null; the entry and the variable are set all the same, and the
        // entry then holds null.
        TScrEditor *editor = E.Host().EditorOpen(fileName, loadFile);
        if (index < 0) {
            list.append({name, editor});
            index = list.size() - 1;
        } else {
            list[index].second = editor;
        }
        if (editor)
            E.Host().EditorSetLineToRead(editor, -1);
        // The variable holds the index into the editor list; _CLOSE reads it back.
        Ctx.EP->SetVar(name, index);
    }
};

// _RD and _RDSTR: the next line of a file variable into an existing variable.
class TReadLineCommand : public TStdDataCommand {
public:
    TReadLineCommand(const QString &R, const char *ClassName, bool AsText)
            : TStdDataCommand(R, ClassName), FAsText(AsText)
    {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        SkipToken(Ctx);
        SkipToken(Ctx);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        // The error state is reset first, so a run without any error ends with BOX_CMD_OK.
        E.SetError(BOX_CMD_OK);
        QString fileVar, target;
        GetVariableName(Ctx, fileVar);
        GetVariableName(Ctx, target);
        TScrEditor *editor = get_Editor(fileVar, Ctx);
        if (!editor)
            return;
        QString line;
        // A failed read sets ERROR_FILE_READ and leaves the target variable unchanged.
        if (!E.Host().EditorRead(editor, line)) {
            E.SetErrorZ(ERROR_FILE_READ);
            return;
        }
        // Line comments are removed before the line is stored, in both the text and the number
        // mode.
        RemoveLineComments(line, false);
        if (FAsText) {
            Ctx.EP->SetStringVar(target, line);
            return;
        }
        bool failed = false;
        // The number is read from the trimmed line. A line that is no number stores 0 and sets
        // ERROR_INVALID_NUMBER.
        const long double v = StrToFloatDefEx(TrimStr(line), 0, failed, false);
        Ctx.EP->SetVar(target, failed ? 0 : v);
        if (failed)
            E.SetErrorZ(ERROR_INVALID_NUMBER);
    }

private:
    bool FAsText;
};

class TSCRcmd__Rd : public TReadLineCommand {
public:
    explicit TSCRcmd__Rd(const QString &R) : TReadLineCommand(R, "TSCRcmd__Rd", false) {}
};

class TSCRcmd__RdStr : public TReadLineCommand {
public:
    explicit TSCRcmd__RdStr(const QString &R) : TReadLineCommand(R, "TSCRcmd__RdStr", true) {}
};

// _JMP / _GOTO: the label is a plain name (one token), not a variable.
class TSCRcmd__Jmp : public TStdDataCommand {
public:
    explicit TSCRcmd__Jmp(const QString &R) : TStdDataCommand(R, "TSCRcmd__Jmp") {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        SkipToken(Ctx);
        SkipToken(Ctx);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        QString fileVar;
        GetVariableName(Ctx, fileVar);
        // The label is read before the editor lookup, so both tokens are consumed even when the
        // file variable has no editor.
        const QString label = TrimStr(E.OpParser().NextToken(ScrWordMaxLen));
        // A missing label throws an exception instead of setting an error code.
        if (label.isEmpty())
            throw Exception(QStringLiteral("LABEL fehlt."));
        TScrEditor *editor = get_Editor(fileVar, Ctx);
        if (!editor)
            return;
        const std::optional<QStringList> lines = E.Host().EditorStrings(editor);
        if (!lines) {
            // An empty optional from EditorStrings sets ERROR_FILE_NOT_FOUND rather than throwing.
            E.SetError(ERROR_FILE_NOT_FOUND);
            return;
        }
        QString wanted;
        // When IsLabel rejects the token, the token itself is taken as the label name.
        if (!IsLabel(label, wanted))
            wanted = label;
        wanted = wanted.toUpper();
        // Searches from the first line, and the first matching label wins. EditorSetLineToRead
        // receives the 0-based index of that line plus one.
        for (qsizetype i = 0; i < lines->size(); ++i) {
            QString name;
            if (IsLabel(lines->at(i), name) && name.size() == wanted.size() &&
                name.compare(wanted, Qt::CaseInsensitive) == 0) {
                E.Host().EditorSetLineToRead(editor, int(i) + 1);
                return;
            }
        }
        // An unknown label throws, showing the upper-cased name.
        throw Exception(QStringLiteral("LABEL \"%1\" nicht gefunden").arg(wanted));
    }
};

class TSCRcmd__Wr : public TNameAndTextWord {
public:
    explicit TSCRcmd__Wr(const QString &R) : TNameAndTextWord(R, "TSCRcmd__Wr") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        // The text is read before the editor lookup, so it is consumed even when the file variable
        // has no editor.
        const QString text = E.Registers.S2;
        if (TScrEditor *editor = get_Editor(name, Ctx))
            E.Host().EditorWrite(editor, text);
    }
};

class TSCRcmd__GotoXY : public TStdDataCommand {
public:
    explicit TSCRcmd__GotoXY(const QString &R) : TStdDataCommand(R, "TSCRcmd__GotoXY") {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        GetIntParam(Ctx, numNead, 0);
        GetIntParam(Ctx, numNead, 0);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        const int line = GetIntParam(Ctx, numNead, 0);
        const int offset = GetIntParam(Ctx, numNead, 0);
        if (TScrEditor *editor = get_Editor(name, Ctx))
            Ctx.E->Host().EditorGotoXY(editor, offset, line);
    }
};

class TSCRcmd_Editor : public TStdDataCommand {
public:
    explicit TSCRcmd_Editor(const QString &R) : TStdDataCommand(R, "TSCRcmd_Editor") {}
    void Execute(TScrExecuterDataRec &Ctx) override { Ctx.E->Host().Show_Editor(); }
};

// ---------------------------------------------------------------------------------------------
// Texts and numbers

class TSCRcmd_GetCsvTokenFromStr : public TStdDataCommand {
public:
    explicit TSCRcmd_GetCsvTokenFromStr(const QString &R) : TStdDataCommand(R, "TSCRcmd_GetCsvTokenFromStr")
    {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        GetIntParam(Ctx, numNead, 0);
        DoGetVarstring(Ctx, false);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        const int number = GetIntParam(Ctx, numNead, 0);
        DoGetVarstring(Ctx, false);
        bool found = false;
        const QString token = CsvTokenFromText(E.Registers.S2, number, found);
        // The target gets the returned text even when the token is not found; ERROR_CP_string then
        // marks the miss.
        Ctx.EP->SetStringVar(name, token);
        if (!found)
            E.SetError(ERROR_CP_string);
    }
};

class TSCRcmd_ByteFromStr : public TStdDataCommand {
public:
    explicit TSCRcmd_ByteFromStr(const QString &R) : TStdDataCommand(R, "TSCRcmd_ByteFromStr") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, true);
        const QString text = E.Registers.S2;
        // The index is 1-based. Example with "AB": index 2 stores 66; index 3 stores
        // ByteIndexOutside and sets ERROR_END_OF_string.
        const int index = GetIntParam(Ctx, numNead, 0);
        if (index < 1 || index > text.size()) {
            Ctx.EP->SetVar(name, ByteIndexOutside);
            E.SetError(ERROR_END_OF_string);
            return;
        }
        const int code = text.at(index - 1).unicode();
        Ctx.EP->SetVar(name, code);
        // A code above 255 is still stored, but the error is set.
        if (code > ByteMax)
            E.SetError(ERROR_INVALID_NUMBER);
    }
};

// COPY (source up to ';', length 0 empty) and CP (source one part, length 0 to the end).
class TCopyCommand : public TStdDataCommand {
public:
    TCopyCommand(const QString &R, const char *ClassName, bool Cp) : TStdDataCommand(R, ClassName), FCp(Cp) {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        QString src;
        int start = 0, length = 0;
        ReadParams(Ctx, src, start, length);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        QString src;
        int start = 0, length = 0;
        E.Registers.Err = true;
        const QString name = ReadParams(Ctx, src, start, length);
        E.Registers.Err = true;
        // Only CP turns a length of 0 into INT_MAX, so the copy runs to the end. Example: "abcdef"
        // from 3 with length 0 gives "cdef". For COPY a length of 0 gives an empty text through
        // CopyPart.
        if (FCp && length == 0)
            length = INT_MAX;
        E.AssignCpVar(true, name, CopyPart(src, start, length));
        E.Registers.Err = false;
    }

private:
    // Shared by the check and the run, so both read the name, source, start and length in the same
    // order.
    QString ReadParams(TScrExecuterDataRec &Ctx, QString &Src, int &Start, int &Length)
    {
        const QString name = GetVarName(Ctx);
        if (FCp)
            GetVarstring(Ctx);
        else
            DoGetVarstring(Ctx, true);
        Src = Ctx.E->Registers.S2;
        Start = GetIntParam(Ctx, numNead, 0);
        Length = GetIntParam(Ctx, numNead, 0);
        return name;
    }
    bool FCp;
};

class TSCRcmd_Copy : public TCopyCommand {
public:
    explicit TSCRcmd_Copy(const QString &R) : TCopyCommand(R, "TSCRcmd_Copy", false) {}
};

class TSCRcmd_Cp : public TCopyCommand {
public:
    explicit TSCRcmd_Cp(const QString &R) : TCopyCommand(R, "TSCRcmd_Cp", true) {}
};

class TSCRcmd_CpFirstNumberF : public TNameAndTextWord {
public:
    explicit TSCRcmd_CpFirstNumberF(const QString &R) : TNameAndTextWord(R, "TSCRcmd_CpFirstNumberF") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        const QString &text = E.Registers.S2;
        qsizetype n = 0;
        // Takes the longest prefix made only of signs, digits, points and E. Example: "12.5E-3kg"
        // gives "12.5E-3". The prefix stops at the first other character, so "x12" yields an empty
        // prefix.
        while (n < text.size() && FirstNumberChars.contains(text[n]))
            ++n;
        bool failed = false;
        const long double v = StrToFloatDefEx(text.left(n), 0, failed, false);
        Ctx.EP->SetVar(name, failed ? 0 : v);
        // On failure the variable gets 0 and the error is set.
        if (failed)
            E.SetError(ERROR_INVALID_NUMBER);
    }
};

class TSCRcmd_DD_Add : public TStdDataCommand {
public:
    explicit TSCRcmd_DD_Add(const QString &R) : TStdDataCommand(R, "TSCRcmd_DD_Add") {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetIntParam(Ctx, numNead, 0);
        DoGetVarstring(Ctx, false);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const int value = GetIntParam(Ctx, numNead, 0);
        DoGetVarstring(Ctx, false);
        // Each call appends a text with its value to the executer's DD_List. Entries accumulate
        // until DD_CLR clears the list.
        Ctx.E->DD_List.append({Ctx.E->Registers.S2, value});
    }
};

class TSCRcmd_DD_Clr : public TStdDataCommand {
public:
    explicit TSCRcmd_DD_Clr(const QString &R) : TStdDataCommand(R, "TSCRcmd_DD_Clr") {}
    void Execute(TScrExecuterDataRec &Ctx) override { Ctx.E->DD_List.clear(); }
};

class TSCRcmd_DD_Var : public TStdDataCommand {
public:
    explicit TSCRcmd_DD_Var(const QString &R) : TStdDataCommand(R, "TSCRcmd_DD_Var") {}
    void Execute(TScrExecuterDataRec &) override {}
};

class TSCRcmd_Del_Proc_Var : public TStdDataCommand {
public:
    explicit TSCRcmd_Del_Proc_Var(const QString &R) : TStdDataCommand(R, "TSCRcmd_Del_Proc_Var") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TNameList &vars = Ctx.EP->VarList();
        // Walks from the end, so deleting an entry does not shift the indexes still to be visited.
        for (int i = vars.Count() - 1; i >= 0; --i)
            if (vars.Names(i).startsWith(ProcVarPrefix))
                vars.Delete(i);
    }
};

class TSCRcmd_Del_Var : public TStdDataCommand {
public:
    explicit TSCRcmd_Del_Var(const QString &R) : TStdDataCommand(R, "TSCRcmd_Del_Var") {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        // Reads names until GetVarName returns an empty one; the reading is the whole check.
        while (!GetVarName(Ctx).isEmpty()) {
        }
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // Deletes each listed name in order; the list ends at the first empty name.
        for (QString name = GetVarName(Ctx); !name.isEmpty(); name = GetVarName(Ctx))
            Ctx.EP->DelVar(name);
    }
};

// FILENAME: the file name in a text variable gets another extension.
class TSCRcmd_FileName : public TNameAndTextWord {
public:
    explicit TSCRcmd_FileName(const QString &R) : TNameAndTextWord(R, "TSCRcmd_FileName") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        QString ext = TrimStr(E.Registers.S2);
        // Example: a variable holding "data.csv" with extension "txt" becomes "data.txt". An empty
        // variable, or one holding only ".cfg", becomes "NewX.txt".
        QString base = WithoutExtension(TrimStr(Ctx.EP->GetStringVar(name)));
        if (base.isEmpty())
            base = DefaultFileName;
        // An empty extension too: the name keeps its '.'.
        if (!ext.startsWith(QLatin1Char('.')))
            ext.prepend(QLatin1Char('.'));
        Ctx.EP->SetStringVar(name, base + ext);
    }
};

class TSCRcmd_Let : public TStdDataCommand {
public:
    explicit TSCRcmd_Let(const QString &R) : TStdDataCommand(R, "TSCRcmd_Let") {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        GetFloatParam(Ctx, numNoNead, 0);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        const long double v = GetFloatParam(Ctx, numNoNead, 0);
        Ctx.EP->SetVar(name, v);
    }
};

class TSCRcmd_LetStr : public TNameAndTextWord {
public:
    explicit TSCRcmd_LetStr(const QString &R) : TNameAndTextWord(R, "TSCRcmd_LetStr") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        // CONCAT and LETSTR share this class, so both assign the text that DoGetVarstring leaves
        // in Registers.S2.
        Ctx.EP->SetStringVar(name, Ctx.E->Registers.S2);
    }
};

// Words that replace a text variable's text by a function of it.
using TTextFunction = QString (*)(const QString &);

class TTextVarCommand : public TStdDataCommand {
public:
    TTextVarCommand(const QString &R, const char *ClassName, TTextFunction F, bool CheckReads = true)
            : TStdDataCommand(R, ClassName), FFunction(F), FCheckReads(CheckReads)
    {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        // NUMBER_F is built with CheckReads false, so its syntax check reads nothing.
        if (FCheckReads)
            GetVarName(Ctx);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        // Reads the variable's current text, passes it through FFunction and writes the result
        // back under the same name.
        Ctx.EP->SetStringVar(name, FFunction(Ctx.EP->GetStringVar(name)));
    }

private:
    TTextFunction FFunction;
    bool FCheckReads;
};

QString UpperCase(const QString &S) { return S.toUpper(); }

class TSCRcmd_Number_I : public TTextVarCommand {
public:
    explicit TSCRcmd_Number_I(const QString &R) : TTextVarCommand(R, "TSCRcmd_Number_I", NumFilterPM) {}
};

class TSCRcmd_Number_F : public TTextVarCommand {
public:
    explicit TSCRcmd_Number_F(const QString &R) : TTextVarCommand(R, "TSCRcmd_Number_F", NumFilterPMF, false)
    {}
};

class TSCRcmd_Opt : public TTextVarCommand {
public:
    explicit TSCRcmd_Opt(const QString &R) : TTextVarCommand(R, "TSCRcmd_Opt", OptimizeStr) {}
};

class TSCRcmd_Trim : public TTextVarCommand {
public:
    explicit TSCRcmd_Trim(const QString &R) : TTextVarCommand(R, "TSCRcmd_Trim", TrimStr) {}
};

class TSCRcmd_UpCase : public TTextVarCommand {
public:
    explicit TSCRcmd_UpCase(const QString &R) : TTextVarCommand(R, "TSCRcmd_UpCase", UpperCase) {}
};

class TSCRcmd_Round : public TStdDataCommand {
public:
    explicit TSCRcmd_Round(const QString &R) : TStdDataCommand(R, "TSCRcmd_Round") {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { SkipToken(Ctx); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        QString name;
        GetVariableName(Ctx, name);
        if (Ctx.EP->GetVariableType(name) == 0)
            return; // I-: the missing variable is not created
        // nearbyint uses the current rounding mode, which rounds to nearest with halves to even by
        // default: 2.5 gives 2 and 3.5 gives 4.
        Ctx.EP->SetVar(name, std::nearbyint(Ctx.EP->GetVar(name)));
    }
};

class TSCRcmd_Trunc : public TNameWord {
public:
    explicit TSCRcmd_Trunc(const QString &R) : TNameWord(R, "TSCRcmd_Trunc") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        // Truncates toward zero: -2.7 gives -2.
        Ctx.EP->SetVar(name, std::trunc(Ctx.EP->GetVar(name)));
    }
};

// SPLIT (unsigned) and SPLIT_S (signed): the low and high byte of a 16-bit word.
class TSplitCommand : public TStdDataCommand {
public:
    TSplitCommand(const QString &R, const char *ClassName, int Min, int Max)
            : TStdDataCommand(R, ClassName), FMin(Min), FMax(Max)
    {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetIntParam(Ctx, numNead, 0); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const int value = GetIntParam(Ctx, numNead, 0);
        // When the value is out of range, both result variables are deleted, so values from an
        // earlier SPLIT do not survive.
        if (value < FMin || value > FMax) {
            E.SetError(ERROR_INVALID_NUMBER);
            Ctx.EP->DelVar(SplitLoVar);
            Ctx.EP->DelVar(SplitHiVar);
            return;
        }
        // Signed values wrap into 16 bits first: -1 becomes 0xFFFF, so LO and HI are both 255.
        // Example for SPLIT: 4660 (0x1234) gives LO 52 (0x34) and HI 18 (0x12).
        const quint16 word = quint16(value);
        Ctx.EP->SetVar(SplitLoVar, word & 0xFF);
        Ctx.EP->SetVar(SplitHiVar, word >> 8);
    }

private:
    int FMin, FMax;
};

class TSCRcmd_Split : public TSplitCommand {
public:
    explicit TSCRcmd_Split(const QString &R) : TSplitCommand(R, "TSCRcmd_Split", WordMin, WordMax) {}
};

class TSCRcmd_Split_S : public TSplitCommand {
public:
    explicit TSCRcmd_Split_S(const QString &R)
            : TSplitCommand(R, "TSCRcmd_Split_S", SignedWordMin, SignedWordMax)
    {}
};

// ---------------------------------------------------------------------------------------------
// Dates and times (script/script_clock.h)

class TNowCommand : public TStdDataCommand {
public:
    TNowCommand(const QString &R, const char *ClassName, const QString &Format, bool SkipEmptyName = false)
            : TStdDataCommand(R, ClassName), FFormat(Format), FSkipEmptyName(SkipEmptyName)
    {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetVarName(Ctx); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        // Only DATETIME skips an empty name; the other words pass it on to SetStringVar.
        if (FSkipEmptyName && name.isEmpty())
            return;
        // Formats ScriptNow with the word's fixed format and stores the text in the named
        // variable.
        Ctx.EP->SetStringVar(name, ScriptNow().toString(FFormat));
    }

private:
    QString FFormat;
    bool FSkipEmptyName;
};

class TSCRcmd_Date : public TNowCommand {
public:
    explicit TSCRcmd_Date(const QString &R) : TNowCommand(R, "TSCRcmd_Date", ScriptDateFormat) {}
};

class TSCRcmd_DateYYMM : public TNowCommand {
public:
    explicit TSCRcmd_DateYYMM(const QString &R) : TNowCommand(R, "TSCRcmd_DateYYMM", ScriptYYMMFormat) {}
};

class TSCRcmd_DateTime : public TNowCommand {
public:
    explicit TSCRcmd_DateTime(const QString &R)
            : TNowCommand(R, "TSCRcmd_DateTime", ScriptDateTimeFormat, true)
    {}
};

class TSCRcmd_Month2 : public TNowCommand {
public:
    explicit TSCRcmd_Month2(const QString &R) : TNowCommand(R, "TSCRcmd_Month2", ScriptMonth2Format) {}
};

class TSCRcmd_Time : public TNowCommand {
public:
    explicit TSCRcmd_Time(const QString &R) : TNowCommand(R, "TSCRcmd_Time", ScriptTimeFormat) {}
};

class TSCRcmd_Year : public TNowCommand {
public:
    explicit TSCRcmd_Year(const QString &R) : TNowCommand(R, "TSCRcmd_Year", ScriptYearFormat) {}
};

class TSCRcmd_Year2 : public TNowCommand {
public:
    explicit TSCRcmd_Year2(const QString &R) : TNowCommand(R, "TSCRcmd_Year2", ScriptYear2Format) {}
};

} // namespace

void RegisterStdDataCommands()
{
    // Each call maps a script word to its class. Words that share a class tell themselves apart by
    // CmdStr, as _NEW does, or only by their syntax row.
    RegisterScrCommand<TSCRcmd__Cl>(QStringLiteral("_CL"));
    RegisterScrCommand<TSCRcmd__Close>(QStringLiteral("_CLOSE"));
    RegisterScrCommand<TSCRcmd_GetCsvTokenFromStr>(QStringLiteral("GETCSVTOKENFROMSTR"));
    RegisterScrCommand<TSCRcmd__Jmp>(QStringLiteral("_JMP"));
    RegisterScrCommand<TSCRcmd__Jmp>(QStringLiteral("_GOTO"));
    RegisterScrCommand<TSCRcmd__I>(QStringLiteral("_I"));
    RegisterScrCommand<TSCRcmd__O>(QStringLiteral("_O"));
    RegisterScrCommand<TSCRcmd__Open>(QStringLiteral("_NEW"));
    RegisterScrCommand<TSCRcmd__Open>(QStringLiteral("_OPEN"));
    RegisterScrCommand<TSCRcmd__Rd>(QStringLiteral("_RD"));
    RegisterScrCommand<TSCRcmd__RdStr>(QStringLiteral("_RDSTR"));
    RegisterScrCommand<TSCRcmd__Save>(QStringLiteral("_SAVE"));
    RegisterScrCommand<TSCRcmd__Sh>(QStringLiteral("_SH"));
    RegisterScrCommand<TSCRcmd__Wr>(QStringLiteral("_WR"));
    RegisterScrCommand<TSCRcmd__GotoXY>(QStringLiteral("_GOTO_XY"));
    RegisterScrCommand<TSCRcmd__GotoXY>(QStringLiteral("_XY"));
    RegisterScrCommand<TSCRcmd_ByteFromStr>(QStringLiteral("BYTEFROMSTR"));
    RegisterScrCommand<TSCRcmd_ByteFromStr>(QStringLiteral("BYTEFROMSTRA"));
    RegisterScrCommand<TSCRcmd_Copy>(QStringLiteral("COPY"));
    RegisterScrCommand<TSCRcmd_Cp>(QStringLiteral("CP"));
    RegisterScrCommand<TSCRcmd_CpFirstNumberF>(QStringLiteral("CPFIRSTNUMBERF"));
    RegisterScrCommand<TSCRcmd_Date>(QStringLiteral("DATE"));
    RegisterScrCommand<TSCRcmd_DateYYMM>(QStringLiteral("DATEYYMM"));
    RegisterScrCommand<TSCRcmd_DateTime>(QStringLiteral("DATETIME"));
    RegisterScrCommand<TSCRcmd_DD_Add>(QStringLiteral("DD_ADD"));
    RegisterScrCommand<TSCRcmd_DD_Clr>(QStringLiteral("DD_CLR"));
    RegisterScrCommand<TSCRcmd_DD_Var>(QStringLiteral("DD_VAR"));
    RegisterScrCommand<TSCRcmd_Del_Proc_Var>(QStringLiteral("DEL_PROC_VAR"));
    RegisterScrCommand<TSCRcmd_Del_Var>(QStringLiteral("DEL_VAR"));
    RegisterScrCommand<TSCRcmd_Editor>(QStringLiteral("EDITOR"));
    RegisterScrCommand<TSCRcmd_FileName>(QStringLiteral("FILENAME"));
    RegisterScrCommand<TSCRcmd_Let>(QStringLiteral("LET"));
    RegisterScrCommand<TSCRcmd_LetStr>(QStringLiteral("CONCAT"));
    RegisterScrCommand<TSCRcmd_LetStr>(QStringLiteral("LETSTR"));
    RegisterScrCommand<TSCRcmd_Month2>(QStringLiteral("MONTH2"));
    RegisterScrCommand<TSCRcmd_Number_I>(QStringLiteral("NUMBER_I"));
    RegisterScrCommand<TSCRcmd_Number_F>(QStringLiteral("NUMBER_F"));
    RegisterScrCommand<TSCRcmd_Opt>(QStringLiteral("OPT"));
    RegisterScrCommand<TSCRcmd_Round>(QStringLiteral("ROUND"));
    RegisterScrCommand<TSCRcmd_Split>(QStringLiteral("SPLIT"));
    RegisterScrCommand<TSCRcmd_Split_S>(QStringLiteral("SPLIT_S"));
    RegisterScrCommand<TSCRcmd_Time>(QStringLiteral("TIME"));
    RegisterScrCommand<TSCRcmd_Trim>(QStringLiteral("TRIM"));
    RegisterScrCommand<TSCRcmd_Trunc>(QStringLiteral("TRUNC"));
    RegisterScrCommand<TSCRcmd_UpCase>(QStringLiteral("UPCASE"));
    RegisterScrCommand<TSCRcmd_Year>(QStringLiteral("YEAR"));
    RegisterScrCommand<TSCRcmd_Year2>(QStringLiteral("YEAR2"));
}

} // namespace kiv
