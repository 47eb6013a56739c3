#pragma once
// The single-line edit family: Tkiv_Custom_Edit -> Tkiv_PickEdit -> Tkiv_Edit on QLineEdit.
//
// The client area carries in-place parts: a check box at the left and, at the right, a history
// button, a drop-down button, a dialog button and up to twelve user buttons
// (services/edit_rules.h holds their layout, hit codes and the other arithmetic). The history
// button opens the field's recent values (services/history_list.h), the drop-down button the
// field's own choices; both open the one drop-down list window of the process, TDropDownBox,
// a top-level window that never takes the focus: the edit keeps the keyboard and forwards the
// navigation keys to it. An application event filter, installed only while the list is open,
// closes it (without accepting) on any mouse press outside it.
//
// Closing the list ("close-up") and the after-exit call are posted events, never direct calls,
// so that their order against the mouse and focus events stays as the user made them; posted
// events aimed at an edit are removed when it is destroyed.
//
// Main thread only. The events are std::function members (OnSetText, OnCloseUp, ...); an
// exception raised by OnCloseUp is dropped, every other event's exceptions pass to the caller.

#include "services/edit_rules.h"
#include "services/history_list.h"

#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <functional>

namespace kiv {

class Tkiv_Custom_Edit;

// A part owned by an edit; changes that alter the drawing repaint the owner.
class TOwnedPersistent {
public:
    explicit TOwnedPersistent(Tkiv_Custom_Edit *owner) : Owner(owner) {}
    virtual ~TOwnedPersistent() = default;
    Tkiv_Custom_Edit *Owner;

protected:
    void Changed();
};

class TInCheckBox : public TOwnedPersistent {
public:
    using TOwnedPersistent::TOwnedPersistent;
    bool Checked() const { return FChecked; }
    bool Visible() const { return FVisible; }
    bool Enabled() const { return FEnabled; }
    bool ReadOnly() const { return FReadOnly; }
    const QString &Hint() const { return FHint; }
    void SetVisible(bool v);
    void SetEnabled(bool v);
    void SetReadOnly(bool v) { FReadOnly = v; }
    void SetHint(const QString &h) { FHint = h; }
    void SetChecked(bool v); // through the owner (OnCheckBox, modified flag)
    void Assign(const TInCheckBox &o);

private:
    friend class Tkiv_Custom_Edit;
    bool FVisible = false;
    bool FEnabled = true;
    bool FReadOnly = false;
    bool FChecked = false;
    QString FHint;
};
// The edit's own check box (enabled as the edit is enabled).
class TBInCheckBox : public TInCheckBox {
public:
    using TInCheckBox::TInCheckBox;
};

class TInHistory : public TOwnedPersistent {
public:
    using TOwnedPersistent::TOwnedPersistent;
    int HistoryID() const { return FHistoryID; }
    void SetHistoryID(int id);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int n) { FDropDownCount = qBound(1, n, 40); }
    const QString &Hint() const { return FHint; }
    void SetHint(const QString &h) { FHint = h; }
    void Assign(const TInHistory &o);

private:
    int FDropDownCount = 10;
    int FHistoryID = 0;
    QString FHint;
};

class TInDialogButton : public TOwnedPersistent {
public:
    using TOwnedPersistent::TOwnedPersistent;
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    const QString &Hint() const { return FHint; }
    void SetHint(const QString &h) { FHint = h; }

private:
    bool FVisible = false;
    QString FHint;
};

// The choices: texts with a number in each object slot (TDDCheckedValues with check boxes).
class TPicEditStringList {
public:
    int Count() const { return int(FStrings.size()); }
    const QStringList &Strings() const { return FStrings; }
    const QString &operator[](int i) const { return FStrings[i]; }
    qint64 Objects(int i) const { return FObjects[i]; }
    void SetObject(int i, qint64 o) { FObjects[i] = o; }
    int Add(const QString &s, qint64 object = 0);
    void Clear();
    void SetStrings(const QStringList &s); // objects 0
    // Replaces the text of item i (its object and place stay: a translated list keeps its order).
    void SetString(int i, const QString &s) { FStrings[i] = s; }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool on);
    int IndexOfStr(const QString &S, int CompLen) const { return kiv::IndexOfStr(FStrings, S, CompLen); }
    bool operator==(const TPicEditStringList &) const = default;

private:
    QStringList FStrings;
    QList<qint64> FObjects;
    bool FSorted = false;
};

class TInComboBox : public TOwnedPersistent {
public:
    using TOwnedPersistent::TOwnedPersistent;
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int V);
    void UpdateItemIndex(int V);
    void UpdateItemIndex_WithoutEvents(int V);
    void SetItemIndexEx(int V, const QString &T);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int n) { FDropDownCount = qBound(1, n, 40); }
    TPicEditStringList &Items() { return FItems; }
    const TPicEditStringList &Items() const { return FItems; }
    void SetItems(const TPicEditStringList &items);
    void SetItems(const QStringList &items);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    const QString &Hint() const { return FHint; }
    void SetHint(const QString &h) { FHint = h; }
    bool Lookup() const { return FLookup; }
    void SetLookup(bool v) { FLookup = v; }
    bool ShowCheckBoxes() const { return FShowCheckBoxes; }
    void SetShowCheckBoxes(bool v) { FShowCheckBoxes = v; }
    bool Sorted() const { return FItems.Sorted(); }
    void SetSorted(bool v) { FItems.SetSorted(v); }
    // The object of the selected item (0 when none is selected); SetObject selects the first
    // item carrying P (else -1) after clearing the edit.
    qint64 GetObject() const;
    void SetObject(qint64 P);
    // The index of the edit's text (IndexOfStr with the edit's MaxLength); with Lookup on it is
    // also selected.
    int FixItemIndex();
    // Clicks the selected item's check box in the open list; true when it applied.
    bool ClickCheckBox(bool CtrlHeld);
    void SetCheckBoxValue(int Item, TDDCheckedValues Value);
    void Assign(const TInComboBox &o);

private:
    void Update(int V, bool events);
    int FItemIndex = -1;
    int FDropDownCount = 10;
    TPicEditStringList FItems;
    bool FVisible = false;
    QString FHint;
    bool FLookup = false;
    bool FShowCheckBoxes = false;
};

class TInButtons : public TOwnedPersistent {
public:
    using TOwnedPersistent::TOwnedPersistent;
    int ButtonCount() const { return FButtonCount; }
    void SetButtonCount(int n);
    const QStringList &Hints() const { return FHints; }
    void SetHints(const QStringList &h) { FHints = h; }
    const QList<QIcon> &Images() const { return FImages; }
    void SetImages(const QList<QIcon> &images);
    int FirstImageIndex() const { return FFirstImageIndex; }
    void SetFirstImageIndex(int i);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    void Assign(const TInButtons &o);

private:
    int FButtonCount = 1;
    QStringList FHints;
    QList<QIcon> FImages;
    int FFirstImageIndex = 0;
    bool FVisible = false;
};

// The drop-down list window; at most one exists in the process (DropDownBox()).
class TDropDownBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDropDownBox(Tkiv_Custom_Edit *editor);
    ~TDropDownBox() override;

    bool FVisbl = false;
    int DropDownCount = 10;
    bool CloseOnSel = true;
    int T = 0; // 0 history, 1 the edit's own choices, ID + 2 an external list
    QPointer<Tkiv_Custom_Edit> Editor;
    bool FailFree = false;
    bool WithCheckBoxes = false;

    void _Show(const QRect &geometry);
    void _Hide();
    void SetCheck(int row, TDDCheckedValues v);

protected:
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool viewportEvent(QEvent *e) override;
};
// The open (or last opened) list window, or nullptr.
TDropDownBox *DropDownBox();
// End of the edit unit (at the end of main, before the application object goes): frees a list
// window that is still there and removes its mouse filter.
void DoneEditControls();

class Tkiv_Custom_Edit : public QLineEdit, public THistoryRecorder {
    Q_OBJECT
public:
    explicit Tkiv_Custom_Edit(QWidget *parent = nullptr);
    ~Tkiv_Custom_Edit() override;

    // ---- Parts and switches ----
    TBInCheckBox &_CheckBox() { return FCBox; }
    TInHistory &_History() { return FHistory; }
    TInDialogButton &_DialogButton() { return FDialogButton; }
    TInComboBox &_ComboBox() { return FCmBox; }
    TInButtons &_Buttons() { return FButtons; }
    const TBInCheckBox &_CheckBox() const { return FCBox; }
    const TInHistory &_History() const { return FHistory; }
    const TInComboBox &_ComboBox() const { return FCmBox; }
    const TInButtons &_Buttons() const { return FButtons; }
    bool ButtonsDisabled() const { return FButtonsDisabled; }
    void SetButtonsDisabled(bool v);
    bool AllBtuttonsVisible() const { return FAllBtnVisible; }
    void SetAllButtonsVisible(bool v);
    bool AutoDropDownWidth() const { return FAutoDDWidth; }
    void SetAutoDropDownWidth(bool v) { FAutoDDWidth = v; }
    bool FailSearchInCombo() const { return FFailSearchInCombo; }
    void SetFailSearchInCombo(bool v) { FFailSearchInCombo = v; }
    // The length limit: 0 means no limit (QLineEdit's maxLength otherwise).
    int MaxLength() const;
    void SetMaxLength(int n);
    bool FailSoftLookup = false; // switches the free-text lookup off
    bool FailCBEvent = false;    // suppresses OnComboBox

    // ---- Events ----
    std::function<void(Tkiv_Custom_Edit *, int Button)> OnButton;
    std::function<void(Tkiv_Custom_Edit *, bool &Checked)> OnCheckBox;
    std::function<void(Tkiv_Custom_Edit *)> OnCloseComboBox;
    std::function<void(Tkiv_Custom_Edit *)> OnBeforeCloseComboBox;
    std::function<void(Tkiv_Custom_Edit *)> OnComboBox;
    std::function<void(Tkiv_Custom_Edit *)> OnDialog;
    std::function<void(Tkiv_Custom_Edit *)> OnSetDropDownValue;
    std::function<bool(Tkiv_Custom_Edit *)> OnValidate;
    std::function<void(Tkiv_Custom_Edit *, bool &Allow)> OnBeforeDropDown;
    std::function<void(Tkiv_Custom_Edit *)> OnChange;
    std::function<void(Tkiv_Custom_Edit *, int ID, const QStringList &List, int ItemIndex, bool &Modified)>
        OnCloseUp;
    std::function<void(Tkiv_Custom_Edit *, int ItemIndex, TDDCheckedValues &Checked)> OnDropDownCheckBox;
    std::function<void(Tkiv_Custom_Edit *)> OnEnter;
    std::function<void(Tkiv_Custom_Edit *)> OnExit;
    std::function<void(Tkiv_Custom_Edit *)> OnFrsModify;
    std::function<void(Tkiv_Custom_Edit *, QChar &Key)> OnKeyExPress;
    std::function<void(Tkiv_Custom_Edit *)> OnPostExit;
    std::function<void(Tkiv_Custom_Edit *, QString &Text)> OnSetText;

    // ---- Operations ----
    // Text := V after OnSetText may have changed it.
    void SimplySetText(const QString &V);
    QString Process_Text(const QString &V);
    virtual void SetTextEx(const QString &V) { setText(V); }
    void ExecuteHistory();
    void ExecuteComboBox();
    void ExtDropDown(int ID, const QStringList &List, int ItemIndex);
    virtual void CloseUp(bool Accept, bool ResetFailCloseUp = false);
    bool ListVisible() const;
    bool DlgVisible() const { return FDialogButton.Visible() && bool(OnDialog); }
    void RecordHistory() override;
    void ResetData();
    qint64 GetCBObject() const { return FCmBox.GetObject(); }
    qint64 GetCBObject(int Index) const;
    bool SetCBObject(qint64 Obj);
    void FreeCBObjects();
    int CaretPos() const;
    virtual bool ValidateInput();
    virtual bool ConfirmDropDownChanges() { return true; }
    virtual bool EditCanModify() const { return !isReadOnly(); }
    virtual void CheckforValidKey(QChar &) {}
    virtual void ConfirmCheckBox(bool) {}
    // Returns true when the part refuses (read-only or disabled).
    bool SetCheckedExt(bool V);
    void SetChecked(bool V);
    // The field was changed by the user: first time since the flag was cleared: OnFrsModify.
    void TextModified();
    // The modified flag (clearing it re-arms OnFrsModify).
    void SetTextModifiedFlag(bool v);
    bool TextModifiedFlag() const { return FTextModified; }
    // Special paste of the clipboard text.
    virtual void PasteFromClipboard();
    // Type-ahead: the prefix is matched against the texts the choices put into the field (after
    // OnSetText), and the completed tail is selected in the text the field then holds.
    bool LookupInComboHard(QChar Key, bool Accept);
    bool LookupInComboSoft(QChar Key, bool Accept);
    void Change();
    void Clear();

    // Geometry of the parts (widget coordinates), the hit code at a point and the hint text.
    TEditLayout Layout() const;
    unsigned ButtonAt(const QPoint &p, int *userButton = nullptr) const;
    QString PartHint(unsigned code, int userButton) const;
    // The kind of the open list: 1 history, 2 own choices, 3 external, 0 none.
    int OpenListKind() const { return FButton; }

protected:
    virtual void ComboboxChanged();
    virtual void ExecUsrButton();
    virtual void DoExit();
    virtual void DoEnter();
    void DoDropDown(bool WithCheckBoxes);
    void UpdateTextMargins();

    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    bool event(QEvent *e) override;
    // The character phase of a printable key (no list open); true when it was handled.
    virtual bool KeyPressChar(QKeyEvent *e);

private:
    friend class TOwnedPersistent;
    friend class TInComboBox;
    friend class TInCheckBox;
    friend class TDropDownBox;
    friend void DoneEditControls();
    void AssignDropDownBox();
    QStringList ShownChoices();
    void SelectCompletion(int prefixLength);
    void HandleCloseUp(bool accept);
    void ActPart(unsigned code);
    void PaintParts(QPainter &p, const TEditLayout &l);
    bool PartPressedLook(unsigned code) const;

    TBInCheckBox FCBox{this};
    TInHistory FHistory{this};
    TInDialogButton FDialogButton{this};
    TInComboBox FCmBox{this};
    TInButtons FButtons{this};
    bool FAllBtnVisible = true;
    bool FAutoDDWidth = true;
    unsigned FBtnDown = 0;
    int FButton = 0;
    bool FButtonsActive = false;
    bool FButtonsDisabled = false;
    int FDrDnWidth = 0;
    bool FFailCloseUp = false;
    unsigned FLastButton = 0;
    bool FMouseInControl = false;
    bool FTextModified = false;
    int FUsrBtnDN = 0;
    bool FFailSearchInCombo = false;
};

class Tkiv_PickEdit : public Tkiv_Custom_Edit {
    Q_OBJECT
public:
    using Tkiv_Custom_Edit::Tkiv_Custom_Edit;
};

class Tkiv_Edit : public Tkiv_PickEdit {
    Q_OBJECT
public:
    using Tkiv_PickEdit::Tkiv_PickEdit;
};

// True when control and every parent up the chain are enabled.
bool ControlEnabled(const QWidget *control);

} // namespace kiv
