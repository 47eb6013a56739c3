/*
 * Holds the widget-free rules of an edit field with buttons. It lays out the check box, the text
 * area and a right-hand strip of square buttons, finds which part the mouse is over, and places
 * the drop-down list on the desktop. It also matches list items for typed look-up, pastes
 * clipboard text as one line, maps key presses to actions, picks hints and steps a three-state
 * check. The code from ButtonByMouse feeds EditPartHint and UserButtonOfCode, and both look-ups
 * rely on FindItemByPrefix. Every function works only on its arguments and keeps no state between
 * calls.
 */
#include "services/edit_rules.h"

#include "services/string_utils.h"

#include <algorithm>

namespace kiv {

TEditLayout ComputeEditLayout(const QRect &client, const TEditPartsShown &parts)
{
    TEditLayout l;
    l.Client = client;
    // Every part is a square as tall as the client area.
    const int h = client.height();
    if (parts.CheckBox)
        l.CheckBox = QRect(client.left(), client.top(), h, h);
    const int users = std::clamp(parts.UserButtons, 0, MaxUserButtons);
    const int count = (parts.History ? 1 : 0) + (parts.DropDown ? 1 : 0) + (parts.Dialog ? 1 : 0) + users;
    // The strip is right-aligned. With a client 200 wide starting at 0, h = 20 and three buttons,
    // x starts at 200 - 60 = 140, and the buttons begin at 140, 160 and 180.
    int x = client.right() + 1 - count * h;
    if (count > 0)
        l.Strip = QRect(x, client.top(), count * h, h);
    auto take = [&](QRect &r) {
        r = QRect(x, client.top(), h, h);
        x += h;
    };
    // Buttons are placed from left to right in this order: history, drop-down, dialog, then the
    // user buttons.
    if (parts.History)
        take(l.History);
    if (parts.DropDown)
        take(l.DropDown);
    if (parts.Dialog)
        take(l.Dialog);
    for (int i = 0; i < users; ++i) {
        QRect r;
        take(r);
        l.UserButtons.append(r);
    }
    // The text starts h + 3 in when there is a check box, otherwise 4 in, and ends 2 pixels before
    // the strip. In the example above with a check box, the text spans x 23 to 138.
    const int left = client.left() + (parts.CheckBox ? h + 3 : 4);
    const int stripLeft = count > 0 ? l.Strip.left() : client.right() + 1;
    l.Text = QRect(QPoint(left, client.top()), QPoint(stripLeft - 2, client.bottom()));
    return l;
}

unsigned ButtonByMouse(const TEditLayout &layout, const QPoint &p, bool allButtonsVisible, int *userButton)
{
    if (userButton)
        *userButton = 0;
    // Nothing is hit while the buttons are hidden or when the point is inside the text area.
    if (!allButtonsVisible || layout.Text.contains(p) || layout.Text == layout.Client)
        return hcNone;
    if (!layout.CheckBox.isEmpty() && layout.CheckBox.contains(p))
        return hcCheckBox;
    if (!layout.History.isEmpty() && layout.History.contains(p))
        return hcHistory;
    if (!layout.DropDown.isEmpty() && layout.DropDown.contains(p))
        return hcDropDown;
    if (!layout.Dialog.isEmpty() && layout.Dialog.contains(p))
        return hcDialog;
    for (int i = 0; i < layout.UserButtons.size(); ++i) {
        if (layout.UserButtons[i].contains(p)) {
            if (userButton)
                *userButton = i + 1;
            // User button i (counted from 0) gives hcUserButton1 shifted left by i, and userButton
            // receives i + 1; for example, the second button gives hcUserButton1 << 1 and 2.
            return hcUserButton1 << i;
        }
    }
    return hcNone;
}

int UserButtonOfCode(unsigned code)
{
    // This reverses the shift used by ButtonByMouse: hcUserButton1 << 2 gives 3. Any other code,
    // including hcNone or a combination of bits, gives 0.
    for (int n = 1; n <= MaxUserButtons; ++n)
        if (code == (hcUserButton1 << (n - 1)))
            return n;
    return 0;
}

TDropDownPlacement PlaceDropDown(const TDropDownRequest &r)
{
    TDropDownPlacement out;
    // bottom is the first row below the edit, where the list opens by default.
    const int bottom = r.EditTopLeft.y() + r.EditHeight;

    int width = r.EditWidth;
    int w = 0;
    // With auto width the list is at least the widest item plus 20, and never less than 30. For
    // example, an edit 100 wide with a widest item of 150 gives 170, plus 40 when owner-drawn.
    if (r.AutoWidth && r.ItemCount > 0) {
        w = r.WidestItem;
        width = std::max(width, std::max(w + 20, 30));
    }
    if (r.OwnerDrawn)
        width += 40;
    const int listWidth = std::max(width, r.EditWidth);

    // The row count is the larger of 4 and ItemCount + 2, capped at DropDownCount: 10 items with
    // DropDownCount 8 give 8 rows, and 1 item gives 4. Each row is |FontHeight| + 2 high.
    const int rows = std::min(r.DropDownCount, std::max(4, r.ItemCount + 2));
    int height = rows * (std::abs(r.FontHeight) + 2) + (r.OwnerDrawn ? 4 : 0);
    const int deskH = r.Desktop.height();
    const int deskW = r.Desktop.width();
    // A list as tall as the desktop less the edit is cut to a quarter of that space.
    if (height >= deskH - r.EditHeight)
        height = (deskH - r.EditHeight) / 4;

    int top = bottom;
    // If the list would run past the desktop's bottom, it opens upwards, with its last row on the
    // edit's top row.
    if (bottom + height > deskH) {
        top = r.EditTopLeft.y() - height + 1;
        out.Upwards = true;
    }
    int left = r.EditTopLeft.x();
    // If the list runs off the right edge, it is aligned to the edit's right end; when that would
    // put it within 1 pixel of the left edge, it is aligned to the desktop's right edge instead.
    if (r.EditTopLeft.x() + listWidth > deskW)
        left = (r.EditTopRight.x() - listWidth > 1) ? r.EditTopRight.x() - listWidth : deskW - listWidth;

    const int finalWidth = std::min(r.Screen.width(), listWidth);
    if (finalWidth - r.FrameAndScrollBar < w)
        height += 40; // room for the horizontal scroll bar
    // w stays 0 without auto width, so the extent is then 0.
    out.HorizontalExtent = w;
    // The height is capped at the screen height less 30, and negative positions are moved to 0.
    height = std::min(r.Screen.height() - 30, height);
    out.Geometry = QRect(std::max(0, left), std::max(0, top), finalWidth, height);
    out.Rows = rows;
    return out;
}

int IndexOfStr(const QStringList &items, const QString &S, int CompLen, Qt::CaseSensitivity cs)
{
    // A CompLen of zero or less compares whole strings. Otherwise both sides are cut to CompLen
    // characters and passed through TrimStr before comparing.
    if (CompLen <= 0) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].compare(S, cs) == 0)
                return i;
        return -1;
    }
    const QString key = TrimStr(S.left(CompLen));
    for (int i = 0; i < items.size(); ++i)
        if (TrimStr(items[i].left(CompLen)).compare(key, cs) == 0)
            return i;
    return -1;
}

int FindItemByPrefix(const QStringList &items, const QString &prefix)
{
    for (int i = 0; i < items.size(); ++i)
        if (Pos1u(prefix, items[i], false))
            return i;
    return -1;
}

namespace {

QString Cut(const QString &s, int maxLength) { return maxLength > 0 ? s.left(maxLength) : s; }

QString PrefixOf(const QString &text, int caretPos, QChar key)
{
    // The caret is clamped to the text, and everything after it is dropped before the key is
    // added.
    return text.left(std::clamp(caretPos, 0, int(text.size()))) + key;
}

} // namespace

TLookupResult LookupHard(const QStringList &items, const QString &text, int caretPos, QChar key,
                         int maxLength)
{
    TLookupResult r;
    r.Changed = true;
    QString prefix = PrefixOf(text, caretPos, key);
    // The typed prefix loses one character per pass until an item matches: text "ab" with caret 2
    // and key 'x' tries "abx", then "ab", then "a". If nothing matches, the text is cleared and
    // ItemIndex is -1, while Changed stays true.
    while (!prefix.isEmpty()) {
        const int i = FindItemByPrefix(items, prefix);
        if (i >= 0) {
            r.Found = true;
            r.ItemIndex = i;
            r.Text = Cut(items[i], maxLength);
            // The part after the prefix is selected so that further typing replaces it: item
            // "apple" with prefix "ap" gives SelStart 2 and SelLength 3. A text shorter than the
            // prefix gives SelLength 0.
            r.SelStart = std::min(int(prefix.size()), int(r.Text.size()));
            r.SelLength = int(r.Text.size()) - r.SelStart;
            return r;
        }
        prefix.chop(1);
    }
    r.ItemIndex = -1;
    r.Text.clear();
    return r;
}

TLookupResult LookupSoft(const QStringList &items, const QString &text, int caretPos, QChar key, bool accept,
                         int maxLength)
{
    TLookupResult r;
    const QString prefix = PrefixOf(text, caretPos, key);
    const int i = FindItemByPrefix(items, prefix);
    if (i >= 0) {
        r.Changed = r.Found = true;
        r.ItemIndex = i;
        r.Text = Cut(items[i], maxLength);
    } else if (accept) {
        r.Changed = true;
        r.ItemIndex = -1;
        r.Text = Cut(prefix, maxLength);
    } else {
        return r;
    }
    r.SelStart = std::min(int(prefix.size()), int(r.Text.size()));
    r.SelLength = int(r.Text.size()) - r.SelStart;
    return r;
}

QString SpecialPaste(const QString &text, int selStart, int selLength, const QString &clip, int maxLength)
{
    QString rest = text;
    // The selection is removed, and the cleaned clipboard text is appended after what remains:
    // "abcdef" with selection 2,2 and clipboard "x\r\ny" gives "abefx y" before OptimizeStr and
    // the length cut.
    if (selLength > 0)
        rest.remove(selStart, selLength);
    // Line ends of any system (CR LF, LF, CR) become one blank each.
    QString add = clip;
    // CR LF is replaced before lone CR and LF, so that a two-character line end yields one blank
    // rather than two.
    add.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    add.replace(u'\r', u' ');
    add.replace(u'\n', u' ');
    return Cut(OptimizeStr(rest + add), maxLength);
}

TEditKeyAction EditKeyDownAction(int key, Qt::KeyboardModifiers mods, const TEditKeyState &s)
{
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Keys pressed with Alt are resolved first, and any Alt key not listed goes to the inherited
    // handler.
    if (alt) {
        if (ctrl && key == Qt::Key_F3)
            return s.DialogUsable ? TEditKeyAction::Dialog : TEditKeyAction::PassOn;
        if (enter) {
            if (s.ListOpen)
                return TEditKeyAction::CloseAccept;
            if (ctrl && s.DialogUsable)
                return TEditKeyAction::Dialog;
            return TEditKeyAction::PassOn;
        }
        // Alt+Space is always taken: it toggles the check box with Ctrl when one is visible, and
        // is otherwise consumed.
        if (key == Qt::Key_Space)
            return ctrl && s.CheckBoxVisible ? TEditKeyAction::ToggleCheckBox : TEditKeyAction::Consume;
        if (key == Qt::Key_Up)
            return s.ListOpen ? TEditKeyAction::CloseCancel : TEditKeyAction::Consume;
        // Alt+Down closes an open list. Otherwise plain Alt+Down prefers the choices, while
        // Ctrl+Alt+Down prefers the history.
        if (key == Qt::Key_Down) {
            if (s.ListOpen)
                return TEditKeyAction::CloseCancel;
            if (ctrl) {
                if (s.HistoryShown)
                    return TEditKeyAction::OpenHistory;
                return s.ChoicesVisible ? TEditKeyAction::OpenChoices : TEditKeyAction::Consume;
            }
            if (s.ChoicesVisible)
                return TEditKeyAction::OpenChoices;
            return s.HistoryShown ? TEditKeyAction::OpenHistory : TEditKeyAction::Consume;
        }
        return TEditKeyAction::Inherited;
    }
    // Without Alt, an open list swallows every key that reaches this point.
    if (s.ListOpen)
        return TEditKeyAction::Consume;
    if (ctrl && key == Qt::Key_Tab)
        return TEditKeyAction::ToggleSoftLookup;
    // Ctrl+Up and Ctrl+Down step through the choices, and are consumed when no choices are
    // visible.
    if (ctrl && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (!s.ChoicesVisible)
            return TEditKeyAction::Consume;
        return key == Qt::Key_Up ? TEditKeyAction::PrevChoice : TEditKeyAction::NextChoice;
    }
    return TEditKeyAction::PassOn;
}

QString EditPartHint(unsigned code, int userButton, const TEditHints &hints, const QString &text,
                     bool hidesText)
{
    // A blank hint falls back to the built-in text.
    auto orDefault = [](const QString &h, const char *def) {
        return h.isEmpty() ? QString::fromUtf8(def) : h;
    };
    switch (code) {
    // The field body shows the Control hint when there is one, otherwise its own text, unless that
    // text is hidden.
    case hcNone:
        if (!hints.Control.isEmpty())
            return hints.Control;
        return hidesText ? QString() : text;
    case hcCheckBox:
        return orDefault(hints.CheckBox, "Wert des Eingebefeldes aktivieren");
    case hcHistory:
        return orDefault(hints.History, "Zuletzt eingegebene werte für dieses Eingebefeld");
    case hcDropDown:
        return orDefault(hints.ComboBox, "Vorgeschlagene werte für dieses Eingebefeld");
    case hcDialog:
        return orDefault(hints.Dialog, "Dialog ...");
    default:
        break;
    }
    // A user button without its own hint shows "Taste n", so the third button gives "Taste 3". The
    // index is checked against Buttons.size() before it is used.
    if (userButton > 0) {
        if (userButton - 1 < hints.Buttons.size() && !hints.Buttons[userButton - 1].isEmpty())
            return hints.Buttons[userButton - 1];
        return QStringLiteral("Taste ") + QString::number(userButton);
    }
    return QString();
}

TDDCheckedValues NextCheckedValue(TDDCheckedValues v, bool ctrlHeld)
{
    // UnChecked and Checked alternate. UnDef, or any other value, moves to Checked, or to
    // UnChecked when Ctrl is held.
    switch (v) {
    case UnChecked:
        return Checked;
    case Checked:
        return UnChecked;
    case UnDef:
    default:
        return ctrlHeld ? UnChecked : Checked;
    }
}

} // namespace kiv
