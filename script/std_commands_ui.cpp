// Words of the standard set that ask the user or the system: boxes, dialogs, the display
// window, pauses, the clipboard, the application window, programs and other script files.
// Every window and program start goes through the executer's script UI (Host().Ui()).
#include "script/std_commands.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/num_and_strings.h"
#include "services/op_abort.h"
#include "services/shell_exec.h"
#include "services/string_utils.h"
#include "services/text_markup.h"

#include <QDir>
#include <QFileInfo>

namespace kiv {

namespace {

// Flags of the boxes (services/message_box.h).
constexpr std::uint32_t MessageBoxYesNoCancelFlags = 0x10002200;
constexpr std::uint32_t PauseBoxFlags = 0x10040000; // Continue and Cancel
// Boxes of a program start: no name (Information, OK); the start failed (Error, Yes and No, the
// second button focused); the folder could not be shown either (Error, OK).
constexpr std::uint32_t NoFileNameBoxFlags = 0x102;
constexpr std::uint32_t StartFailedBoxFlags = 0x2201;
constexpr int StartFailedBoxFocus = 1;
constexpr std::uint32_t FolderFailedBoxFlags = 0x101;
// History of the number input box: none.
constexpr int InputNHistoryID = 0;
// Decimals of the seconds in the pause's debug line.
constexpr int DelaySecondsDecimals = 3;

const QString AskDefaultText = QStringLiteral("^C|Abbruch ?/n/n^C|Ok = Weiterfahren.");
const QString PauseDefaultText = QStringLiteral("^C|BenützeRdefinierte Pause");
const QString UnknownVariableText = QStringLiteral("Unknown Variable");

TScriptUi &Ui(TScrExecuterDataRec &Ctx) { return Ctx.E->Host().Ui(); }

// The text of ASK and PAUSE: the raw rest of the line reduced to one line and decoded, or the
// default when nothing is left.
QString LineText(TScrExecuterDataRec &Ctx, const QString &Default)
{
    // The empty test comes after both steps, so a line that only becomes empty once optimized and
    // decoded still gets the default.
    const QString text = DecompileStr_ForSCR(OptimizeStr(Ctx.E->OpParser().GetText()));
    return text.isEmpty() ? Default : text;
}

// The prompt of the input boxes: the text read, or the variable's name.
QString InputPrompt(const QString &Text, const QString &Name)
{
    // For a variable named x with no text given, the prompt becomes ^C|Eingabe: "x" (the name in
    // double quotes after the fixed prefix).
    return Text.isEmpty() ? QStringLiteral("^C|Eingabe: \"") + Name + QLatin1Char('"') : Text;
}

// Starts a program or document as the desktop's shell start with its errors shown: a blank name
// shows "Keine Dateiname definiert"; a start that fails (other than of a web address) gives the
// reason and offers the file's folder, whose failure is shown too. The run goes on in every case
// and _LAST_ERROR stays as it was.
void StartProgram(TScrExecuterDataRec &Ctx, const QString &Command, const QString &Params, const QString &Dir)
{
    // Every box and start here goes through the same script UI, so none of these steps touch
    // windows directly.
    TScriptUi &ui = Ui(Ctx);
    if (StringIsEmpty(Command)) {
        ui.MessageBox(QStringLiteral("Keine Dateiname definiert"), NoFileNameBoxFlags, 0);
        return;
    }
    // The shell's return value is only judged by CheckForShellError, which gives true for a start
    // that worked and otherwise fills reason.
    const int result = ui.ShellExecute(Command, Params, Dir);
    QString reason;
    // A failed start of a web address ends here without a box, as does any start that worked.
    if (CheckForShellError(result, reason) || IsWebAddress(Command))
        return;
    const QString question =
        QStringLiteral(
            "Datei '%1' wurde nicht ausgeführt.^N|Grund: %2^N|^N|^C|Verzeichnis im Explorer öffnen ?")
            .arg(Command, reason);
    // Only Yes goes on to open the folder; No, or any other answer, leaves quietly.
    if (ui.MessageBox(question, StartFailedBoxFlags, StartFailedBoxFocus) != mbrs_Yes)
        return;
    // The name is trimmed before it is turned into a path. A relative name is resolved against Dir
    // when one was given; for example "bin/app" with Dir "/opt/w" opens "/opt/w/bin". With no Dir,
    // QFileInfo resolves it against the process's current directory.
    QFileInfo file(TrimStr(Command));
    if (!file.isAbsolute() && !Dir.isEmpty())
        file = QFileInfo(QDir(Dir), TrimStr(Command));
    const QString folder = file.absolutePath();
    // The same success test is used as for the start, and the reason from the failed start is
    // overwritten by the folder's own reason.
    if (!CheckForShellError(ui.ShowFolder(folder), reason))
        ui.MessageBox(
            QStringLiteral("Verzeichnis '%1' wurde nicht ausgeführt.^N|Grund: %2").arg(folder, reason),
            FolderFailedBoxFlags, 0);
}

// Words whose syntax check reads the text parameters, or a name and then the text.
class TTextWord : public TScrCommand {
public:
    using TScrCommand::TScrCommand;
    // The false argument reads the rest of the line as one text, the same way the Execute of each
    // word built on this class reads it.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { DoGetVarstring(Ctx, false); }
};

// The syntax check reads the variable name and then the text in the same order the INPUT words'
// Execute reads them; swapping the order would check a different layout than the one that runs.
class TNameAndTextUiWord : public TScrCommand {
public:
    using TScrCommand::TScrCommand;
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
    }
};

class TSCRcmd_Ask : public TScrCommand {
public:
    explicit TSCRcmd_Ask(const QString &R) : TScrCommand(R, "TSCRcmd_Ask") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[In:TxtLine:'SimpleText'] //:Alt:");
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString text = LineText(Ctx, AskDefaultText);
        // Any answer other than OK, closing the box included, throws EAbort, so the run ends at
        // once instead of at a later test.
        if (Ui(Ctx).MessageBox(text, MessageBoxOkCancelFlags, 0) != mbrs_Ok)
            throw EAbort();
    }
};

class TSCRcmd_Beep : public TScrCommand {
public:
    explicit TSCRcmd_Beep(const QString &R) : TScrCommand(R, "TSCRcmd_Beep") {}
    void Execute(TScrExecuterDataRec &Ctx) override { Ui(Ctx).Beep(); }
};

class TSCRcmd_Delay : public TScrCommand {
public:
    explicit TSCRcmd_Delay(const QString &R) : TScrCommand(R, "TSCRcmd_Delay") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:Int:'Time_1/1000s']"); }
    // numNead makes the number required; the check reads it the same way Execute does.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetIntParam(Ctx, numNead, 0); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const int ms = GetIntParam(Ctx, numNead, 0);
        // Zero or a negative time gives neither a pause nor a debug line, which also keeps the
        // cast below from turning a negative value into a huge wait.
        if (ms <= 0)
            return;
        // The milliseconds are written as seconds with three decimals, so DELAY 1500 should log a
        // pause of 1.500 s.
        Ctx.E->AddDebugComment(QStringLiteral("Pause ") + IntToText(ms, DelaySecondsDecimals) +
                               QStringLiteral("s."));
        Ui(Ctx).Delay(std::uint32_t(ms));
    }
};

class TSCRcmd_Display : public TTextWord {
public:
    explicit TSCRcmd_Display(const QString &R) : TTextWord(R, "TSCRcmd_Display") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[*In:Str:'DisplayText']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // DoGetVarstring leaves its result in Registers.S2, which is read at once because the next
        // read would overwrite it.
        DoGetVarstring(Ctx, false);
        Ctx.E->Display(Ctx.E->Registers.S2);
    }
};

class TSCRcmd_Exec : public TTextWord {
public:
    explicit TSCRcmd_Exec(const QString &R) : TTextWord(R, "TSCRcmd_Exec") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:TxtLine:'FileName']"); }
    // EXEC and RUN differ only in the flag they hand to _Run.
    void Execute(TScrExecuterDataRec &Ctx) override { _Run(true, Ctx); }
};

class TSCRcmd_Input : public TNameAndTextUiWord {
public:
    explicit TSCRcmd_Input(const QString &R) : TNameAndTextUiWord(R, "TSCRcmd_Input") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Num:'VarName'], [ In:Str:'Text']");
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        // The error is reset first so that a value left from an earlier word does not show
        // through; every exit below sets its own result.
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        const QString prompt = InputPrompt(E.Registers.S2, name);
        // Type 0 means the name is unknown, 1 a text variable; any other type is treated as a
        // number here.
        const int type = Ctx.EP->GetVariableType(name);
        if (type == 0) {
            E.SetError(ERROR_INVALID_VARIABLE, 0, UnknownVariableText);
            return;
        }
        const bool isText = type == 1;
        // A number is shown as its standard text so the user edits the current value.
        QString value = isText ? Ctx.EP->GetStringVar(name) : FloatToStrStd(Ctx.EP->GetVar(name));
        QStringList items;
        // Only the first element of each DD_List entry is offered as a choice.
        for (const auto &item : E.DD_List)
            items.append(item.first);
        // Cancel is an error: the run ends unless I- lets the script look at _LAST_ERROR.
        if (!Ui(Ctx).InputBox(prompt, value, MessageBoxOkCancelFlags, InputHistoryID, items)) {
            // A cancel is reported as ERROR_INVALID_NUMBER, the same code as a bad entry below.
            E.SetError(ERROR_INVALID_NUMBER);
            return;
        }
        if (isText) {
            Ctx.EP->SetStringVar(name, value);
            return;
        }
        // A number variable takes only a number; anything else leaves it as it was.
        bool failed = false;
        // The entry is trimmed before parsing, so " 12 " stores 12, while the error text quotes
        // the entry untrimmed.
        const long double number = StrToFloatDefEx(TrimStr(value), 0, failed, false);
        if (failed) {
            E.SetError(ERROR_INVALID_NUMBER, 0, QStringLiteral("Keine Zahl: \"%1\"").arg(value));
            return;
        }
        Ctx.EP->SetVar(name, number);
    }
};

class TSCRcmd_Input_N : public TNameAndTextUiWord {
public:
    explicit TSCRcmd_Input_N(const QString &R) : TNameAndTextUiWord(R, "TSCRcmd_Input_N") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Num:'InpVarName'], [ In:Str:'Text']");
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        // The error is reset first for the same reason as in INPUT.
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        const QString prompt = InputPrompt(E.Registers.S2, name);
        const int type = Ctx.EP->GetVariableType(name);
        // Only type 2 is accepted; an unknown name and a text variable get different messages
        // under the same code.
        if (type != 2) {
            E.SetError(ERROR_INVALID_VARIABLE, 0,
                       type == 0 ? UnknownVariableText : QStringLiteral("Not a number variable: ") + name);
            return;
        }
        // The variable's current value is the starting value, and InputBoxN writes the edited
        // number back into it only for the SetVar below.
        long double value = Ctx.EP->GetVar(name);
        QList<TIntChoice> items;
        // Each DD_List pair becomes a labelled choice with its number.
        for (const auto &item : E.DD_List)
            items.append(TIntChoice{item.first, item.second});
        // On cancel the variable keeps its old value and _LAST_ERROR gets ERROR_INVALID_NUMBER.
        if (!Ui(Ctx).InputBoxN(prompt, value, MessageBoxOkCancelFlags, InputNHistoryID, items)) {
            E.SetError(ERROR_INVALID_NUMBER);
            return;
        }
        Ctx.EP->SetVar(name, value);
    }
};

class TSCRcmd_MessageBox : public TTextWord {
public:
    explicit TSCRcmd_MessageBox(const QString &R) : TTextWord(R, "TSCRcmd_MessageBox") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ *In:AnyVar:'Text']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        DoGetVarstring(Ctx, false);
        const TMsgBoxResult r = Ui(Ctx).MessageBox(E.Registers.S2, MessageBoxOkCancelFlags, 0);
        // OK gives BOX_CMD_OK and every other answer gives ERROR_BOX_CANCELED; the run itself goes
        // on, so the script must test _LAST_ERROR.
        E.SetError(r == mbrs_Ok ? BOX_CMD_OK : ERROR_BOX_CANCELED);
    }
};

class TSCRcmd_MessageBox_YNC : public TTextWord {
public:
    explicit TSCRcmd_MessageBox_YNC(const QString &R) : TTextWord(R, "TSCRcmd_MessageBox_YNC") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ *In:AnyVar:'Text']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        DoGetVarstring(Ctx, false);
        const TMsgBoxResult r = Ui(Ctx).MessageBox(E.Registers.S2, MessageBoxYesNoCancelFlags, 0);
        // Yes gives BOX_CMD_OK, No gives BOX_CMD_NO, and anything else, closing the box included,
        // gives ERROR_BOX_CANCELED.
        E.SetError(r == mbrs_Yes ? BOX_CMD_OK : r == mbrs_No ? BOX_CMD_NO : ERROR_BOX_CANCELED);
    }
};

class TSCRcmd_Minimize : public TScrCommand {
public:
    explicit TSCRcmd_Minimize(const QString &R) : TScrCommand(R, "TSCRcmd_Minimize") {}
    void Execute(TScrExecuterDataRec &Ctx) override { Ui(Ctx).Minimize(); }
};

// OPENFILEDIALOG and SAVEFILEDIALOG: the target text variable gets the chosen path; a cancel
// is ERROR_BOX_CANCELED.
class TSCRcmd_FileDialog : public TScrCommand {
public:
    // FSave picks both the dialog and how much of the line the text read takes.
    TSCRcmd_FileDialog(const QString &R, const char *ClassName, bool Save)
            : TScrCommand(R, ClassName), FSave(Save)
    {}
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        // This must read exactly as Execute does, so the syntax check sees the same layout.
        DoGetVarstring(Ctx, !FSave);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        // The open dialog reads one text up to ';', the save dialog the rest of the line.
        DoGetVarstring(Ctx, !FSave);
        // The text read is the dialog's starting name; the dialog replaces it in place with the
        // chosen path.
        QString fileName = E.Registers.S2;
        const bool chosen = FSave ? Ui(Ctx).SaveFileDialog(fileName) : Ui(Ctx).OpenFileDialog(fileName);
        if (!chosen) {
            E.SetError(ERROR_BOX_CANCELED);
            return;
        }
        // The variable is written only when a file was chosen; a cancel leaves it unchanged.
        Ctx.EP->SetStringVar(name, fileName);
    }

private:
    bool FSave;
};

class TSCRcmd_OpenFileDialog : public TSCRcmd_FileDialog {
public:
    explicit TSCRcmd_OpenFileDialog(const QString &R) : TSCRcmd_FileDialog(R, "TSCRcmd_OpenFileDialog", false)
    {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral(
            "[ Out:Str:'Variable',] [*In:Str:'FileName',] [*In:Str:'DefExt',] [*In:Str:'Filter']");
    }
};

class TSCRcmd_SaveFileDialog : public TSCRcmd_FileDialog {
public:
    explicit TSCRcmd_SaveFileDialog(const QString &R) : TSCRcmd_FileDialog(R, "TSCRcmd_SaveFileDialog", true)
    {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Str:'Variable',] [ In:Str:'FileName']");
    }
};

class TSCRcmd_Pause : public TScrCommand {
public:
    explicit TSCRcmd_Pause(const QString &R) : TScrCommand(R, "TSCRcmd_Pause") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:TextLine:'Text']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString text = LineText(Ctx, PauseDefaultText);
        // The run stops at the next test of the abort flag.
        if (Ui(Ctx).MessageBox(text, PauseBoxFlags, 0) != mbrs_Ok)
            opAbort_SetAborted();
    }
};

// RAISE and RAISE_MB: the text becomes the failure of the run; RAISE_MB shows it first.
class TSCRcmd_Raise : public TTextWord {
public:
    // The defaults give plain RAISE; RAISE_MB passes its own class name and true through them.
    explicit TSCRcmd_Raise(const QString &R, const char *ClassName = "TSCRcmd_Raise", bool ShowBox = false)
            : TTextWord(R, ClassName), FShowBox(ShowBox)
    {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[In:Str:'MessaGetext']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        DoGetVarstring(Ctx, false);
        const QString text = Ctx.E->Registers.S2;
        if (FShowBox)
            Ui(Ctx).MessageBox(text, RaiseMbFlags, 0);
        // The text read becomes the message of the exception that ends the run.
        throw Exception(text);
    }

private:
    bool FShowBox;
};

class TSCRcmd_Raise_MB : public TSCRcmd_Raise {
public:
    explicit TSCRcmd_Raise_MB(const QString &R) : TSCRcmd_Raise(R, "TSCRcmd_Raise_MB", true) {}
};

class TSCRcmd_Restore : public TScrCommand {
public:
    explicit TSCRcmd_Restore(const QString &R) : TScrCommand(R, "TSCRcmd_Restore") {}
    void Execute(TScrExecuterDataRec &Ctx) override { Ui(Ctx).Restore(); }
};

class TSCRcmd_Run : public TScrCommand {
public:
    explicit TSCRcmd_Run(const QString &R) : TScrCommand(R, "TSCRcmd_Run") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:TxtLine:'FileName']"); }
    void Execute(TScrExecuterDataRec &Ctx) override { _Run(false, Ctx); }
};

class TSCRcmd_Set_Clipboard : public TTextWord {
public:
    explicit TSCRcmd_Set_Clipboard(const QString &R) : TTextWord(R, "TSCRcmd_Set_Clipboard") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:Str:'Text']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        DoGetVarstring(Ctx, false);
        Ui(Ctx).SetClipboardText(Ctx.E->Registers.S2);
    }
};

class TSCRcmd_Set_Display_Palette : public TScrCommand {
public:
    explicit TSCRcmd_Set_Display_Palette(const QString &R) : TScrCommand(R, "TSCRcmd_Set_Display_Palette") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[*In:Int:'Palette'] //Palette = 0..3");
    }
    // numNoNead makes the number optional, with 0 when it is left out.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetIntParam(Ctx, numNoNead, 0); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // The number is handed to the UI as read, without a range test here.
        Ui(Ctx).SetDisplayPalette(GetIntParam(Ctx, numNoNead, 0));
    }
};

class TSCRcmd_Set_Help_File : public TTextWord {
public:
    explicit TSCRcmd_Set_Help_File(const QString &R) : TTextWord(R, "TSCRcmd_Set_Help_File") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:Str:'HelpFileName']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        DoGetVarstring(Ctx, false);
        // The name goes into MsgBoxSettings() rather than into the executer's state.
        MsgBoxSettings().HelpDocument = Ctx.E->Registers.S2;
    }
};

class TSCRcmd_Set_MessageBox_Dsp_Font_Size : public TScrCommand {
public:
    explicit TSCRcmd_Set_MessageBox_Dsp_Font_Size(const QString &R)
            : TScrCommand(R, "TSCRcmd_Set_MessageBox_Dsp_Font_Size")
    {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ *In:Int:'FontSize']"); }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetIntParam(Ctx, numNoNead, 0); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // The size is stored as read, with 0 when no number is given.
        MsgBoxSettings().FontSize = GetIntParam(Ctx, numNoNead, 0);
    }
};

class TSCRcmd_Shell_Exec : public TScrCommand {
public:
    explicit TSCRcmd_Shell_Exec(const QString &R) : TScrCommand(R, "TSCRcmd_Shell_Exec") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[In:Str:'Command';] [*In:Str:'RunParameters';] [*In:Str:'WorkDir']");
    }
    // The first two reads stop at ';' and the last takes the rest of the line, matching Execute.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        DoGetVarstring(Ctx, true);
        DoGetVarstring(Ctx, true);
        DoGetVarstring(Ctx, false);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        // Each text is copied out of S2 before the next read overwrites it; "a.exe;-v;/tmp" gives
        // command a.exe, params -v and dir /tmp.
        DoGetVarstring(Ctx, true);
        const QString command = E.Registers.S2;
        DoGetVarstring(Ctx, true);
        const QString params = E.Registers.S2;
        DoGetVarstring(Ctx, false);
        const QString dir = E.Registers.S2;
        StartProgram(Ctx, command, params, dir);
    }
};

class TSCRcmd_ShellExec : public TScrCommand {
public:
    explicit TSCRcmd_ShellExec(const QString &R) : TScrCommand(R, "TSCRcmd_ShellExec") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[In:TextLine:'Command']// Old"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // The older form takes the whole optimized line as the command, without the decoding
        // LineText applies and with no parameters or folder, so a relative name's folder is
        // resolved from the current directory.
        StartProgram(Ctx, OptimizeStr(Ctx.E->OpParser().GetText()), QString(), QString());
    }
};

} // namespace

// Each call binds a script word to a command class; the quoted text is the word scripts use.
void RegisterStdUiCommands()
{
    RegisterScrCommand<TSCRcmd_Ask>(QStringLiteral("ASK"));
    RegisterScrCommand<TSCRcmd_Beep>(QStringLiteral("BEEP"));
    RegisterScrCommand<TSCRcmd_Delay>(QStringLiteral("DELAY"));
    RegisterScrCommand<TSCRcmd_Display>(QStringLiteral("DISPLAY"));
    RegisterScrCommand<TSCRcmd_Exec>(QStringLiteral("EXEC"));
    RegisterScrCommand<TSCRcmd_Input>(QStringLiteral("INPUT"));
    RegisterScrCommand<TSCRcmd_Input_N>(QStringLiteral("INPUT_N"));
    RegisterScrCommand<TSCRcmd_MessageBox>(QStringLiteral("MESSAGEBOX"));
    RegisterScrCommand<TSCRcmd_MessageBox_YNC>(QStringLiteral("MESSAGEBOX_YNC"));
    RegisterScrCommand<TSCRcmd_Minimize>(QStringLiteral("MINIMIZE"));
    RegisterScrCommand<TSCRcmd_OpenFileDialog>(QStringLiteral("OPENFILEDIALOG"));
    // "?" and PAUSE both map to the same class and so behave alike.
    RegisterScrCommand<TSCRcmd_Pause>(QStringLiteral("?"));
    RegisterScrCommand<TSCRcmd_Pause>(QStringLiteral("PAUSE"));
    RegisterScrCommand<TSCRcmd_Raise>(QStringLiteral("RAISE"));
    RegisterScrCommand<TSCRcmd_Raise_MB>(QStringLiteral("RAISE_MB"));
    RegisterScrCommand<TSCRcmd_Restore>(QStringLiteral("RESTORE"));
    RegisterScrCommand<TSCRcmd_Run>(QStringLiteral("RUN"));
    RegisterScrCommand<TSCRcmd_SaveFileDialog>(QStringLiteral("SAVEFILEDIALOG"));
    RegisterScrCommand<TSCRcmd_Set_Clipboard>(QStringLiteral("SET_CLIPBOARD"));
    RegisterScrCommand<TSCRcmd_Set_Display_Palette>(QStringLiteral("SET_DISPLAY_PALETTE"));
    RegisterScrCommand<TSCRcmd_Set_Help_File>(QStringLiteral("SET_HELP_FILE"));
    RegisterScrCommand<TSCRcmd_Set_MessageBox_Dsp_Font_Size>(QStringLiteral("SET_MESSAGEBOX_DSP_FONT_SIZE"));
    RegisterScrCommand<TSCRcmd_Shell_Exec>(QStringLiteral("SHELL_EXEC"));
    RegisterScrCommand<TSCRcmd_ShellExec>(QStringLiteral("SHELLEXEC"));
}

} // namespace kiv
