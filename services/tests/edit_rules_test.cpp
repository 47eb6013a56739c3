/*
 * Tests the pure rules behind an edit control with extra buttons: layout of the check box, button
 * strip and text; hit codes for mouse points; placement of the drop-down list; lookup in the item
 * list; pasting; the key table; and hints. Each rule is a free function taking plain value structs
 * such as TEditPartsShown, TDropDownRequest or TEditKeyState, and it returns a result struct or a
 * code. The tests build their inputs in tables and need no widget. ComputeEditLayout's result is
 * the input of ButtonByMouse.
 */
#include "services/edit_rules.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(EditRules, LayoutOfTheParts)
{
    // Every button is a square as high as the client, 20 pixels. The history, drop-down, dialog
    // and two user buttons form a strip 5 × 20 = 100 wide, flush with the right edge 202, so it
    // starts at 102 and each button is 20 further on.
    const QRect client(2, 2, 200, 20); // h = 20
    TEditPartsShown all;
    all.CheckBox = all.History = all.DropDown = all.Dialog = true;
    all.UserButtons = 2;
    const TEditLayout l = ComputeEditLayout(client, all);
    EXPECT_EQ(l.CheckBox, QRect(2, 2, 20, 20));
    EXPECT_EQ(l.Strip, QRect(102, 2, 100, 20));
    EXPECT_EQ(l.History, QRect(102, 2, 20, 20));
    EXPECT_EQ(l.DropDown, QRect(122, 2, 20, 20));
    EXPECT_EQ(l.Dialog, QRect(142, 2, 20, 20));
    ASSERT_EQ(l.UserButtons.size(), 2);
    EXPECT_EQ(l.UserButtons[0], QRect(162, 2, 20, 20));
    EXPECT_EQ(l.UserButtons[1], QRect(182, 2, 20, 20));
    // The text keeps a 3-pixel gap after the check box; with no parts it starts 4 pixels in, and
    // the strip is empty.
    EXPECT_EQ(l.Text.left(), 2 + 20 + 3);
    EXPECT_EQ(l.Text.right(), 100); // one pixel left of the strip

    const TEditLayout none = ComputeEditLayout(client, {});
    EXPECT_TRUE(none.Strip.isEmpty());
    EXPECT_EQ(none.Text.left(), 2 + 4);

    TEditPartsShown many;
    many.UserButtons = 20; // kept to 12
    EXPECT_EQ(ComputeEditLayout(QRect(0, 0, 400, 10), many).UserButtons.size(), MaxUserButtons);
}

TEST(EditRules, HitCodes)
{
    TEditPartsShown all;
    all.CheckBox = all.History = all.DropDown = all.Dialog = true;
    all.UserButtons = 3;
    // Six strip buttons of 20 start at 240 - 120 = 120, so x 118 still lies in the text.
    const TEditLayout l = ComputeEditLayout(QRect(0, 0, 240, 20), all);
    struct Row {
        QPoint p;
        unsigned code;
        int user;
    };
    // User buttons get doubling codes 16, 32 and 64 and their 1-based number through the out
    // parameter, which is 0 for every other part; the corner 239, 19 still hits the last button.
    const Row rows[] = {
        {{5, 5}, hcCheckBox, 0},  {{50, 5}, hcNone, 0},      {{118, 5}, hcNone, 0},
        {{125, 5}, hcHistory, 0}, {{145, 5}, hcDropDown, 0}, {{165, 5}, hcDialog, 0},
        {{185, 5}, 16, 1},        {{205, 5}, 32, 2},         {{239, 19}, 64, 3},
    };
    for (const auto &r : rows) {
        int user = -1;
        EXPECT_EQ(ButtonByMouse(l, r.p, true, &user), r.code) << r.p.x();
        EXPECT_EQ(user, r.user) << r.p.x();
    }
    EXPECT_EQ(ButtonByMouse(l, QPoint(5, 5), false), hcNone); // parts not served
    // The first user button's code shifted by 11 maps to button 12, and a non-user code maps to 0.
    EXPECT_EQ(UserButtonOfCode(hcUserButton1 << 11), 12);
    EXPECT_EQ(UserButtonOfCode(hcDialog), 0);
}

TEST(EditRules, DropDownPlacement)
{
    TDropDownRequest base;
    base.EditTopLeft = QPoint(100, 100);
    base.EditTopRight = QPoint(300, 100);
    base.EditWidth = 200;
    base.EditHeight = 22;
    base.Desktop = QSize(1024, 768);
    base.Screen = QSize(1024, 768);
    // Rows are 16 pixels high for this 14-pixel font, so the heights below are multiples of 16
    // before any owner-drawn extra.
    base.FontHeight = 14;
    base.DropDownCount = 10;
    base.FrameAndScrollBar = 20;

    struct Row {
        const char *what;
        int itemCount, dropDownCount, widest;
        QPoint topLeft;
        bool ownerDrawn;
        QRect geometry;
        bool upwards;
    };
    // The list opens at 100 + 22 = 122, as wide as the edit unless the widest item plus
    // FrameAndScrollBar, 400 + 20 = 420, needs more. At 700, 722 + 112 would pass 768, so the list
    // goes up with top 589. At 900, 900 + 420 passes 1024, so its right edge meets the edit's
    // right edge 1100 and its left is 680.
    const Row rows[] = {
        // One item: room for four rows (16 px each).
        {"one item", 1, 10, 50, {100, 100}, false, QRect(100, 122, 200, 64), false},
        {"rows capped by DropDownCount", 30, 10, 50, {100, 100}, false, QRect(100, 122, 200, 160), false},
        {"few rows wanted", 30, 2, 50, {100, 100}, false, QRect(100, 122, 200, 32), false},
        {"near the bottom: upwards, one pixel over the top row",
         5,
         10,
         50,
         {100, 700},
         false,
         QRect(100, 700 - 112 + 1, 200, 112),
         true},
        {"wide items", 3, 10, 400, {100, 100}, false, QRect(100, 122, 420, 80), false},
        {"near the right edge: aligned with the edit's right edge",
         3,
         10,
         400,
         {900, 100},
         false,
         QRect(1100 - 420, 122, 420, 80),
         false},
        {"check boxes: 40 wider, 4 higher", 3, 10, 50, {100, 100}, true, QRect(100, 122, 240, 84), false},
    };
    // Each row changes only its own fields; EditTopRight stays 200 to the right of the top-left.
    for (const auto &r : rows) {
        TDropDownRequest q = base;
        q.ItemCount = r.itemCount;
        q.DropDownCount = r.dropDownCount;
        q.WidestItem = r.widest;
        q.EditTopLeft = r.topLeft;
        q.EditTopRight = r.topLeft + QPoint(200, 0);
        q.OwnerDrawn = r.ownerDrawn;
        const TDropDownPlacement p = PlaceDropDown(q);
        EXPECT_EQ(p.Geometry, r.geometry) << r.what;
        EXPECT_EQ(p.Upwards, r.upwards) << r.what;
    }
}

TEST(EditRules, DropDownOnATinyDesktopAndAtTheLeftEdge)
{
    TDropDownRequest q;
    q.EditTopLeft = QPoint(0, 10);
    q.EditTopRight = QPoint(50, 10);
    q.EditWidth = 50;
    q.EditHeight = 20;
    // Desktop and screen are both tiny, so height and width are limited here rather than by
    // DropDownCount.
    q.Desktop = q.Screen = QSize(300, 100);
    q.ItemCount = 40;
    q.DropDownCount = 40;
    q.WidestItem = 400;
    q.FontHeight = 14;
    const TDropDownPlacement p = PlaceDropDown(q);
    // The list would fill the desktop: a quarter of what is left beside the edit.
    EXPECT_EQ(p.Geometry.height(), (100 - 20) / 4 + 40);
    EXPECT_EQ(p.Geometry.width(), 300); // the screen's width at most
    EXPECT_EQ(p.Geometry.left(), 0);    // 300 - 420 < 0 is held at 0
    // HorizontalExtent reports the widest item even when the list is narrower.
    EXPECT_EQ(p.HorizontalExtent, 400);
}

TEST(EditRules, IndexOfStr)
{
    const QStringList items{QStringLiteral("COM1\t // a"), QStringLiteral(" COM12 "),
                            QStringLiteral("Other")};
    // Matching ignores case. The third argument changes what is compared: with 0, "COM12" misses "
    // COM12 " with its blanks, and with 6 it finds it. With 4, "COM1 x" finds the first item and
    // "COM9" finds nothing.
    EXPECT_EQ(IndexOfStr(items, QStringLiteral("other"), 0), 2);
    EXPECT_EQ(IndexOfStr(items, QStringLiteral("COM12"), 0), -1);
    EXPECT_EQ(IndexOfStr(items, QStringLiteral("COM12"), 6), 1);
    EXPECT_EQ(IndexOfStr(items, QStringLiteral("COM1 x"), 4), 0);
    EXPECT_EQ(IndexOfStr(items, QStringLiteral("COM9"), 4), -1);
}

TEST(EditRules, HardLookup)
{
    const QStringList items{QStringLiteral("ABC"), QStringLiteral("ABD"), QStringLiteral("xyz")};
    struct Row {
        const char *text;
        int caret;
        char key;
        int index;
        const char *result;
        int selStart, selLength;
    };
    // The key is added at the caret, the first item starting with that text regardless of case is
    // taken, and the rest after the typed text is selected: "" plus 'a' gives "ABC", selection 1
    // and 2. A key matching nothing keeps the earlier text's item; with no match at all, the index
    // is -1 and the text is empty.
    const Row rows[] = {
        {"", 0, 'a', 0, "ABC", 1, 2},   {"A", 1, 'b', 0, "ABC", 2, 1},
        {"AB", 2, 'X', 0, "ABC", 2, 1},                             // no ABX: falls back to AB
        {"AB", 2, 'd', 1, "ABD", 3, 0}, {"", 0, 'q', -1, "", 0, 0}, // nothing starts with q: empty
        {"X", 1, 'Y', 2, "xyz", 2, 1},                              // letters compare without case
    };
    for (const auto &r : rows) {
        const TLookupResult got = LookupHard(items, QString::fromLatin1(r.text), r.caret, QChar(r.key), 0);
        EXPECT_EQ(got.ItemIndex, r.index) << r.text << r.key;
        EXPECT_EQ(got.Text, QString::fromLatin1(r.result)) << r.text << r.key;
        EXPECT_EQ(got.SelStart, r.selStart) << r.text << r.key;
        EXPECT_EQ(got.SelLength, r.selLength) << r.text << r.key;
    }
    // The last argument limits the length of the completed text.
    EXPECT_EQ(LookupHard(items, QString(), 0, QChar(u'a'), 2).Text, QStringLiteral("AB")); // cut to MaxLength
}

TEST(EditRules, SoftLookup)
{
    const QStringList items{QStringLiteral("COM1"), QStringLiteral("COM33")};
    // A match completes as hard lookup does: "COM3" becomes "COM33" with the added "3" selected
    // from 4.
    TLookupResult r = LookupSoft(items, QStringLiteral("COM"), 3, QChar(u'3'), true, 0);
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.Text, QStringLiteral("COM33"));
    EXPECT_EQ(r.SelStart, 4);
    EXPECT_EQ(r.SelLength, 1);
    // With no match and the fifth argument true, the typed text stays, with index -1 and Changed
    // set; with false nothing changes.
    r = LookupSoft(items, QStringLiteral("COM"), 3, QChar(u'7'), true, 0);
    EXPECT_FALSE(r.Found);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.ItemIndex, -1);
    EXPECT_EQ(r.Text, QStringLiteral("COM7"));
    EXPECT_EQ(r.SelLength, 0);
    r = LookupSoft(items, QStringLiteral("COM"), 3, QChar(u'7'), false, 0);
    EXPECT_FALSE(r.Changed);
}

TEST(EditRules, SpecialPaste)
{
    struct Row {
        const char *text;
        int selStart, selLength;
        const char *clip;
        int maxLength;
        const char *result;
    };
    // Pasted text gets one blank per line end, runs of blanks shrunk to one and the ends trimmed,
    // and it joins the old text with no blank between. Removing 3 characters from 1 leaves "ho"
    // before "Z". A MaxLength above 0 cuts the result: "12" plus "345678" with 5 gives "12345".
    const Row rows[] = {
        {"x", 0, 0, "a\r\nb", 0, "xa b"},
        {"x", 1, 0, "a\r\nb", 0, "xa b"}, // caret anywhere: appended
        {"hello", 1, 3, "Z", 0, "hoZ"},   // selection deleted first
        {"", 0, 0, "  a\n\nb  ", 0, "a b"},
        {"12", 2, 0, "345678", 5, "12345"},
        // Line ends of every system alike: one blank each (then compressed).
        {"", 0, 0, "Line 4\nBench 2", 0, "Line 4 Bench 2"},
        {"", 0, 0, "Line 4\r\nBench 2", 0, "Line 4 Bench 2"},
        {"", 0, 0, "Line 4\rBench 2", 0, "Line 4 Bench 2"},
        {"x", 1, 0, "a\nb\n", 0, "xa b"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(SpecialPaste(QString::fromLatin1(r.text), r.selStart, r.selLength,
                               QString::fromLatin1(r.clip), r.maxLength),
                  QString::fromLatin1(r.result))
            << r.text << "|" << r.clip;
}

TEST(EditRules, KeyDownTable)
{
    using A = TEditKeyAction;
    const auto alt = Qt::AltModifier;
    const auto ctrl = Qt::ControlModifier;
    struct Row {
        const char *what;
        int key;
        Qt::KeyboardModifiers mods;
        bool listOpen, dialog, checkBox, history, choices;
        A action;
    };
    // With the list open, Alt+Enter closes and accepts, Alt+Up and Alt+Down close and cancel, and
    // other keys are consumed. Alt+Down prefers the choices and Alt+Ctrl+Down the history.
    // Alt+Ctrl+F3 and Alt+Ctrl+Enter open the dialog only when it is usable; otherwise they pass
    // on.
    const Row rows[] = {
        {"Alt+Ctrl+F3 with dialog", Qt::Key_F3, alt | ctrl, false, true, false, false, false, A::Dialog},
        {"Alt+Ctrl+F3 without dialog", Qt::Key_F3, alt | ctrl, false, false, false, false, false, A::PassOn},
        {"Alt+Enter list open", Qt::Key_Return, alt, true, false, false, false, false, A::CloseAccept},
        {"Alt+Ctrl+Enter with dialog", Qt::Key_Return, alt | ctrl, false, true, false, false, false,
         A::Dialog},
        {"Alt+Enter no list, no Ctrl", Qt::Key_Return, alt, false, true, false, false, false, A::PassOn},
        {"Alt+Ctrl+Space with check box", Qt::Key_Space, alt | ctrl, false, false, true, false, false,
         A::ToggleCheckBox},
        {"Alt+Space", Qt::Key_Space, alt, false, false, true, false, false, A::Consume},
        {"Alt+Up list open", Qt::Key_Up, alt, true, false, false, false, false, A::CloseCancel},
        {"Alt+Up", Qt::Key_Up, alt, false, false, false, false, false, A::Consume},
        {"Alt+Down list open", Qt::Key_Down, alt, true, false, false, true, true, A::CloseCancel},
        {"Alt+Down choices first", Qt::Key_Down, alt, false, false, false, true, true, A::OpenChoices},
        {"Alt+Down history when no choices", Qt::Key_Down, alt, false, false, false, true, false,
         A::OpenHistory},
        {"Alt+Ctrl+Down history first", Qt::Key_Down, alt | ctrl, false, false, false, true, true,
         A::OpenHistory},
        {"Alt+Ctrl+Down choices when no history", Qt::Key_Down, alt | ctrl, false, false, false, false, true,
         A::OpenChoices},
        {"Alt+Down nothing to open", Qt::Key_Down, alt, false, false, false, false, false, A::Consume},
        {"Alt+other", Qt::Key_X, alt, false, false, false, false, false, A::Inherited},
        {"any key while the list is open", Qt::Key_Left, {}, true, false, false, false, false, A::Consume},
        {"Ctrl+Tab", Qt::Key_Tab, ctrl, false, false, false, false, false, A::ToggleSoftLookup},
        {"Ctrl+Up", Qt::Key_Up, ctrl, false, false, false, false, true, A::PrevChoice},
        {"Ctrl+Down", Qt::Key_Down, ctrl, false, false, false, false, true, A::NextChoice},
        {"Ctrl+Down without choices", Qt::Key_Down, ctrl, false, false, false, false, false, A::Consume},
        {"plain key", Qt::Key_Left, {}, false, false, false, false, false, A::PassOn},
    };
    // Ctrl+Up and Ctrl+Down step through visible choices; without choices the key is consumed. Alt
    // with an unlisted key goes to the inherited handling.
    for (const auto &r : rows) {
        TEditKeyState s;
        s.ListOpen = r.listOpen;
        s.DialogUsable = r.dialog;
        s.CheckBoxVisible = r.checkBox;
        s.HistoryShown = r.history;
        s.ChoicesVisible = r.choices;
        EXPECT_EQ(EditKeyDownAction(r.key, r.mods, s), r.action) << r.what;
    }
}

TEST(EditRules, HintsPerPart)
{
    TEditHints h;
    h.Buttons = {QStringLiteral("Erase"), QString()};
    struct Row {
        unsigned code;
        int user;
        bool hidesText;
        const char *hint;
    };
    // For hcNone the hint is the edit's text; a text-hiding field shows Control if set, else
    // nothing. A user button shows its Buttons entry, or "Taste" and its number when the entry is
    // empty or missing.
    const Row rows[] = {
        {hcNone, 0, false, "secret"},
        {hcNone, 0, true, ""}, // a password field never shows its text
        {hcCheckBox, 0, false, "Wert des Eingebefeldes aktivieren"},
        {hcHistory, 0, false, "Zuletzt eingegebene werte für dieses Eingebefeld"},
        {hcDropDown, 0, false, "Vorgeschlagene werte für dieses Eingebefeld"},
        {hcDialog, 0, false, "Dialog ..."},
        {16, 1, false, "Erase"},
        {32, 2, false, "Taste 2"},
        {64, 3, false, "Taste 3"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(EditPartHint(r.code, r.user, h, QStringLiteral("secret"), r.hidesText),
                  QString::fromUtf8(r.hint))
            << r.code;
    h.Control = QStringLiteral("Port");
    EXPECT_EQ(EditPartHint(hcNone, 0, h, QStringLiteral("secret"), true), QStringLiteral("Port"));
}

TEST(EditRules, ListCheckBoxCycle)
{
    EXPECT_EQ(NextCheckedValue(UnChecked, false), Checked);
    EXPECT_EQ(NextCheckedValue(Checked, false), UnChecked);
    EXPECT_EQ(NextCheckedValue(Checked, true), UnChecked);
    // An undefined value becomes checked, or unchecked when the second argument is true; for
    // Checked that argument makes no difference.
    EXPECT_EQ(NextCheckedValue(UnDef, false), Checked);
    EXPECT_EQ(NextCheckedValue(UnDef, true), UnChecked);
}
