// The input forms of a run: the executer keeps them by FormID and frees them at the start and
// the end of every run.

#include "script/script_executer.h"

#include "script/input_form.h"
#include "script/script_error_codes.h"

namespace kiv {

int TScriptExecuter::InputForm_Create(const QString &xCaption, int W, int H)
{
    auto form = std::make_unique<TInputFormCore>(*this, xCaption, W, H);
    form->SetView(FHost->Ui().CreateInputFormView(*form));
    InputForms.emplace_back(xCaption, std::move(form));
    return int(InputForms.size()) - 1;
}

TInputFormCore *TScriptExecuter::InputForm_GetForm(int FormID)
{
    SetError(BOX_CMD_OK);
    if (FormID < 0 || FormID >= int(InputForms.size()) || !InputForms[size_t(FormID)].second) {
        SetError(ERROR_INVALID_NUMBER);
        return nullptr;
    }
    return InputForms[size_t(FormID)].second.get();
}

int TScriptExecuter::InputForm_Show(int FormID)
{
    SetError(BOX_CMD_OK);
    TInputFormCore *form = InputForm_GetForm(FormID);
    if (!form)
        return -1;
    form->UpdateControls();
    const bool ok = form->ShowModal();
    SetError(ok ? BOX_CMD_OK : ERROR_BOX_CANCELED);
    return 0;
}

void TScriptExecuter::InputForm_Free(int FormID)
{
    if (FormID >= 0 && FormID < int(InputForms.size()))
        InputForms.erase(InputForms.begin() + FormID);
}

void TScriptExecuter::InputForm_FreeAll()
{
    // Taken out of the list first, so that a form being freed never sees a half-empty list.
    auto forms = std::move(InputForms);
    InputForms.clear();
    forms.clear();
}

int TScriptExecuter::InputForm_AddLabel(int FormID, const QString &xCaption, int L, int T, int W, int H)
{
    TInputFormCore *form = InputForm_GetForm(FormID);
    if (!form)
        return -1;
    form->AddLabel(xCaption, L, T, W, H, -1);
    return 0;
}

int TScriptExecuter::InputForm_AddEdit(int FormID, const QString &xLabelCaption, const QString &xVarName,
                                       int MaxLen, int Nc, int L, int T, int W, int H, int HistID)
{
    TInputFormCore *form = InputForm_GetForm(FormID);
    if (!form)
        return -1;
    const int index = form->AddStdEdit(xVarName, MaxLen, Nc, L, T + H + InputFormLabelFieldGap, W, H, HistID);
    form->AddLabel(xLabelCaption, L, T, W, H, index);
    form->NexItemTopPos = T + 2 * H + InputFormEditorGap;
    // The label's SetError(0) must not hide (under I-) that the field is missing.
    if (index < 0)
        SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral("E01:Unknown Variable: ") + xVarName);
    return 0;
}

} // namespace kiv
