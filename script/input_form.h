#pragma once
// Input forms of scripts: a form that a script builds label by label and field by field
// (FRM_CREATE, FRM_ADDLABEL, FRM_ADDEDITOR) and shows modally (FRM_SHOW) so that the user edits
// script variables. TInputFormCore keeps everything the form is made of: caption, size, the
// next free vertical position, the labels and fields with their bounds, and the bindings of
// the fields to the executer's variables (TInputVariable). Each binding holds the value its
// field shows; the window (a TInputFormView made by the script UI, script/script_ui.h) creates
// one control per item, fills the controls from those values, and on OK stores the controls'
// contents back into them. Writing the values into the variables is the core's business and
// happens after the window's modal loop has ended.
//
// Thread: the thread that runs the script (the main thread).
// Ownership: the executer owns its forms (TScriptExecuter::InputForms); a form owns its view
// and its bindings.
// Failures: SetError of the executer (script_executer.h): -3 for a variable that does not
// exist; it raises unless I- is on. A failure inside a handler of the open window (reloading
// "Alte Werte") does not leave the window's event handler: the core keeps it, the window
// closes, and RaisePendingError raises it once the modal loop has returned.

#include <QRect>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <vector>

namespace kiv {

class TScriptExecuter;
class TInputFormCore;
class TInputFormView;

// The next free vertical position of a new form, and the gaps of the layout.
constexpr int InputFormFirstTop = 10;
constexpr int InputFormItemGap = 10;      // below every label and field
constexpr int InputFormLabelFieldGap = 2; // between a label and its field
constexpr int InputFormEditorGap = 22;    // after a label and its field: T + 2 H + 22

enum class TInputFieldKind { Text, Number };

// A binding of a field to a script variable, with the value the field shows.
class TInputVariable {
public:
    TInputVariable(TInputFormCore &Form, const QString &VariableName);
    virtual ~TInputVariable();
    TInputVariable(const TInputVariable &) = delete;
    TInputVariable &operator=(const TInputVariable &) = delete;

    virtual TInputFieldKind Kind() const = 0;
    // Variable -> field value; SetError(-3, "Unknown Variable: " + name) when it is missing.
    virtual void DataFromVariable() = 0;
    // Field value -> variable; the same error when it is missing.
    virtual void DataToVariable() = 0;
    TScriptExecuter &GetExecuter() const;
    TInputFormCore &Form() const { return FForm; }

    QString VariableName;
    // The field: length limit (0: none), history number (already offset), bounds in the
    // scroll area, hint, drop-down choices (ListToVar).
    int MaxLen = 0;
    int HistoryID = 0;
    QRect Bounds;
    QString Hint;
    QStringList Choices;
    // What the field shows: a number field shows Number unless ValueIsText (a text loaded
    // into it); a text field shows Text.
    QString Text;
    long double Number = 0;
    bool ValueIsText = false;

protected:
    // Reports the missing variable; true when it exists.
    bool CheckVariable() const;

private:
    TInputFormCore &FForm;
};

// A text field bound to a text variable.
class TInput_StringVariable : public TInputVariable {
public:
    using TInputVariable::TInputVariable;
    TInputFieldKind Kind() const override { return TInputFieldKind::Text; }
    void DataFromVariable() override;
    void DataToVariable() override;
};

// A number field bound to a number variable.
class TInput_NumberVariable : public TInputVariable {
public:
    using TInputVariable::TInputVariable;
    TInputFieldKind Kind() const override { return TInputFieldKind::Number; }
    void DataFromVariable() override;
    void DataToVariable() override;
    // Decimal places of the field (not used by the commands: 0, whole numbers).
    void SetComma(int NC) { Comma = NC; }
    int Comma = 0;
};

// One label or field of the form, in the order they were added.
struct TInputFormItem {
    enum TKind { Label, Field };
    TKind Kind = Label;
    QString Caption;       // label
    QRect Bounds;          // label; a field's bounds are its binding's
    int FocusControl = -1; // label: the binding it focuses (index of InputList), -1 none
    int Binding = -1;      // field: index of InputList
};

class TInputFormCore {
public:
    // W, H: the form's outer size (as the script gives it).
    TInputFormCore(TScriptExecuter &Executer, const QString &Caption, int W, int H);
    ~TInputFormCore();
    TInputFormCore(const TInputFormCore &) = delete;
    TInputFormCore &operator=(const TInputFormCore &) = delete;

    TScriptExecuter &Executer() const { return FExecuter; }
    const QString &Caption() const { return FCaption; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int NexItemTopPos = InputFormFirstTop;

    // The window; none means every Show answers Cancel.
    void SetView(std::unique_ptr<TInputFormView> View);
    TInputFormView *View() const { return FView.get(); }
    // Width of the area that takes the fields (the view's; without a view the headless rule).
    int FieldAreaWidth() const;

    const std::vector<TInputFormItem> &Items() const { return FItems; }
    int InputCount() const { return int(FInputList.size()); }
    TInputVariable &Input(int Index) const { return *FInputList[size_t(Index)]; }

    // SetError(0); a label with the caption and bounds; FocusControl (an index of InputList)
    // names the field it focuses. NexItemTopPos += H + 10. Returns 0.
    int AddLabel(const QString &xCaption, int L, int T, int W, int H, int FocusControl);
    // A field for the variable: a text field for a text variable, a number field for a number
    // variable; a missing variable gives SetError(-3, "E01:Unknown Variable: " + name) and no
    // field (-1). HistID above 0 is offset by HistoryIDBase. Nc is not used. Returns the
    // binding's index.
    int AddStdEdit(const QString &xVarName, int MaxLen, int Nc, int L, int T, int W, int H, int HistID);
    // Every field from its variable (a text variable's text; a number variable's value, or its
    // stored text in a text field); a missing variable gives SetError(-3).
    void UpdateControls();
    // Every binding's DataFromVariable (the form being shown).
    void FormShow();
    // Every binding's DataToVariable (OK).
    void DataToVariables();
    // Gives the field bound to VariableName the choices of List.
    void ListToVar(const QString &VariableName, const QStringList &List);

    // Loads the fields, shows the window modally and writes the fields back on OK; false for
    // any other answer. A failure kept from a window handler is raised here.
    bool ShowModal();

    // For the window's handlers: "Alte Werte" (UpdateControls); a failure is kept for
    // RaisePendingError and the answer is false (the window then closes).
    bool RetryValues();
    bool HasPendingError() const { return bool(FPendingError); }
    void RaisePendingError();

private:
    TScriptExecuter &FExecuter;
    QString FCaption;
    int FWidth;
    int FHeight;
    std::unique_ptr<TInputFormView> FView;
    std::vector<TInputFormItem> FItems;
    std::vector<std::unique_ptr<TInputVariable>> FInputList;
    std::exception_ptr FPendingError;
};

// The width of the field area of a form without a window: the outer width less the frame of
// a sizeable window (2 x 8 pixels) and the scroll area's edges (2 x 2 pixels).
constexpr int InputFormHeadlessFrame = 20;

// FRM_CREATE, FRM_SHOW, FRM_ADDLABEL, FRM_ADDEDITOR.
void RegisterInputFormCommands();

} // namespace kiv
