/*
 * Implements the form core and its variable bindings. A binding looks its variable up in the
 * executer's calculator on each load or store, and it reports a missing variable through SetError.
 * The core keeps labels and fields in FItems and fields also in FInputList. It advances
 * NexItemTopPos for each item and tells the view about each one. ShowModal keeps the order the
 * window relies on: clear any kept error, load every binding, run the view, raise an error kept by
 * RetryValues, and only then, on OK, write the bindings back.
 */
#include "script/input_form.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "script/script_ui.h"
#include "services/history_list.h"

namespace kiv {

namespace {

const QString UnknownVariable = QStringLiteral("Unknown Variable: ");
const QString E01UnknownVariable = QStringLiteral("E01:Unknown Variable: ");

// Variable types of the calculator.
constexpr int VarMissing = 0;
// These are the type values GetVariableType returns; AddStdEdit and UpdateControls treat any other
// value as a missing variable.
constexpr int VarText = 1;
constexpr int VarNumber = 2;

} // namespace

// ---------------------------------------------------------------------------------------------
// Bindings

TInputVariable::TInputVariable(TInputFormCore &Form, const QString &VariableName)
        : VariableName(VariableName), FForm(Form)
{}

TInputVariable::~TInputVariable() = default;

TScriptExecuter &TInputVariable::GetExecuter() const { return FForm.Executer(); }

// Only VarMissing fails the check; the variable's type is not compared with the binding's kind.
// When SetError does not raise, false makes the caller skip the transfer.
bool TInputVariable::CheckVariable() const
{
    TScriptExecuter &E = GetExecuter();
    if (E.CalcParser().GetVariableType(VariableName) != VarMissing)
        return true;
    E.SetError(ERROR_INVALID_VARIABLE, 0, UnknownVariable + VariableName);
    return false;
}

void TInput_StringVariable::DataFromVariable()
{
    if (!CheckVariable())
        return;
    Text = GetExecuter().CalcParser().GetStringVar(VariableName);
    // Marks the value as text, so the view shows Text.
    ValueIsText = true;
}

void TInput_StringVariable::DataToVariable()
{
    if (!CheckVariable())
        return;
    GetExecuter().CalcParser().SetStringVar(VariableName, Text);
}

void TInput_NumberVariable::DataFromVariable()
{
    if (!CheckVariable())
        return;
    Number = GetExecuter().CalcParser().GetVar(VariableName);
    // Resets ValueIsText, which UpdateControls may have set when it loaded a text into this number
    // field.
    ValueIsText = false;
}

void TInput_NumberVariable::DataToVariable()
{
    if (!CheckVariable())
        return;
    GetExecuter().CalcParser().SetVar(VariableName, Number);
}

// ---------------------------------------------------------------------------------------------
// The form

TInputFormCore::TInputFormCore(TScriptExecuter &Executer, const QString &Caption, int W, int H)
        : FExecuter(Executer), FCaption(Caption), FWidth(W), FHeight(H)
{}

// The view goes first: its controls may still refer to the items.
TInputFormCore::~TInputFormCore() { FView.reset(); }

void TInputFormCore::SetView(std::unique_ptr<TInputFormView> View) { FView = std::move(View); }

int TInputFormCore::FieldAreaWidth() const
{
    // Example: a form 400 wide without a view gives 400 - 20 = 380.
    return FView ? FView->FieldAreaWidth() : FWidth - InputFormHeadlessFrame;
}

int TInputFormCore::AddLabel(const QString &xCaption, int L, int T, int W, int H, int FocusControl)
{
    FExecuter.SetError(BOX_CMD_OK);
    TInputFormItem item;
    item.Kind = TInputFormItem::Label;
    item.Caption = xCaption;
    item.Bounds = QRect(L, T, W, H);
    // A focus index outside the fields that exist so far becomes -1, so a label can only point at
    // a field added before it.
    item.FocusControl = FocusControl >= 0 && FocusControl < InputCount() ? FocusControl : -1;
    FItems.push_back(item);
    // Example: a label of height 18 moves the next top down by 28.
    NexItemTopPos += H + InputFormItemGap;
    if (FView)
        FView->ItemAdded(int(FItems.size()) - 1);
    return 0;
}

int TInputFormCore::AddStdEdit(const QString &xVarName, int MaxLen, int, int L, int T, int W, int H,
                               int HistID)
{
    // Only positive IDs are offset, so 0 keeps meaning no history.
    if (HistID > 0)
        HistID += HistoryIDBase;
    std::unique_ptr<TInputVariable> binding;
    // The variable's type at this moment fixes the binding's kind for good.
    switch (FExecuter.CalcParser().GetVariableType(xVarName)) {
    case VarText:
        binding = std::make_unique<TInput_StringVariable>(*this, xVarName);
        break;
    case VarNumber:
        binding = std::make_unique<TInput_NumberVariable>(*this, xVarName);
        break;
    default:
        // A missing variable adds nothing and leaves NexItemTopPos where it was.
        FExecuter.SetError(ERROR_INVALID_VARIABLE, 0, E01UnknownVariable + xVarName);
        return -1;
    }
    FExecuter.SetError(BOX_CMD_OK);
    binding->MaxLen = MaxLen;
    binding->HistoryID = HistID;
    binding->Bounds = QRect(L, T, W, H);
    binding->Hint = xVarName;
    NexItemTopPos += H + InputFormItemGap;
    FInputList.push_back(std::move(binding));
    TInputFormItem item;
    item.Kind = TInputFormItem::Field;
    // The binding's index is stored in the item, returned to the caller, and used by labels as
    // FocusControl.
    item.Binding = InputCount() - 1;
    FItems.push_back(item);
    if (FView)
        FView->ItemAdded(int(FItems.size()) - 1);
    return item.Binding;
}

// Chooses by the variable's current type, not by the binding's DataFromVariable: a number field
// whose variable now holds text shows that text, and a text field bound to a number variable shows
// its stored text. When SetError does not raise, the loop goes on with the next field.
void TInputFormCore::UpdateControls()
{
    TParser &calc = FExecuter.CalcParser();
    for (const auto &b : FInputList) {
        switch (calc.GetVariableType(b->VariableName)) {
        case VarText:
            b->Text = calc.GetStringVar(b->VariableName);
            b->ValueIsText = true;
            break;
        case VarNumber:
            if (b->Kind() == TInputFieldKind::Number) {
                b->Number = calc.GetVar(b->VariableName);
                b->ValueIsText = false;
            } else {
                b->Text = calc.GetStringVar(b->VariableName);
                b->ValueIsText = true;
            }
            break;
        default:
            FExecuter.SetError(ERROR_INVALID_VARIABLE, 0, UnknownVariable + b->VariableName);
            break;
        }
    }
}

void TInputFormCore::FormShow()
{
    for (const auto &b : FInputList)
        b->DataFromVariable();
}

void TInputFormCore::DataToVariables()
{
    for (const auto &b : FInputList)
        b->DataToVariable();
}

void TInputFormCore::ListToVar(const QString &VariableName, const QStringList &List)
{
    // The list is ignored when the variable does not exist; only the first field bound to the
    // name, compared without case, gets the choices.
    if (FExecuter.CalcParser().GetVariableType(VariableName) == VarMissing)
        return;
    for (const auto &b : FInputList)
        if (b->VariableName.compare(VariableName, Qt::CaseInsensitive) == 0) {
            b->Choices = List;
            return;
        }
}

bool TInputFormCore::ShowModal()
{
    // Clears an error left from an earlier showing, so it is not raised for this one.
    FPendingError = nullptr;
    FormShow();
    // Without a view the answer is false, as for Cancel, though the bindings have already been
    // loaded.
    const bool ok = FView && FView->ShowModal();
    // Raising before the write-back means a failure from a window handler leaves the variables
    // untouched.
    RaisePendingError();
    if (ok)
        DataToVariables();
    return ok;
}

bool TInputFormCore::RetryValues()
{
    // Called from the window's handlers; an exception of any type is kept here instead of leaving
    // the event loop.
    try {
        UpdateControls();
        return true;
    } catch (...) {
        FPendingError = std::current_exception();
        return false;
    }
}

void TInputFormCore::RaisePendingError()
{
    if (!FPendingError)
        return;
    // Clearing before rethrowing means each kept error is raised only once.
    const std::exception_ptr e = FPendingError;
    FPendingError = nullptr;
    std::rethrow_exception(e);
}

} // namespace kiv
