#pragma once
// The window of a script's input form, TInput_Frm: a scroll area that takes the form's labels
// and fields at the positions the script gave, above a bottom panel with "Alte Werte" at the
// left and "OK" (the default button) and "Abbrechen" at the right. A text field is a Tkiv_Edit,
// a number field a Tkiv_IntImage; a label focuses the field it belongs to (its buddy); every
// field's hint is its variable's name. The popup menu's item "Befehl  \"Abbrechen\"' senden"
// (Ctrl+F2) sets the abort flag and closes the form.
//
// OK records the fields' histories and stores the fields into the core's values (the core
// writes them into the variables after the modal loop); "Abbrechen", Escape and the close icon
// cancel; "Alte Werte" reloads the variables' current values through the core, and when that
// fails the form closes and the core raises the failure after the modal loop. No handler lets
// an exception out.
//
// The size the script gives is the window's size; the form's font is Arial 10 pt (13 pixels,
// Liberation Sans where Arial is missing).
//
// Main thread only. The form belongs to the TInputFormView that CreateInputFormWindow returns.

#include "services/ui/std_form.h"

#include <QList>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QWidget;

namespace kiv {

class TInputFormCore;
class TInputFormView;
class Tkiv_Custom_Edit;

class TInput_Frm : public TstForm {
    Q_OBJECT
public:
    // Modal results: OK 1, everything else 2.
    static constexpr int OkResult = 1;
    static constexpr int CancelResult = 2;

    explicit TInput_Frm(TInputFormCore &Form, QWidget *parent = nullptr);
    ~TInput_Frm() override;

    QMenu *PopupMenu1 = nullptr;
    QAction *SendCancel = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *B_Retry = nullptr;
    QWidget *Panel2 = nullptr;
    QPushButton *b_Ok = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;

    TInputFormCore &Form() const { return FForm; }
    // The control of item Index of the core's items (a QLabel or the field).
    QWidget *ItemControl(int Index) const;
    // The field of binding Index of the core's InputList.
    Tkiv_Custom_Edit *Field(int Binding) const;

    // The core added item Index.
    void ItemAdded(int Index);
    // The client width of the scroll area.
    int FieldAreaWidth() const;
    // Fields from the core's values, the modal loop; true for OK.
    bool Execute();

    // Handlers.
    void B_OkClick();
    void BitBtn2Click();
    void B_RetryClick();
    void SendCancelClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Arrange();
    void LoadControls();
    void StoreControls();
    void FitContents();

    TInputFormCore &FForm;
    QWidget *FContents = nullptr;
    QList<QWidget *> FItemControls;
    QList<Tkiv_Custom_Edit *> FFields;
    // What each number field showed when it was loaded (whole numbers): a field that still shows
    // it gives its variable back unchanged, so that OK does not round 7.5 to 8.
    QList<long double> FLoadedNumbers;
};

// The window of Form: applies the form's caption and size, shows it once and hides it again
// (so that its layout exists), and hands it over as the form's view.
std::unique_ptr<TInputFormView> CreateInputFormWindow(TInputFormCore &Form);
// The window behind a view made by CreateInputFormWindow, else nullptr.
TInput_Frm *InputFormWindow(TInputFormView *View);

} // namespace kiv
