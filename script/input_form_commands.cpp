// The input-form words: FRM_CREATE, FRM_SHOW, FRM_ADDLABEL, FRM_ADDEDITOR. A script creates a
// form, adds labels and fields from top to bottom and shows it; afterwards _LAST_ERROR is 0 for
// OK and -2 for any other answer.
#include "script/input_form.h"

#include "script/script_executer.h"

namespace kiv {

namespace {

// Defaults of the parameters.
constexpr int DefaultFormWidth = 400;
// Together with the default width, the size FRM_CREATE uses when the script gives none.
constexpr int DefaultFormHeight = 200;
// Default left edge and height of a label or field; top and width default from the form instead.
constexpr int DefaultLabelLeft = 10;
constexpr int DefaultLabelHeight = 18;
// Example: a form 400 wide without a view has a field area of 380, so a label defaults to 360
// wide.
constexpr int LabelWidthMargin = 20; // a label is the field area's width less this
const QString DefaultFormCaption = QStringLiteral("Input");
const QString DefaultLabelCaption = QStringLiteral("Label");

// Left, top, width and height of a label or field, read in that order.
struct TItemBounds {
    int L, T, W, H;
};

// The four optional positions of a label; without a form (syntax check) the defaults are 0
// where they come from the form.
TItemBounds ReadItemBounds(TScrExecuterDataRec &Ctx, const TInputFormCore *Form)
{
    TItemBounds b;
    b.L = GetIntParam(Ctx, numNoNead, DefaultLabelLeft);
    // The top defaults to the form's next free position, so items placed without a top stack
    // downward one after another.
    b.T = GetIntParam(Ctx, numNoNead, Form ? Form->NexItemTopPos : 0);
    // During a syntax check the form is null and these defaults are 0; only the parameters'
    // positions matter then.
    b.W = GetIntParam(Ctx, numNoNead, Form ? Form->FieldAreaWidth() - LabelWidthMargin : 0);
    b.H = GetIntParam(Ctx, numNoNead, DefaultLabelHeight);
    return b;
}

// Each Execute replaces an empty result with its own default: the form caption, "Label", or the
// variable's name.
QString TextUpToSemicolon(TScrExecuterDataRec &Ctx)
{
    DoGetVarstring(Ctx, true);
    return Ctx.E->Registers.S2;
}

class TSCRcmd_Frm_Create : public TScrCommand {
public:
    explicit TSCRcmd_Frm_Create(const QString &R) : TScrCommand(R, "TSCRcmd_Frm_Create") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("Out:IntVar:FormID, [In:Str:FormCaption,] [In:Int:FormWidth=400;] "
                              "[In:Int:FormHeight=200])");
    }
    // Reads the same parameters in the same order as Execute, so the parser's position stays in
    // step; a change to one must be made to the other.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        TextUpToSemicolon(Ctx);
        GetIntParam(Ctx, numNoNead, DefaultFormWidth);
        GetIntParam(Ctx, numNoNead, DefaultFormHeight);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        QString caption = TextUpToSemicolon(Ctx);
        if (caption.isEmpty())
            caption = DefaultFormCaption;
        const int w = GetIntParam(Ctx, numNoNead, DefaultFormWidth);
        const int h = GetIntParam(Ctx, numNoNead, DefaultFormHeight);
        // The form's ID from the executer goes into the variable named first.
        Ctx.EP->SetVar(name, Ctx.E->InputForm_Create(caption, w, h));
    }
};

class TSCRcmd_Frm_Show : public TScrCommand {
public:
    explicit TSCRcmd_Frm_Show(const QString &R) : TScrCommand(R, "TSCRcmd_Frm_Show") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("In:IntVar:FormID"); }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { GetIntParam(Ctx, numNead, 0); }
    void Execute(TScrExecuterDataRec &Ctx) override { Ctx.E->InputForm_Show(GetIntParam(Ctx, numNead, 0)); }
};

class TSCRcmd_Frm_AddLabel : public TScrCommand {
public:
    explicit TSCRcmd_Frm_AddLabel(const QString &R) : TScrCommand(R, "TSCRcmd_Frm_AddLabel") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("In:IntVar:FormID, [In:Str:LabelCaption=Label;] [In:Int:LabelLeft=,] "
                              "[In:Int:LabelTop=,] [In:Int:LabelWidth=,] [In:Int:LabelHeight=])");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetIntParam(Ctx, numNead, 0);
        TextUpToSemicolon(Ctx);
        ReadItemBounds(Ctx, nullptr);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        const int id = GetIntParam(Ctx, numNead, 0);
        QString caption = TextUpToSemicolon(Ctx);
        if (caption.isEmpty())
            caption = DefaultLabelCaption;
        // An invalid FormID under I- ends the command here: there is no form to add to.
        const TInputFormCore *form = E.InputForm_GetForm(id);
        if (!form)
            return;
        // Bounds are read only after the form is known, so their defaults come from this form's
        // current next position and field area.
        const TItemBounds b = ReadItemBounds(Ctx, form);
        E.InputForm_AddLabel(id, caption, b.L, b.T, b.W, b.H);
    }
};

class TSCRcmd_Frm_AddEditor : public TScrCommand {
public:
    explicit TSCRcmd_Frm_AddEditor(const QString &R) : TScrCommand(R, "TSCRcmd_Frm_AddEditor") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("In:IntVar:FormID, In:Var:EditVariable, [In:Int:MaxLen=0,] [In:Int:NC=0,] "
                              "[In:Int:HistoryID=0,] [In:Str:LabelCaption= VarName;] [In:Int:LabelLeft=,] "
                              "[In:Int:LabelTop=,] [In:Int:LabelWidth=,] [In:Int:LabelHeight=])");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetIntParam(Ctx, numNead, 0);
        // The variable is taken as the next token, with ScrWordMaxLen as its limit, while Execute
        // reads it with GetVariableName.
        Ctx.E->OpParser().NextToken(ScrWordMaxLen);
        GetIntParam(Ctx, numNoNead, 0);
        GetIntParam(Ctx, numNoNead, 0);
        GetIntParam(Ctx, numNoNead, 0);
        TextUpToSemicolon(Ctx);
        ReadItemBounds(Ctx, nullptr);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        const int id = GetIntParam(Ctx, numNead, 0);
        // An invalid FormID under I- ends the command here: there is no form to add to.
        const TInputFormCore *form = E.InputForm_GetForm(id);
        if (!form)
            return;
        QString name;
        // Unlike FRM_ADDLABEL, the form is looked up before any further parameter is read, so with
        // an invalid FormID the rest of the line is not read.
        GetVariableName(Ctx, name);
        const int maxLen = GetIntParam(Ctx, numNoNead, 0);
        const int nc = GetIntParam(Ctx, numNoNead, 0);
        const int histID = GetIntParam(Ctx, numNoNead, 0);
        QString caption = TextUpToSemicolon(Ctx);
        // Without a caption, the label shows the variable's name.
        if (caption.isEmpty())
            caption = name;
        const TItemBounds b = ReadItemBounds(Ctx, form);
        // nc is read and passed on; TInputFormCore::AddStdEdit takes it as an unnamed parameter
        // and does not use it.
        E.InputForm_AddEdit(id, caption, name, maxLen, nc, b.L, b.T, b.W, b.H, histID);
    }
};

} // namespace

// Each script word is mapped to its command class.
void RegisterInputFormCommands()
{
    RegisterScrCommand<TSCRcmd_Frm_Create>(QStringLiteral("FRM_CREATE"));
    RegisterScrCommand<TSCRcmd_Frm_Show>(QStringLiteral("FRM_SHOW"));
    RegisterScrCommand<TSCRcmd_Frm_AddLabel>(QStringLiteral("FRM_ADDLABEL"));
    RegisterScrCommand<TSCRcmd_Frm_AddEditor>(QStringLiteral("FRM_ADDEDITOR"));
}

} // namespace kiv
