#pragma once
// The arithmetic of the single-line edit family, without a widget: where the in-place parts
// stand and which part a point hits, where the drop-down list opens and how big it is, the
// type-ahead lookup in the choices, the special paste, the key-down table and the hint texts.
// services/ui/kiv_edit.h draws and serves the parts with these rules.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <Qt>

namespace kiv {

// Hit codes of the in-place parts.
enum : unsigned {
    hcNone = 0,
    hcCheckBox = 1,
    hcHistory = 2,
    hcDropDown = 4,
    hcDialog = 8,
    hcUserButton1 = 16, // user button n: hcUserButton1 << (n - 1)
};
constexpr int MaxUserButtons = 12;

struct TEditPartsShown {
    bool CheckBox = false;
    bool History = false;  // HistoryID != 0
    bool DropDown = false; // _ComboBox.Visible
    bool Dialog = false;   // DlgVisible
    int UserButtons = 0;   // 0 unless _Buttons.Visible; kept to 0 .. 12
};

struct TEditLayout {
    QRect Client;
    QRect CheckBox; // empty when not shown
    QRect History, DropDown, Dialog;
    QList<QRect> UserButtons; // button n at index n - 1
    QRect Strip;              // all buttons at the right; empty when none
    QRect Text;               // the text area
};

// Each part is a square as high as the client area; the strip holds, from the left, history,
// drop-down, dialog and user buttons 1 .. n at the right end; the text area runs from h + 3
// (with check box) or 4 to one pixel left of the strip.
TEditLayout ComputeEditLayout(const QRect &client, const TEditPartsShown &parts);

// The hit code at p; 0 when the parts are not served, p lies in the text area, or the text area
// is the whole client area. userButton receives n (from 1) for a user button, else 0.
unsigned ButtonByMouse(const TEditLayout &layout, const QPoint &p, bool allButtonsVisible,
                       int *userButton = nullptr);
// The user button number of a hit code (0 when none).
int UserButtonOfCode(unsigned code);

// Where the drop-down list opens.
struct TDropDownRequest {
    QPoint EditTopLeft;  // screen position of the edit's top-left corner
    QPoint EditTopRight; // ... and of its top-right corner
    int EditWidth = 0;
    int EditHeight = 0;
    QSize Desktop; // the work area the list must fit
    QSize Screen;
    int ItemCount = 0;
    int DropDownCount = 10;
    int FontHeight = 13;     // |font height| in pixels
    bool OwnerDrawn = false; // with check boxes
    bool AutoWidth = true;
    int WidestItem = 0;        // measured width of the widest non-empty item (0: not measured)
    int FrameAndScrollBar = 0; // what the list's frame and vertical scroll bar take of its width
};
struct TDropDownPlacement {
    QRect Geometry;
    int Rows = 0;
    int HorizontalExtent = 0;
    bool Upwards = false;
};
TDropDownPlacement PlaceDropDown(const TDropDownRequest &r);

// TPicEditStringList.IndexOfStr: CompLen 0: the exact item; otherwise the first item whose
// first CompLen characters, trimmed, equal those of S, trimmed.
int IndexOfStr(const QStringList &items, const QString &S, int CompLen,
               Qt::CaseSensitivity cs = Qt::CaseInsensitive);

// The first item that begins with prefix (letters a to z compared without case); -1 when none.
int FindItemByPrefix(const QStringList &items, const QString &prefix);

// The result of a type-ahead step.
struct TLookupResult {
    bool Changed = false; // the field changes (text, selection, choice)
    bool Found = false;   // a choice was found
    int ItemIndex = -1;
    QString Text;
    int SelStart = 0; // 0-based
    int SelLength = 0;
};
// Hard lookup: only choice texts result. text, caretPos: the field before the key.
TLookupResult LookupHard(const QStringList &items, const QString &text, int caretPos, QChar key,
                         int maxLength);
// Soft lookup: completion of free text; without a match and with accept the typed prefix stays.
TLookupResult LookupSoft(const QStringList &items, const QString &text, int caretPos, QChar key, bool accept,
                         int maxLength);

// Special paste: the selection is deleted, the clipboard text (each line end, CR LF, LF or CR, to
// one blank) is
// appended to the end of the rest, the whole compressed with OptimizeStr and cut to maxLength.
QString SpecialPaste(const QString &text, int selStart, int selLength, const QString &clip, int maxLength);

// The key-down table of the edit (first row that applies).
enum class TEditKeyAction {
    PassOn,           // left to the edit control
    Consume,          // swallowed
    Dialog,           // OnDialog, consumed
    CloseAccept,      // close the open list accepting, consumed
    CloseCancel,      // close the open list without accepting, consumed
    ToggleCheckBox,   // SetCheckedExt(not Checked), consumed
    OpenHistory,      // consumed
    OpenChoices,      // consumed
    ToggleSoftLookup, // consumed
    PrevChoice,       // consumed
    NextChoice,       // consumed
    Inherited,        // the inherited key-down handling (OnKeyDown)
};
struct TEditKeyState {
    bool ListOpen = false;
    bool DialogUsable = false; // visible dialog button and OnDialog set
    bool CheckBoxVisible = false;
    bool HistoryShown = false; // HistoryID != 0
    bool ChoicesVisible = false;
};
TEditKeyAction EditKeyDownAction(int key, Qt::KeyboardModifiers mods, const TEditKeyState &s);

// Hint texts of the parts (by hit code).
struct TEditHints {
    QString Control; // the control's own hint
    QString CheckBox, History, ComboBox, Dialog;
    QStringList Buttons;
};
// Code 0: the control's hint, else its text unless the field hides its text (password).
QString EditPartHint(unsigned code, int userButton, const TEditHints &hints, const QString &text,
                     bool hidesText);

// Check state of a drop-down item.
enum TDDCheckedValues { UnChecked = 0, Checked = 1, UnDef = 2 };
// UnChecked -> Checked, Checked -> UnChecked, UnDef -> Checked (UnChecked with Ctrl).
TDDCheckedValues NextCheckedValue(TDDCheckedValues v, bool ctrlHeld);

} // namespace kiv
