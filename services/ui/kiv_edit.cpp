/*
 * Provides an editing line (a QLineEdit subclass) that can show a check box on the left and, on
 * the right, a strip of history, choice, dialog and numbered user buttons, each backed by a small
 * settings part. A part calls back into its owner edit, which re-measures its text margins and
 * repaints. Only one drop-down list window exists in the whole application, held in
 * TheDropDownBox. Opening a list for any edit deletes the previous one. A list closes through a
 * posted TCloseUpEvent, and HandleCloseUp copies the chosen row into the text and runs the hooks.
 * While a list shows, an application-wide event filter closes it on clicks outside it or when
 * another window becomes active; layout, hit-testing, key mapping, lookup and list placement come
 * from ComputeEditLayout, ButtonByMouse, EditKeyDownAction, LookupHard/LookupSoft and
 * PlaceDropDown.
 */
#include "services/ui/kiv_edit.h"

#include "services/history_list.h"
#include "services/string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>

namespace kiv {

namespace {

// Posted to an edit: the close-up of its list and the call after it was left.
const QEvent::Type CloseUpEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
// Both types come from registerEventType, so event() can tell them apart from Qt's own events and
// from each other.
const QEvent::Type PostExitEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries the edit a close-up is meant for and whether the chosen row is to be taken. event() acts
// on it only when Edit is the receiving edit.
class TCloseUpEvent : public QEvent {
public:
    TCloseUpEvent(Tkiv_Custom_Edit *edit, bool accept) : QEvent(CloseUpEventType), Edit(edit), Accept(accept)
    {}
    Tkiv_Custom_Edit *Edit;
    bool Accept;
};

// QPointer, so it reads null once the list is deleted by any path; every open, close and ownership
// test goes through this one pointer.
QPointer<TDropDownBox> TheDropDownBox;
// The edit whose OnPostExit is running now. A post-exit event for that same edit is dropped
// instead of nesting.
Tkiv_Custom_Edit *PostExitRunning = nullptr;

// Closes the open list on a mouse press anywhere outside it (installed while it shows).
class TOutsideClickFilter : public QObject {
public:
    // Always returns false, so the watched event still reaches its target; the filter only posts a
    // cancelling close-up to the list's edit.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Only activation of a top-level window that is neither the list nor the window holding
        // the edit counts; activating the edit's own dialog keeps the list open.
        if (e->type() == QEvent::WindowActivate) {
            // Another window became active: the list closes without accepting.
            TDropDownBox *box = TheDropDownBox;
            auto *w = qobject_cast<QWidget *>(watched);
            if (box && box->FVisbl && box->Editor && w && w->isWindow() && w != box &&
                w != box->Editor->window())
                QCoreApplication::postEvent(box->Editor.data(), new TCloseUpEvent(box->Editor.data(), false));
            return false;
        }
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
            break;
        default:
            return false;
        }
        // A press closes the list only while it is shown and still owned by an edit.
        TDropDownBox *box = TheDropDownBox;
        if (!box || !box->FVisbl || !box->Editor)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        // Presses on the list itself or its children (viewport, scroll bars) are the list's own.
        if (!w || w == box || box->isAncestorOf(w))
            return false;
        // Posted rather than handled here, so the close-up runs after the press has finished
        // dispatching.
        QCoreApplication::postEvent(box->Editor.data(), new TCloseUpEvent(box->Editor.data(), false));
        return false;
    }
};

// One filter object for the whole program; installing and removing it by address pairs _Show with
// _Hide and the destructor.
TOutsideClickFilter &OutsideClickFilter()
{
    static TOutsideClickFilter filter;
    return filter;
}

// A maxLength of 0 or less means no limit: CutTo("abcdef", 3) gives "abc", while CutTo("abcdef",
// 0) gives "abcdef".
QString CutTo(const QString &s, int maxLength) { return maxLength > 0 ? s.left(maxLength) : s; }

constexpr int NoLimit = 32767; // QLineEdit's own "no limit"

} // namespace

// Walks from the control up through every parent, so a disabled container disables it too; a null
// control counts as disabled.
bool ControlEnabled(const QWidget *control)
{
    for (const QWidget *w = control; w; w = w->parentWidget())
        if (!w->isEnabled())
            return false;
    return control != nullptr;
}

TDropDownBox *DropDownBox() { return TheDropDownBox; }

// Resets the owning edit's FButton so its button stops drawing as pressed, then destroys the list.
// The filter is removed even when no list exists.
void DoneEditControls()
{
    if (TDropDownBox *box = TheDropDownBox) {
        if (box->Editor)
            box->Editor->FButton = 0;
        box->_Hide();
        delete box;
    }
    if (qApp)
        qApp->removeEventFilter(&OutsideClickFilter());
}

// ---------------------------------------------------------------- parts

void TOwnedPersistent::Changed()
{
    // A part's visibility changes the strip's width, so the owner recomputes its margins before
    // repainting.
    if (Owner) {
        Owner->UpdateTextMargins();
        Owner->update();
    }
}

void TInCheckBox::SetVisible(bool v)
{
    FVisible = v;
    Changed();
}
void TInCheckBox::SetEnabled(bool v)
{
    FEnabled = v;
    Changed();
}
void TInCheckBox::SetChecked(bool v)
{
    // With an owner the change goes through Tkiv_Custom_Edit::SetChecked, so OnCheckBox and the
    // modified flags run; without one only the value is stored.
    if (Owner)
        Owner->SetChecked(v);
    else
        FChecked = v;
}
// Copies checked state, visibility and hint but not the enabled state.
void TInCheckBox::Assign(const TInCheckBox &o)
{
    FChecked = o.FChecked;
    FVisible = o.FVisible;
    FHint = o.FHint;
    Changed();
}

void TInHistory::SetHistoryID(int id)
{
    FHistoryID = id;
    Changed();
}
void TInHistory::Assign(const TInHistory &o)
{
    FHistoryID = o.FHistoryID;
    FDropDownCount = o.FDropDownCount;
    Changed();
}

void TInDialogButton::SetVisible(bool v)
{
    FVisible = v;
    Changed();
}

// Sorted insertion goes after every entry that compares equal or lower ignoring case, so equal
// strings keep arrival order. Adding "B" to ["a","c"] stops at index 1 and returns 1. FObjects is
// kept parallel to FStrings.
int TPicEditStringList::Add(const QString &s, qint64 object)
{
    int at = int(FStrings.size());
    if (FSorted) {
        at = 0;
        while (at < FStrings.size() && FStrings[at].compare(s, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    FStrings.insert(at, s);
    FObjects.insert(at, object);
    return at;
}
void TPicEditStringList::Clear()
{
    FStrings.clear();
    FObjects.clear();
}
// Every string gets object 0; sorting still applies if it is on.
void TPicEditStringList::SetStrings(const QStringList &s)
{
    Clear();
    for (const auto &x : s)
        Add(x, 0);
}
// Sorts (string, object) pairs with a stable sort so each object stays with its string; switching
// sorting off keeps the current order.
void TPicEditStringList::SetSorted(bool on)
{
    FSorted = on;
    if (!on)
        return;
    QList<std::pair<QString, qint64>> all;
    for (int i = 0; i < FStrings.size(); ++i)
        all.append({FStrings[i], FObjects[i]});
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    FStrings.clear();
    FObjects.clear();
    for (const auto &[s, o] : all) {
        FStrings.append(s);
        FObjects.append(o);
    }
}

// Events fire only when the index really changes.
void TInComboBox::SetItemIndex(int V)
{
    if (V != FItemIndex)
        UpdateItemIndex(V);
}
// An index at or past Count becomes -1, and a negative index clears the text. Otherwise the choice
// is cut to the edit's MaxLength and then run through the text hook. With events on, OnComboBox
// runs through ComboboxChanged, then OnChange.
void TInComboBox::Update(int V, bool events)
{
    if (V >= FItems.Count())
        V = -1;
    FItemIndex = V;
    if (!Owner)
        return;
    if (V < 0)
        Owner->SimplySetText(QString());
    else
        Owner->SimplySetText(CutTo(FItems[V], Owner->MaxLength()));
    if (events) {
        Owner->ComboboxChanged();
        Owner->Change();
    }
    Owner->update();
}
void TInComboBox::UpdateItemIndex(int V) { Update(V, true); }
void TInComboBox::UpdateItemIndex_WithoutEvents(int V) { Update(V, false); }
// Does nothing when the index is unchanged and the edit's hooked current text already equals the
// cut T. An index at or past Count is ignored; on a change both combo and change events fire.
void TInComboBox::SetItemIndexEx(int V, const QString &T)
{
    if (!Owner)
        return;
    const QString cut = CutTo(T, Owner->MaxLength());
    if (V == FItemIndex && Owner->Process_Text(Owner->text()) == cut)
        return;
    if (V < FItems.Count()) {
        FItemIndex = V;
        Owner->SimplySetText(cut);
        Owner->ComboboxChanged();
        Owner->Change();
        Owner->update();
    }
}
// The current index survives when it still fits the new list, else becomes -1.
void TInComboBox::SetItems(const TPicEditStringList &items)
{
    FItems = items;
    if (FItemIndex >= FItems.Count())
        FItemIndex = -1;
}
void TInComboBox::SetItems(const QStringList &items)
{
    FItems.SetStrings(items);
    if (FItemIndex >= FItems.Count())
        FItemIndex = -1;
}
void TInComboBox::SetVisible(bool v)
{
    FVisible = v;
    Changed();
}
// 0 when no choice is selected.
qint64 TInComboBox::GetObject() const
{
    return FItemIndex >= 0 && FItemIndex < FItems.Count() ? FItems.Objects(FItemIndex) : 0;
}
// The text is cleared first, so when no item carries P the index becomes -1 with an empty field;
// the first matching item wins.
void TInComboBox::SetObject(qint64 P)
{
    if (Owner)
        Owner->setText(QString());
    int found = -1;
    for (int i = 0; i < FItems.Count(); ++i)
        if (FItems.Objects(i) == P) {
            found = i;
            break;
        }
    UpdateItemIndex(found);
}
// Looks the field's text up among the items, limited to MaxLength. The result is stored as the
// index only in lookup mode but returned in both modes.
int TInComboBox::FixItemIndex()
{
    if (!Owner)
        return -1;
    const int i = FItems.IndexOfStr(Owner->text(), Owner->MaxLength());
    if (FLookup)
        FItemIndex = i;
    return i;
}
// Acts only while the open list belongs to this owner, shows check boxes and the owner is enabled.
// FFailCloseUp is held true around the hook so a CloseUp called from it posts nothing, and it is
// restored even when the hook throws.
bool TInComboBox::ClickCheckBox(bool CtrlHeld)
{
    TDropDownBox *box = TheDropDownBox;
    if (!Owner || !box || box->Editor != Owner || !FShowCheckBoxes || !ControlEnabled(Owner))
        return false;
    const int i = box->currentRow();
    if (i < 0 || i >= FItems.Count())
        return false;
    // The next state comes from NextCheckedValue; the hook may change v before it is stored.
    TDDCheckedValues v = NextCheckedValue(static_cast<TDDCheckedValues>(FItems.Objects(i)), CtrlHeld);
    if (Owner->OnDropDownCheckBox) {
        const bool saved = Owner->FFailCloseUp;
        Owner->FFailCloseUp = true;
        try {
            Owner->OnDropDownCheckBox(Owner, i, v);
        } catch (...) {
            Owner->FFailCloseUp = saved;
            throw;
        }
        Owner->FFailCloseUp = saved;
    }
    SetCheckBoxValue(i, v);
    return true;
}
// The state lives in the item's object slot. It is mirrored into the open list only when that list
// shows this edit's choices (T == 1).
void TInComboBox::SetCheckBoxValue(int Item, TDDCheckedValues Value)
{
    if (Item < 0 || Item >= FItems.Count())
        return;
    FItems.SetObject(Item, Value);
    TDropDownBox *box = TheDropDownBox;
    if (box && Owner && box->Editor == Owner && box->T == 1)
        box->SetCheck(Item, Value);
}
// Copies items, row count and visibility; the current index and the other flags stay as they were.
void TInComboBox::Assign(const TInComboBox &o)
{
    FItems = o.FItems;
    FDropDownCount = o.FDropDownCount;
    FVisible = o.FVisible;
    Changed();
}

void TInButtons::SetButtonCount(int n)
{
    // Clamped, so -1 gives 0 and anything above MaxUserButtons gives MaxUserButtons.
    FButtonCount = qBound(0, n, MaxUserButtons);
    Changed();
}
void TInButtons::SetImages(const QList<QIcon> &images)
{
    FImages = images;
    Changed();
}
void TInButtons::SetFirstImageIndex(int i)
{
    FFirstImageIndex = i;
    Changed();
}
void TInButtons::SetVisible(bool v)
{
    FVisible = v;
    Changed();
}
void TInButtons::Assign(const TInButtons &o)
{
    FButtonCount = o.FButtonCount;
    FHints = o.FHints;
    FImages = o.FImages;
    FFirstImageIndex = o.FFirstImageIndex;
    FVisible = o.FVisible;
    Changed();
}

// ---------------------------------------------------------------- the list window

TDropDownBox::TDropDownBox(Tkiv_Custom_Edit *editor) : QListWidget(nullptr), Editor(editor)
{
    setObjectName(QStringLiteral("DropDownBox"));
    // A frameless tool window on top that never takes focus: the edit keeps the keyboard, and its
    // keyPressEvent forwards navigation keys to the list.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
    // Takes the edit's font, palette and direction so rows match the field's text.
    if (editor) {
        setFont(editor->font());
        setPalette(editor->palette());
        setLayoutDirection(editor->layoutDirection());
    }
}

TDropDownBox::~TDropDownBox() { qApp->removeEventFilter(&OutsideClickFilter()); }

// The outside-click filter is active only between _Show and _Hide.
void TDropDownBox::_Show(const QRect &geometry)
{
    setGeometry(geometry);
    show();
    raise();
    qApp->installEventFilter(&OutsideClickFilter());
    FVisbl = true;
}

// Detaches the list from its edit. Anything that needs Editor must read it before this call,
// because ListVisible and every ownership test fail afterwards.
void TDropDownBox::_Hide()
{
    qApp->removeEventFilter(&OutsideClickFilter());
    hide();
    FVisbl = false;
    Editor = nullptr;
}

// Checked maps to a tick, UnDef to the partial state, and any other value to unchecked.
void TDropDownBox::SetCheck(int row, TDDCheckedValues v)
{
    if (QListWidgetItem *it = item(row))
        it->setCheckState(v == Checked ? Qt::Checked : v == UnDef ? Qt::PartiallyChecked : Qt::Unchecked);
    viewport()->update();
}

// Hovering moves the current row, so a release picks the row under the mouse.
void TDropDownBox::mouseMoveEvent(QMouseEvent *e)
{
    if (QListWidgetItem *it = itemAt(e->position().toPoint()))
        setCurrentItem(it);
    e->accept();
}

void TDropDownBox::mousePressEvent(QMouseEvent *e)
{
    if (QListWidgetItem *it = itemAt(e->position().toPoint()))
        setCurrentItem(it);
    // In check-box mode a left press also toggles the row's box; Ctrl changes which next state
    // NextCheckedValue gives.
    if (WithCheckBoxes && Editor && e->button() == Qt::LeftButton)
        Editor->_ComboBox().ClickCheckBox(e->modifiers() & Qt::ControlModifier);
    e->accept();
}

// In close-on-select mode a release posts a close-up. It accepts only when the release is inside
// the list, the edit may change and ConfirmDropDownChanges agrees. In check-box mode only a
// release outside the list closes it, without accepting. FFailCloseUp blocks the first case.
void TDropDownBox::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    Tkiv_Custom_Edit *ed = Editor;
    if (!ed || e->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(e->position().toPoint());
    if (CloseOnSel && !ed->FFailCloseUp) {
        const bool accept = inside && ed->EditCanModify() && ed->ConfirmDropDownChanges();
        QCoreApplication::postEvent(ed, new TCloseUpEvent(ed, accept));
    } else if (!inside) {
        QCoreApplication::postEvent(ed, new TCloseUpEvent(ed, false));
    }
}

// A row's tooltip shows its full text, which may be wider than the list.
bool TDropDownBox::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        if (QListWidgetItem *it = itemAt(he->pos()))
            QToolTip::showText(he->globalPos(), it->text(), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListWidget::viewportEvent(e);
}

// ---------------------------------------------------------------- the edit

Tkiv_Custom_Edit::Tkiv_Custom_Edit(QWidget *parent) : QLineEdit(parent)
{
    // Mouse tracking lets mouseMoveEvent follow the hovered part without a button held.
    setMouseTracking(true);
    // textEdited fires for user typing only, not for setText, so programmatic text does not mark
    // the field modified.
    connect(this, &QLineEdit::textEdited, this, [this] {
        setModified(true);
        TextModified();
    });
    UpdateTextMargins();
}

// Destroys the shared list if it is this edit's and clears PostExitRunning if it names this edit.
// Pending close-up and post-exit events are removed so none is delivered to a destroyed object.
Tkiv_Custom_Edit::~Tkiv_Custom_Edit()
{
    if (TheDropDownBox && TheDropDownBox->Editor == this) {
        TheDropDownBox->_Hide();
        delete TheDropDownBox.data();
    }
    if (PostExitRunning == this)
        PostExitRunning = nullptr;
    QCoreApplication::removePostedEvents(this);
}

void Tkiv_Custom_Edit::SetButtonsDisabled(bool v)
{
    FButtonsDisabled = v;
    update();
}

void Tkiv_Custom_Edit::SetAllButtonsVisible(bool v)
{
    FAllBtnVisible = v;
    UpdateTextMargins();
    update();
}

// 0 stands for no limit: QLineEdit's own limit of 32767 or more reads back as 0.
int Tkiv_Custom_Edit::MaxLength() const
{
    const int m = maxLength();
    return m >= NoLimit ? 0 : m;
}

// 0 or a negative n restores QLineEdit's "no limit".
void Tkiv_Custom_Edit::SetMaxLength(int n) { setMaxLength(n > 0 ? n : NoLimit); }

// OnSetText may rewrite the text; every choice and list row passes through here before it reaches
// the field.
QString Tkiv_Custom_Edit::Process_Text(const QString &V)
{
    QString t = V;
    if (OnSetText)
        OnSetText(this, t);
    return t;
}

void Tkiv_Custom_Edit::SimplySetText(const QString &V) { setText(Process_Text(V)); }

bool Tkiv_Custom_Edit::ListVisible() const
{
    return TheDropDownBox && TheDropDownBox->Editor == this && TheDropDownBox->FVisbl;
}

void Tkiv_Custom_Edit::RecordHistory() { AddHistory(FHistory.HistoryID(), text()); }

// Clears the check box directly, bypassing OnCheckBox, and drops the choice without combo or
// change events.
void Tkiv_Custom_Edit::ResetData()
{
    FCBox.FChecked = false;
    FCmBox.UpdateItemIndex_WithoutEvents(-1);
    setText(QString());
    update();
}

qint64 Tkiv_Custom_Edit::GetCBObject(int Index) const
{
    return Index >= 0 && Index < FCmBox.Items().Count() ? FCmBox.Items().Objects(Index) : 0;
}

// The first item carrying Obj becomes current, with events. It returns true whether or not one was
// found.
bool Tkiv_Custom_Edit::SetCBObject(qint64 Obj)
{
    for (int i = 0; i < FCmBox.Items().Count(); ++i)
        if (FCmBox.Items().Objects(i) == Obj) {
            FCmBox.SetItemIndex(i);
            break;
        }
    return true;
}

void Tkiv_Custom_Edit::FreeCBObjects()
{
    for (int i = 0; i < FCmBox.Items().Count(); ++i)
        FCmBox.Items().SetObject(i, 0);
}

// With a selection, gives its end whatever the drag direction: selection start 2, length 3 gives
// 5.
int Tkiv_Custom_Edit::CaretPos() const
{
    if (hasSelectedText())
        return selectionStart() + int(selectedText().size());
    return cursorPosition();
}

bool Tkiv_Custom_Edit::ValidateInput() { return OnValidate ? OnValidate(this) : true; }

// ConfirmCheckBox is called first in every case. Returns true when the change is refused
// (read-only, disabled box or disabled control) and false when it is applied.
bool Tkiv_Custom_Edit::SetCheckedExt(bool V)
{
    ConfirmCheckBox(V);
    if (FCBox.ReadOnly() || !FCBox.Enabled() || !ControlEnabled(this))
        return true;
    SetChecked(V);
    return false;
}

void Tkiv_Custom_Edit::SetChecked(bool V)
{
    // OnCheckBox runs before FChecked changes, so the hook still sees the old state.
    if (V == FCBox.FChecked)
        return;
    if (OnCheckBox)
        OnCheckBox(this, V);
    FCBox.FChecked = V;
    setModified(true);
    TextModified();
    update();
}

// OnFrsModify fires on the first modification only, until SetTextModifiedFlag(false) arms it
// again.
void Tkiv_Custom_Edit::TextModified()
{
    const bool first = !FTextModified;
    FTextModified = true;
    if (first && OnFrsModify)
        OnFrsModify(this);
}

void Tkiv_Custom_Edit::SetTextModifiedFlag(bool v)
{
    setModified(v);
    FTextModified = v;
}

void Tkiv_Custom_Edit::Change()
{
    if (OnChange)
        OnChange(this);
}

void Tkiv_Custom_Edit::Clear()
{
    FCmBox.UpdateItemIndex_WithoutEvents(-1);
    clear();
}

void Tkiv_Custom_Edit::ComboboxChanged()
{
    // FailCBEvent silences OnComboBox while lookups set the index; OnChange is not affected.
    if (!FailCBEvent && OnComboBox)
        OnComboBox(this);
}

void Tkiv_Custom_Edit::ExecUsrButton()
{
    if (OnButton)
        OnButton(this, FUsrBtnDN);
}

// SpecialPaste builds the new text, replacing the selection or inserting at the cursor within
// MaxLength. The caret then goes to the end of the whole text, not of the pasted part.
void Tkiv_Custom_Edit::PasteFromClipboard()
{
    if (!EditCanModify())
        return;
    const QString clip = QApplication::clipboard()->text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int len = hasSelectedText() ? int(selectedText().size()) : 0;
    const QString result = SpecialPaste(text(), start, len, clip, MaxLength());
    setText(result);
    setCursorPosition(int(result.size()));
    setModified(true);
    TextModified();
}

// ---- lookup

QStringList Tkiv_Custom_Edit::ShownChoices()
{
    QStringList shown;
    shown.reserve(FCmBox.Items().Count());
    for (const QString &item : FCmBox.Items().Strings())
        shown << Process_Text(CutTo(item, MaxLength()));
    return shown;
}

void Tkiv_Custom_Edit::SelectCompletion(int prefixLength)
{
    // The selection is worked out on the text the field holds now, never on the choice's
    // full text: the text hook may have shortened it.
    const int size = int(text().size());
    // Selects from the end back to the prefix with a negative length, leaving the caret after the
    // prefix. With text "Hello" and prefix 2, setSelection(5, -3) marks "llo" and the next key
    // replaces it.
    const int start = std::min(prefixLength, size);
    if (start < size)
        setSelection(size, start - size);
    else
        setCursorPosition(start);
}

bool Tkiv_Custom_Edit::LookupInComboHard(QChar Key, bool Accept)
{
    Q_UNUSED(Accept)
    if (!EditCanModify() || FFailSearchInCombo)
        return false;
    // The prefix is matched against what a choice puts into the field.
    const TLookupResult r = LookupHard(
        ShownChoices(), text(), hasSelectedText() ? selectionStart() : cursorPosition(), Key, MaxLength());
    // OnComboBox is silenced here, but a failed match still clears the index with OnChange firing.
    const bool saved = FailCBEvent;
    FailCBEvent = true;
    if (r.Found)
        FCmBox.SetItemIndexEx(r.ItemIndex, FCmBox.Items()[r.ItemIndex]);
    else
        FCmBox.UpdateItemIndex(-1);
    FailCBEvent = saved;
    SelectCompletion(r.SelStart);
    setModified(true);
    TextModified();
    return r.Found;
}

bool Tkiv_Custom_Edit::LookupInComboSoft(QChar Key, bool Accept)
{
    if (!EditCanModify() || FFailSearchInCombo || FailSoftLookup)
        return false;
    // Soft lookup may leave everything unchanged, in which case the field is untouched and the key
    // goes on to normal typing.
    const TLookupResult r =
        LookupSoft(ShownChoices(), text(), hasSelectedText() ? selectionStart() : cursorPosition(), Key,
                   Accept, MaxLength());
    if (!r.Changed)
        return false;
    const bool saved = FailCBEvent;
    FailCBEvent = true;
    if (r.Found) {
        FCmBox.SetItemIndexEx(r.ItemIndex, FCmBox.Items()[r.ItemIndex]);
    } else {
        // Without a match the typed text stays in the field and the choice index drops silently to
        // -1.
        FCmBox.UpdateItemIndex_WithoutEvents(-1);
        SimplySetText(r.Text);
    }
    FailCBEvent = saved;
    SelectCompletion(r.SelStart);
    setModified(true);
    TextModified();
    return r.Found;
}

// ---- lists

void Tkiv_Custom_Edit::AssignDropDownBox()
{
    // Any open list is deleted, even one owned by another edit, whose button is reset so it stops
    // drawing pressed.
    if (TDropDownBox *old = TheDropDownBox) {
        if (old->Editor && old->Editor != this)
            old->Editor->FButton = 0;
        old->_Hide();
        delete old;
    }
    // The list is a parentless top-level window, deleted explicitly by HandleCloseUp, DoDropDown,
    // the edit's destructor or DoneEditControls.
    auto *box = new TDropDownBox(this);
    TheDropDownBox = box;
}

void Tkiv_Custom_Edit::ExecuteHistory()
{
    // Lists open only while the parts are shown.
    if (!FAllBtnVisible)
        return;
    AssignDropDownBox();
    // FButton marks which list is open: 1 history, 2 choices, 3 an external list. T is 0, 1 or ID
    // + 2, and HandleCloseUp passes T - 2 to OnCloseUp, so history reports -2, choices -1 and
    // external lists their own ID.
    FButton = 1;
    TDropDownBox *box = TheDropDownBox;
    box->addItems(GetHistory(FHistory.HistoryID()));
    box->T = 0;
    box->DropDownCount = 20;
    DoDropDown(false);
}

void Tkiv_Custom_Edit::ExecuteComboBox()
{
    if (!FAllBtnVisible)
        return;
    AssignDropDownBox();
    FButton = 2;
    TDropDownBox *box = TheDropDownBox;
    box->addItems(FCmBox.Items().Strings());
    box->T = 1;
    box->DropDownCount = FCmBox.DropDownCount();
    if (FCmBox.ShowCheckBoxes())
        for (int i = 0; i < box->count(); ++i)
            box->SetCheck(i, static_cast<TDDCheckedValues>(FCmBox.Items().Objects(i)));
    // The choice list starts on the current index, or on no row when it is -1.
    box->setCurrentRow(FCmBox.ItemIndex());
    DoDropDown(FCmBox.ShowCheckBoxes());
}

void Tkiv_Custom_Edit::ExtDropDown(int ID, const QStringList &List, int ItemIndex)
{
    AssignDropDownBox();
    FButton = 3;
    TDropDownBox *box = TheDropDownBox;
    box->addItems(List);
    box->T = ID + 2;
    box->DropDownCount = 20;
    // Clamped into range: 7 with 3 items gives 2, and an empty list gives -1. Unlike the other
    // lists, this one opens even when the parts are hidden.
    box->setCurrentRow(std::clamp(ItemIndex, -1, int(List.size()) - 1));
    DoDropDown(false);
}

void Tkiv_Custom_Edit::DoDropDown(bool WithCheckBoxes)
{
    TDropDownBox *box = TheDropDownBox;
    if (!box)
        return;
    // CloseOnSel is off in check-box mode, so clicks toggle boxes instead of closing the list.
    box->FailFree = true;
    box->CloseOnSel = !WithCheckBoxes;
    box->WithCheckBoxes = WithCheckBoxes;
    box->FailFree = false;

    bool allow = true;
    if (OnBeforeDropDown)
        OnBeforeDropDown(this, allow);
    // OnBeforeDropDown may veto or open another list. A vetoed list still owned here is destroyed,
    // but a replaced or reassigned one is left alone.
    if (!allow || TheDropDownBox != box || box->Editor != this) {
        if (TheDropDownBox == box && box->Editor == this) {
            FButton = 0;
            box->_Hide();
            delete box;
        }
        return;
    }

    TDropDownRequest r;
    r.EditTopLeft = mapToGlobal(QPoint(0, 0));
    r.EditTopRight = mapToGlobal(QPoint(width(), 0));
    r.EditWidth = width();
    r.EditHeight = height();
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect avail = scr ? scr->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect full = scr ? scr->geometry() : avail;
    // The far right and bottom edges of the available area plus one, in global coordinates, not
    // its width and height: an area at (0,0) sized 1920x1040 gives 1920x1040.
    r.Desktop = QSize(avail.right() + 1, avail.bottom() + 1);
    r.Screen = QSize(full.right() + 1, full.bottom() + 1);
    r.ItemCount = box->count();
    r.DropDownCount = box->DropDownCount;
    r.OwnerDrawn = WithCheckBoxes;
    r.AutoWidth = FAutoDDWidth;
    const QFontMetrics fm(font());
    r.FontHeight = fm.height();
    if (FAutoDDWidth) {
        int w = 0;
        for (int i = 0; i < box->count(); ++i) {
            const QString t = box->item(i)->text();
            // Empty rows are skipped when the widest text is measured for the auto width.
            if (!t.isEmpty())
                w = std::max(w, fm.horizontalAdvance(t));
        }
        r.WidestItem = w;
    }
    // A frame on both sides plus room for one vertical scroll bar.
    r.FrameAndScrollBar = 2 * box->frameWidth() + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Rows as the font measures them: the list's own row height is the font height + 2.
    const TDropDownPlacement pl = PlaceDropDown(r);
    // Keeps the placed width for the rest of the edit to use.
    FDrDnWidth = pl.Geometry.width();
    box->setSpacing(0);
    for (int i = 0; i < box->count(); ++i)
        box->item(i)->setSizeHint(QSize(-1, fm.height() + 2));
    box->_Show(pl.Geometry);
    // Brings the preselected row into view after the list has its final size.
    if (box->currentRow() >= 0)
        box->scrollToItem(box->currentItem());
    update();
}

// Accept holds only while the edit may change, and ConfirmDropDownChanges is asked only for an
// accepting close. The close-up is posted, so it runs after the current key or mouse event.
void Tkiv_Custom_Edit::CloseUp(bool Accept, bool ResetFailCloseUp)
{
    if (ResetFailCloseUp)
        FFailCloseUp = false;
    const bool a = Accept && EditCanModify();
    TDropDownBox *box = TheDropDownBox;
    if (!FFailCloseUp && box && box->Editor == this && (!a || ConfirmDropDownChanges()))
        QCoreApplication::postEvent(this, new TCloseUpEvent(this, a));
}

void Tkiv_Custom_Edit::HandleCloseUp(bool accept)
{
    TDropDownBox *box = TheDropDownBox;
    // Ownership is checked again because the list may have been replaced between posting and
    // delivery.
    if (!box || box->Editor != this)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The kind is read before _Hide, and rows and the current row are copied before the list can
    // be deleted.
    const int kind = box->T;
    box->_Hide();
    const int I = box->currentRow();
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->item(i)->text());
    const bool accepted = accept && EditCanModify();
    if (accepted) {
        if (OnBeforeCloseComboBox)
            OnBeforeCloseComboBox(this);
        if (I >= 0) {
            bool modified = true;
            // The chosen row is cut and hooked exactly as lookups show it; OnCloseUp may then
            // clear modified.
            setText(Process_Text(CutTo(items[I], MaxLength())));
            try {
                if (OnCloseUp)
                    OnCloseUp(this, kind - 2, items, I, modified);
            } catch (...) {
                // A failing handler does not keep the list open or the choice unmade.
            }
            // Only the choice list moves the combo index, and it does so with events.
            if (kind == 1)
                FCmBox.SetItemIndex(I);
            // Last, since setting the text clears the flag.
            if (modified) {
                setModified(true);
                TextModified();
            } else {
                // When the hook reports no change, both modified flags are cleared, so OnFrsModify
                // can fire again later.
                SetTextModifiedFlag(false);
            }
            Change();
            if (OnCloseComboBox)
                OnCloseComboBox(this);
        }
    }
    FButton = 0;
    // The list is deleted only while it is still the shared one.
    if (TheDropDownBox == box)
        delete box;
    update();
    QApplication::restoreOverrideCursor();
}

// ---- layout and painting

TEditLayout Tkiv_Custom_Edit::Layout() const
{
    QStyleOptionFrame opt;
    const_cast<Tkiv_Custom_Edit *>(this)->initStyleOption(&opt);
    // The client area lies inside the style's frame width on all four sides.
    const int fw = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this) : 0;
    const QRect client = rect().adjusted(fw, fw, -fw, -fw);
    TEditPartsShown parts;
    if (FAllBtnVisible) {
        parts.CheckBox = FCBox.Visible();
        // The history button shows whenever a history ID is set; no part shows while
        // FAllBtnVisible is off.
        parts.History = FHistory.HistoryID() != 0;
        parts.DropDown = FCmBox.Visible();
        parts.Dialog = DlgVisible();
        parts.UserButtons = FButtons.Visible() ? FButtons.ButtonCount() : 0;
    }
    return ComputeEditLayout(client, parts);
}

unsigned Tkiv_Custom_Edit::ButtonAt(const QPoint &p, int *userButton) const
{
    return ButtonByMouse(Layout(), p, FAllBtnVisible, userButton);
}

void Tkiv_Custom_Edit::UpdateTextMargins()
{
    const TEditLayout l = Layout();
    // Reserves each part's width plus one pixel so text never runs under the check box or the
    // strip.
    const int left = l.CheckBox.isEmpty() ? 0 : l.CheckBox.width() + 1;
    const int right = l.Strip.isEmpty() ? 0 : l.Strip.width() + 1;
    setTextMargins(left, 0, right, 0);
}

bool Tkiv_Custom_Edit::PartPressedLook(unsigned code) const
{
    // A part looks pressed only while the mouse that pressed it is held and still over it; moving
    // off shows it raised again.
    return FButtonsActive && FBtnDown == code && FMouseInControl && FLastButton == code;
}

namespace {

void DrawFace(QPainter &p, QStyle *style, const QWidget *w, const QRect &r, bool pressed, bool enabled)
{
    QStyleOptionButton o;
    o.initFrom(w);
    o.rect = r;
    o.state = QStyle::State_None;
    if (enabled)
        o.state |= QStyle::State_Enabled;
    o.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    style->drawControl(QStyle::CE_PushButtonBevel, &o, &p, w);
}

void DrawDownArrow(QPainter &p, const QRect &r, const QColor &c)
{
    // The triangle is half the box width across and about a quarter high: width 16 gives s = 4,
    // from 4 left to 4 right of centre, y - 2 to y + 3.
    const int s = std::max(2, r.width() / 4);
    const QPoint m = r.center();
    const QPolygon tri({QPoint(m.x() - s, m.y() - s / 2), QPoint(m.x() + s, m.y() - s / 2),
                        QPoint(m.x(), m.y() + s / 2 + 1)});
    p.setPen(c);
    p.setBrush(c);
    p.drawPolygon(tri);
}

} // namespace

void Tkiv_Custom_Edit::PaintParts(QPainter &p, const TEditLayout &l)
{
    const bool ctrlEnabled = ControlEnabled(this);
    const bool btnEnabled = ctrlEnabled && !FButtonsDisabled;
    // Symbols are black while the buttons work, otherwise the palette's disabled button text.
    const QColor symbol =
        btnEnabled ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::ButtonText);
    p.fillRect(l.Strip, palette().color(QPalette::Button));
    if (!l.CheckBox.isEmpty()) {
        p.fillRect(l.CheckBox, palette().color(QPalette::Base));
        QStyleOptionButton o;
        o.initFrom(this);
        // The box is the style's indicator size, but at least 4 pixels smaller than the row.
        const int side = std::min(l.CheckBox.height() - 4, style()->pixelMetric(QStyle::PM_IndicatorWidth));
        o.rect = QRect(0, 0, side, side);
        o.rect.moveCenter(l.CheckBox.center());
        o.state = (FCBox.Checked() ? QStyle::State_On : QStyle::State_Off);
        if (ctrlEnabled && FCBox.Enabled())
            o.state |= QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p, this);
    }
    // A pressed part's symbol is drawn one pixel right and down.
    const auto shift = [&](unsigned code) { return PartPressedLook(code) ? 1 : 0; };
    if (!l.History.isEmpty()) {
        DrawFace(p, style(), this, l.History, PartPressedLook(hcHistory), btnEnabled);
        DrawDownArrow(p, l.History.translated(shift(hcHistory), shift(hcHistory)), symbol);
        // A line under the arrow tells the history from the choices.
        const QRect r = l.History.translated(shift(hcHistory), shift(hcHistory));
        const int s = std::max(2, r.width() / 4);
        p.drawLine(r.center().x() - s, r.center().y() + s / 2 + 3, r.center().x() + s,
                   r.center().y() + s / 2 + 3);
    }
    if (!l.DropDown.isEmpty()) {
        DrawFace(p, style(), this, l.DropDown, PartPressedLook(hcDropDown), btnEnabled);
        QStyleOption o;
        o.initFrom(this);
        o.rect = l.DropDown.adjusted(3, 3, -3, -3).translated(shift(hcDropDown), shift(hcDropDown));
        if (!btnEnabled)
            o.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &o, &p, this);
    }
    if (!l.Dialog.isEmpty()) {
        DrawFace(p, style(), this, l.Dialog, PartPressedLook(hcDialog), btnEnabled);
        // Three square dots of side h/8 (at least 1), 2s apart, h/6 below centre: h = 16 gives
        // 2-pixel dots 4 pixels apart.
        const int h = l.Dialog.height();
        const int s = std::max(1, h / 8);
        const QPoint c = l.Dialog.center() + QPoint(shift(hcDialog), shift(hcDialog));
        for (int k = -1; k <= 1; ++k)
            p.fillRect(QRect(c.x() + k * 2 * s - s / 2, c.y() + h / 6 - s / 2, s, s), symbol);
    }
    for (int i = 0; i < l.UserButtons.size(); ++i) {
        // User button i has the code hcUserButton1 shifted by i, and the image FirstImageIndex +
        // i. Without such an image it shows the digit i + 1.
        const unsigned code = hcUserButton1 << i;
        const QRect r = l.UserButtons[i];
        DrawFace(p, style(), this, r, PartPressedLook(code), btnEnabled);
        const QRect inner = r.adjusted(2, 2, -2, -2).translated(shift(code), shift(code));
        const int img = FButtons.FirstImageIndex() + i;
        if (img >= 0 && img < FButtons.Images().size()) {
            const QIcon &icon = FButtons.Images()[img];
            icon.paint(&p, inner, Qt::AlignCenter, btnEnabled ? QIcon::Normal : QIcon::Disabled);
        } else {
            p.setPen(symbol);
            p.drawText(inner, Qt::AlignCenter, QString(QChar(u'1' + i)));
        }
    }
}

void Tkiv_Custom_Edit::paintEvent(QPaintEvent *e)
{
    // The parts are painted over the base edit, into the margins UpdateTextMargins reserved.
    QLineEdit::paintEvent(e);
    if (!FAllBtnVisible)
        return;
    QPainter p(this);
    PaintParts(p, Layout());
}

void Tkiv_Custom_Edit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    UpdateTextMargins();
    // The list would no longer sit under the field, so it closes without accepting.
    if (ListVisible())
        CloseUp(false);
}

void Tkiv_Custom_Edit::moveEvent(QMoveEvent *e)
{
    QLineEdit::moveEvent(e);
    if (ListVisible())
        CloseUp(false);
}

// ---- mouse

void Tkiv_Custom_Edit::ActPart(unsigned code)
{
    switch (code) {
    case hcCheckBox:
        SetCheckedExt(!FCBox.Checked());
        break;
    case hcHistory:
        ExecuteHistory();
        break;
    case hcDropDown:
        ExecuteComboBox();
        break;
    case hcDialog:
        if (OnDialog)
            OnDialog(this);
        break;
    default:
        // Any code that maps to a user button runs OnButton with the number kept in FUsrBtnDN.
        if (UserButtonOfCode(code) > 0)
            ExecUsrButton();
        break;
    }
}

void Tkiv_Custom_Edit::mousePressEvent(QMouseEvent *e)
{
    int usr = 0;
    const unsigned code = ButtonAt(e->position().toPoint(), &usr);
    // Presses outside the parts go to the line edit for caret and selection.
    if (code == hcNone) {
        QLineEdit::mousePressEvent(e);
        return;
    }
    e->accept();
    // The part is only armed here; ActPart runs on release. Presses while a list is open are
    // swallowed.
    if (e->button() != Qt::LeftButton || FButtonsDisabled || ListVisible())
        return;
    FButtonsActive = true;
    FBtnDown = code;
    FLastButton = code;
    FMouseInControl = true;
    if (usr > 0)
        FUsrBtnDN = usr;
    update();
}

void Tkiv_Custom_Edit::mouseMoveEvent(QMouseEvent *e)
{
    int usr = 0;
    const QPoint pos = e->position().toPoint();
    const unsigned code = ButtonAt(pos, &usr);
    FMouseInControl = rect().contains(pos);
    // FLastButton follows the hovered part, so a change of part hides the old tooltip and repaints
    // the hover look.
    if (code != FLastButton) {
        QToolTip::hideText();
        FLastButton = code;
        update();
    }
    // Over a part the cursor turns into an arrow; while a part is armed, moves never reach the
    // line edit, so dragging selects no text.
    if (!FButtonsActive) {
        setCursor(code != hcNone ? Qt::ArrowCursor : Qt::IBeamCursor);
        QLineEdit::mouseMoveEvent(e);
    } else {
        update();
        e->accept();
    }
}

void Tkiv_Custom_Edit::mouseReleaseEvent(QMouseEvent *e)
{
    // Unarmed releases go to the line edit only when they are not over a part.
    if (!FButtonsActive || e->button() != Qt::LeftButton) {
        if (ButtonAt(e->position().toPoint()) == hcNone)
            QLineEdit::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    FButtonsActive = false;
    const unsigned pressed = FBtnDown;
    FBtnDown = 0;
    int usr = 0;
    const unsigned code = ButtonAt(e->position().toPoint(), &usr);
    update();
    if (code == hcNone)
        return;
    if (ListVisible())
        CloseUp(false);
    // Acts only when released over the same part that was pressed; releasing elsewhere cancels.
    if (code == pressed)
        ActPart(code);
}

void Tkiv_Custom_Edit::mouseDoubleClickEvent(QMouseEvent *e)
{
    int usr = 0;
    const unsigned code = ButtonAt(e->position().toPoint(), &usr);
    if (FButtonsActive || code == hcNone) {
        QLineEdit::mouseDoubleClickEvent(e);
        return;
    }
    // The second click on the check box is swallowed, so a double click toggles it once.
    if (code == hcCheckBox) {
        e->accept();
        return;
    }
    // The second click of a quick pair on a button is a press of its own.
    mousePressEvent(e);
}

void Tkiv_Custom_Edit::leaveEvent(QEvent *e)
{
    FMouseInControl = false;
    if (FLastButton != hcNone) {
        FLastButton = hcNone;
        update();
    }
    QLineEdit::leaveEvent(e);
}

// ---- keys

bool Tkiv_Custom_Edit::KeyPressChar(QKeyEvent *e)
{
    // CheckforValidKey may replace the character or null it; a null character is swallowed.
    QChar key = e->text().at(0);
    CheckforValidKey(key);
    if (key.isNull())
        return true;
    // With choices present and lookup allowed, the lookup consumes the key even when nothing
    // matches.
    if (FCmBox.Items().Count() > 0) {
        const bool handled = FCmBox.Lookup() ? (EditCanModify() && !FFailSearchInCombo)
                                             : (EditCanModify() && !FFailSearchInCombo && !FailSoftLookup);
        if (handled) {
            if (FCmBox.Lookup())
                LookupInComboHard(key, true);
            else
                LookupInComboSoft(key, true);
            return true;
        }
    }
    // A replaced character is inserted here; returning false lets the line edit type the original.
    if (key != e->text().at(0)) {
        if (EditCanModify())
            insert(QString(key));
        return true;
    }
    return false;
}

void Tkiv_Custom_Edit::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool listOpen = ListVisible();

    // Paste goes through SpecialPaste for the limits and closes an open list first.
    if (e->matches(QKeySequence::Paste) && !(mods & Qt::AltModifier)) {
        if (listOpen)
            CloseUp(false);
        PasteFromClipboard();
        e->accept();
        return;
    }

    // The open list sees the key first (arrows and page keys move its selection).
    if (listOpen && e->text().isEmpty() && !(mods & Qt::AltModifier) && !enter && key != Qt::Key_Escape) {
        // A copy goes to the list so it moves its selection; the key is then still mapped below.
        QKeyEvent copy(e->type(), key, mods, e->text());
        QCoreApplication::sendEvent(TheDropDownBox.data(), &copy);
    }

    TEditKeyState s;
    s.ListOpen = listOpen;
    s.DialogUsable = DlgVisible();
    s.CheckBoxVisible = FCBox.Visible();
    s.HistoryShown = FHistory.HistoryID() != 0;
    s.ChoicesVisible = FCmBox.Visible();
    switch (EditKeyDownAction(key, mods, s)) {
    case TEditKeyAction::Dialog:
        OnDialog(this);
        e->accept();
        return;
    case TEditKeyAction::CloseAccept:
        CloseUp(true);
        e->accept();
        return;
    case TEditKeyAction::CloseCancel:
        CloseUp(false);
        e->accept();
        return;
    case TEditKeyAction::ToggleCheckBox:
        SetCheckedExt(!FCBox.Checked());
        e->accept();
        return;
    case TEditKeyAction::OpenHistory:
        ExecuteHistory();
        e->accept();
        return;
    case TEditKeyAction::OpenChoices:
        ExecuteComboBox();
        e->accept();
        return;
    case TEditKeyAction::ToggleSoftLookup:
        FailSoftLookup = !FailSoftLookup;
        e->accept();
        return;
    case TEditKeyAction::PrevChoice:
    case TEditKeyAction::NextChoice: {
        // Down steps forward and the other key back. From -1, Down gives 0 and the other key gives
        // -2, which is ignored; the index never leaves the item range.
        const bool next = key == Qt::Key_Down;
        const int i = FCmBox.ItemIndex() + (next ? 1 : -1);
        if (i >= 0 && i < FCmBox.Items().Count()) {
            FCmBox.SetItemIndex(i);
            selectAll();
            setModified(true);
            TextModified();
        }
        e->accept();
        return;
    }
    case TEditKeyAction::Inherited:
        QLineEdit::keyPressEvent(e);
        return;
    case TEditKeyAction::Consume:
        if (!listOpen) {
            e->accept();
            return;
        }
        // The character phase with the list open.
        if (enter) {
            CloseUp(true);
        } else if (key == Qt::Key_Escape) {
            CloseUp(false);
        } else if (!e->text().isEmpty() && e->text().at(0).unicode() < 21) {
            QLineEdit::keyPressEvent(e);
            return;
        } else if (!e->text().isEmpty() && !(mods & Qt::ControlModifier)) {
            // A typed character goes to both the list and the field, and marks the field modified.
            QKeyEvent copy(e->type(), key, mods, e->text());
            QCoreApplication::sendEvent(TheDropDownBox.data(), &copy);
            QLineEdit::keyPressEvent(e);
            setModified(true);
            TextModified();
            return;
        }
        e->accept();
        return;
    case TEditKeyAction::PassOn:
        break;
    }

    // The character phase without a list.
    if (enter || key == Qt::Key_Escape) {
        // OnKeyExPress sees '\r' or the character 27.
        QChar k(enter ? u'\r' : QChar(27));
        if (OnKeyExPress)
            OnKeyExPress(this, k);
        // Enter and Escape reach the form, whose default and cancel buttons act.
        e->ignore();
        return;
    }
    // DEL (the Delete key's text on X11) is no character to type: it goes to the edit.
    const bool printable = !e->text().isEmpty() && e->text().at(0).unicode() >= 21 &&
                           e->text().at(0).unicode() != 0x7F &&
                           (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier));
    if (printable && KeyPressChar(e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void Tkiv_Custom_Edit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    // OnEnter runs after the line edit has taken the focus.
    DoEnter();
}

void Tkiv_Custom_Edit::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void Tkiv_Custom_Edit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // The list window never takes the focus; a focus change to it is none.
    if (TheDropDownBox && QApplication::activeWindow() == TheDropDownBox.data())
        return;
    DoExit();
}

void Tkiv_Custom_Edit::DoExit()
{
    TDropDownBox *box = TheDropDownBox;
    const bool mine = box && box->Editor == this;
    // FailFree keeps the list open across this exit.
    if (mine && !box->FailFree)
        CloseUp(false);
    if (OnExit)
        OnExit(this);
    // Delivers the pending close-up now, so the list's result is in place before post-exit is
    // decided.
    QCoreApplication::sendPostedEvents(this, CloseUpEventType);
    const bool closed = !(TheDropDownBox && TheDropDownBox->Editor == this);
    // OnPostExit is posted only when no list of this edit remains open and the edit is enabled.
    if (closed && isEnabled() && OnPostExit)
        QCoreApplication::postEvent(this, new QEvent(PostExitEventType));
}

void Tkiv_Custom_Edit::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *a : menu->actions()) {
        // The standard menu's paste action, found by its object name, is rerouted through
        // PasteFromClipboard so it keeps the same rules as the paste keys.
        if (a->objectName() == QLatin1String("edit-paste")) {
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this] { PasteFromClipboard(); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

bool Tkiv_Custom_Edit::event(QEvent *e)
{
    if (e->type() == CloseUpEventType) {
        auto *ce = static_cast<TCloseUpEvent *>(e);
        if (ce->Edit == this)
            HandleCloseUp(ce->Accept);
        return true;
    }
    if (e->type() == PostExitEventType) {
        // PostExitRunning is restored on exit, even through an exception, so later post-exits
        // still run.
        if (PostExitRunning != this && OnPostExit) {
            Tkiv_Custom_Edit *saved = PostExitRunning;
            PostExitRunning = this;
            try {
                OnPostExit(this);
            } catch (...) {
                PostExitRunning = saved;
                throw;
            }
            PostExitRunning = saved;
        }
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(e);
        // Tab with a list open is swallowed so the focus stays. Otherwise OnKeyExPress sees '\t',
        // and normal focus handling continues.
        if (ke->key() == Qt::Key_Tab && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (ListVisible()) {
                ke->accept();
                return true;
            }
            QChar k(u'\t');
            if (OnKeyExPress)
                OnKeyExPress(this, k);
        }
    }
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        int usr = 0;
        const unsigned code = ButtonAt(he->pos(), &usr);
        const QString hint = PartHint(code, usr);
        if (hint.isEmpty()) {
            QToolTip::hideText();
        } else {
            QPalette pal = QToolTip::palette();
            // A pale yellow tip marks a modified field and white an unmodified one. The palette is
            // set for all tooltips.
            pal.setColor(QPalette::ToolTipBase, FTextModified ? QColor(255, 255, 160) : QColor(Qt::white));
            pal.setColor(QPalette::ToolTipText, Qt::black);
            QToolTip::setPalette(pal);
            QToolTip::showText(he->globalPos(), hint, this);
        }
        return true;
    }
    // Repaints so the parts take their disabled look.
    if (e->type() == QEvent::EnabledChange)
        update();
    return QLineEdit::event(e);
}

QString Tkiv_Custom_Edit::PartHint(unsigned code, int userButton) const
{
    TEditHints h;
    h.Control = toolTip();
    h.CheckBox = FCBox.Hint();
    h.History = FHistory.Hint();
    h.ComboBox = FCmBox.Hint();
    h.Dialog = FDialogButton.Hint();
    h.Buttons = FButtons.Hints();
    // The field's text and whether the echo mode hides it go to EditPartHint with the hints.
    return EditPartHint(code, userButton, h, text(), echoMode() != QLineEdit::Normal);
}

} // namespace kiv
