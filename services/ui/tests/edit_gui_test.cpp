// The edit family as a widget: parts and hit codes, the drop-down list, type-ahead, keys,
// paste, modified tracking and the history.

#include "services/history_list.h"
#include "services/tests/test_qstring_print.h"
#include "services/ui/kiv_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace kiv;

namespace {

// A window with one edit and a button beside it.
class EditWindow : public ::testing::Test {
protected:
    // Clears the history first so entries recorded by an earlier test never reach the history
    // button; the window is shown, activated and exposed before the edit takes focus, since the
    // key and focus tests depend on an active window.
    void SetUp() override
    {
        ClearHistory();
        window.resize(320, 120);
        auto *lay = new QVBoxLayout(&window);
        edit = new Tkiv_Edit(&window);
        other = new QPushButton(QStringLiteral("other"), &window);
        lay->addWidget(edit);
        lay->addWidget(other);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        edit->setFocus();
        QApplication::processEvents();
    }
    // An open drop-down list is closed without accepting its selection while the window still
    // exists, so each test starts with DropDownBox() empty; the history is cleared again once the
    // events have settled.
    void TearDown() override
    {
        if (DropDownBox())
            edit->CloseUp(false);
        QApplication::processEvents();
        ClearHistory();
    }
    // Gives the edit its choices and switches the drop-down part on; every list and type-ahead
    // test starts here.
    void Choices(const QStringList &items)
    {
        edit->_ComboBox().SetItems(items);
        edit->_ComboBox().SetVisible(true);
    }
    QPoint Centre(const QRect &r) const { return r.center(); }
    // Clicks the middle of a part rectangle taken from Layout(), which is in edit coordinates,
    // then processes events so a list that the click opens or closes has settled before the test
    // looks.
    void ClickPart(const QRect &r, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(edit, Qt::LeftButton, mods, Centre(r));
        QApplication::processEvents();
    }

    QWidget window;
    Tkiv_Edit *edit = nullptr;
    QPushButton *other = nullptr;
};

} // namespace

// With all six parts on, the strip at the right is five client heights wide (for h = 20, 100
// pixels) and ends at the client's right edge; the text margins leave at least h on the left and
// 5*h on the right, so no part covers the text.
TEST_F(EditWindow, PartsStandWhereTheLayoutSaysAndAnswerTheirHitCodes)
{
    edit->_CheckBox().SetVisible(true);
    edit->_History().SetHistoryID(3);
    Choices({QStringLiteral("one")});
    edit->OnDialog = [](Tkiv_Custom_Edit *) {};
    edit->_DialogButton().SetVisible(true);
    edit->_Buttons().SetVisible(true);
    edit->_Buttons().SetButtonCount(2);
    const TEditLayout l = edit->Layout();
    const int h = l.Client.height();
    ASSERT_GT(h, 8);
    EXPECT_EQ(l.Strip.right(), l.Client.right());
    EXPECT_EQ(l.Strip.width(), 5 * h);
    struct Row {
        QRect r;
        unsigned code;
        int user;
    };
    const Row rows[] = {{l.CheckBox, hcCheckBox, 0}, {l.History, hcHistory, 0}, {l.DropDown, hcDropDown, 0},
                        {l.Dialog, hcDialog, 0},     {l.UserButtons[0], 16, 1}, {l.UserButtons[1], 32, 2},
                        {l.Text, hcNone, 0}};
    for (const auto &r : rows) {
        // user starts at -1 so the check proves that ButtonAt writes it on every hit: the 1-based
        // number for a user button, 0 for any other part and for the text.
        int user = -1;
        EXPECT_EQ(edit->ButtonAt(r.r.center(), &user), r.code);
        EXPECT_EQ(user, r.user);
    }
    // The text keeps clear of the parts.
    EXPECT_GE(edit->textMargins().left(), h);
    EXPECT_GE(edit->textMargins().right(), 5 * h);
    // Hidden parts no longer answer: the old drop-down rectangle now hits nothing, checked through
    // ButtonAt without the user out-parameter.
    edit->SetAllButtonsVisible(false);
    EXPECT_EQ(edit->ButtonAt(l.DropDown.center()), hcNone);
}

// OnButton receives the 1-based number of the clicked user button (UserButtons[2] gives 3), and a
// button fires only when press and release fall on the same enabled button.
TEST_F(EditWindow, ButtonsActOnRelease)
{
    QList<int> pressed;
    bool dialog = false;
    edit->OnButton = [&](Tkiv_Custom_Edit *, int n) { pressed.append(n); };
    edit->OnDialog = [&](Tkiv_Custom_Edit *) { dialog = true; };
    edit->_DialogButton().SetVisible(true);
    edit->_Buttons().SetVisible(true);
    edit->_Buttons().SetButtonCount(3);
    const TEditLayout l = edit->Layout();
    ClickPart(l.UserButtons[2]);
    ClickPart(l.UserButtons[0]);
    ClickPart(l.Dialog);
    EXPECT_EQ(pressed, (QList<int>{3, 1}));
    EXPECT_TRUE(dialog);

    // A press on one button released over another does nothing.
    QTest::mousePress(edit, Qt::LeftButton, {}, l.UserButtons[0].center());
    QTest::mouseRelease(edit, Qt::LeftButton, {}, l.UserButtons[1].center());
    EXPECT_EQ(pressed.size(), 2);

    // While the buttons are disabled, a full click leaves the count at the two presses made above.
    edit->SetButtonsDisabled(true);
    ClickPart(l.UserButtons[0]);
    EXPECT_EQ(pressed.size(), 2);
}

// One click on the check box part flips it, calls OnCheckBox once and counts as a first change, so
// isModified and OnFrsModify follow; while read-only a click neither flips it nor calls the
// handler.
TEST_F(EditWindow, CheckBoxTogglesUnlessReadOnly)
{
    int calls = 0;
    int firstModify = 0;
    edit->OnCheckBox = [&](Tkiv_Custom_Edit *, bool &) { ++calls; };
    edit->OnFrsModify = [&](Tkiv_Custom_Edit *) { ++firstModify; };
    edit->_CheckBox().SetVisible(true);
    ClickPart(edit->Layout().CheckBox);
    EXPECT_TRUE(edit->_CheckBox().Checked());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(edit->isModified());
    EXPECT_EQ(firstModify, 1);
    edit->_CheckBox().SetReadOnly(true);
    ClickPart(edit->Layout().CheckBox);
    EXPECT_TRUE(edit->_CheckBox().Checked());
    EXPECT_EQ(calls, 1);
    // Alt+Ctrl+Space toggles it from the keyboard.
    edit->_CheckBox().SetReadOnly(false);
    QTest::keyClick(edit, Qt::Key_Space, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FALSE(edit->_CheckBox().Checked());
}

// The choices list opens as kind 2 directly under the edit, with equal left edges in screen
// coordinates and never narrower; a click on row 1 closes and frees it, writes that row's text and
// index, and calls OnCloseUp once with id -1, the full list and index 1.
TEST_F(EditWindow, DropDownOpensBelowAndAcceptsAClickedItem)
{
    Choices({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    int closeUps = 0;
    int idSeen = 99;
    edit->OnCloseUp = [&](Tkiv_Custom_Edit *, int id, const QStringList &list, int index, bool &) {
        ++closeUps;
        idSeen = id;
        EXPECT_EQ(list.size(), 3);
        EXPECT_EQ(index, 1);
    };
    ClickPart(edit->Layout().DropDown);
    TDropDownBox *box = DropDownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(edit->ListVisible());
    EXPECT_EQ(edit->OpenListKind(), 2);
    EXPECT_EQ(box->geometry().top(), edit->mapToGlobal(QPoint(0, edit->height())).y());
    EXPECT_EQ(box->geometry().left(), edit->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_GE(box->width(), edit->width());

    const QRect item = box->visualItemRect(box->item(1));
    QTest::mouseMove(box->viewport(), item.center());
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, item.center());
    QApplication::processEvents();
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(DropDownBox(), nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("beta"));
    EXPECT_EQ(edit->_ComboBox().ItemIndex(), 1);
    EXPECT_EQ(closeUps, 1);
    EXPECT_EQ(idSeen, -1);
    EXPECT_TRUE(edit->isModified());
}

// A click elsewhere closes the list without taking its current row 1, so the text stays kept, and
// the click is not swallowed.
TEST_F(EditWindow, AClickOutsideClosesWithoutAcceptingAndDoesNotReopen)
{
    Choices({QStringLiteral("alpha"), QStringLiteral("beta")});
    edit->setText(QStringLiteral("kept"));
    ClickPart(edit->Layout().DropDown);
    ASSERT_TRUE(edit->ListVisible());
    DropDownBox()->setCurrentRow(1);
    int otherClicked = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicked; });
    QTest::mouseClick(other, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("kept"));
    EXPECT_EQ(otherClicked, 1); // the click itself still reaches its target

    // The click on the edit's own drop-down button closes the open list and opens nothing.
    ClickPart(edit->Layout().DropDown);
    ASSERT_TRUE(edit->ListVisible());
    ClickPart(edit->Layout().DropDown);
    QApplication::processEvents();
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("kept"));
}

// Alt+Down opens the list with no row current, so two Down presses land on row 1; Escape closes it
// and leaves the empty text, while Return takes the current row, here row 0, alpha.
TEST_F(EditWindow, KeysOpenMoveAndCloseTheList)
{
    Choices({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(edit->ListVisible());
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(DropDownBox()->currentRow(), 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(edit->text(), QString());

    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("alpha"));

    // Ctrl+Down steps through the choices without a list.
    QTest::keyClick(edit, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("beta"));
    QTest::keyClick(edit, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("alpha"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("alpha"));
}

// A single choice still gets a list four rows tall, each row the font height plus 2: for a font
// height of 15 that is 4 * 17 = 68 pixels.
TEST_F(EditWindow, OneItemListHasRoomForFourRows)
{
    Choices({QStringLiteral("only")});
    edit->ExecuteComboBox();
    ASSERT_NE(DropDownBox(), nullptr);
    const int row = QFontMetrics(edit->font()).height() + 2;
    EXPECT_EQ(DropDownBox()->height(), 4 * row);
}

// With lookup on, the typed text must stay a prefix of a choice: A completes to ABC, B keeps it, X
// matches nothing and is dropped, leaving ABC with the completed C selected; a first key with no
// match leaves the text empty and the index -1.
TEST_F(EditWindow, HardTypeAheadKeepsToTheChoices)
{
    Choices({QStringLiteral("ABC"), QStringLiteral("ABD")});
    edit->_ComboBox().SetLookup(true);
    int comboEvents = 0;
    edit->OnComboBox = [&](Tkiv_Custom_Edit *) { ++comboEvents; };
    QTest::keyClicks(edit, QStringLiteral("ABX"));
    EXPECT_EQ(edit->text(), QStringLiteral("ABC"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("C"));
    EXPECT_EQ(edit->_ComboBox().ItemIndex(), 0);
    EXPECT_EQ(comboEvents, 0); // suppressed while typing
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("Q"));
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(edit->_ComboBox().ItemIndex(), -1);
}

// Without lookup the completion ignores case and only proposes: co becomes COM1 with M1 selected,
// m3 moves to COM33, and 9 overwrites the selected 3 to give the free text COM39, which is no
// choice, so the index is -1.
TEST_F(EditWindow, SoftTypeAheadCompletesButKeepsFreeText)
{
    Choices({QStringLiteral("COM1"), QStringLiteral("COM33")});
    QTest::keyClicks(edit, QStringLiteral("co"));
    EXPECT_EQ(edit->text(), QStringLiteral("COM1"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("M1"));
    QTest::keyClicks(edit, QStringLiteral("m3"));
    EXPECT_EQ(edit->text(), QStringLiteral("COM33"));
    QTest::keyClicks(edit, QStringLiteral("9"));
    EXPECT_EQ(edit->text(), QStringLiteral("COM39"));
    EXPECT_EQ(edit->_ComboBox().ItemIndex(), -1);
    // Ctrl+Tab switches the completion off.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("C"));
    EXPECT_EQ(edit->text(), QStringLiteral("C"));
}

// Ctrl+V joins the clipboard's lines, one CR LF pair becoming one space, and the paste is cut to
// the maximum length: with 3, x plus a b keeps only xa and the space.
TEST_F(EditWindow, SpecialPasteMakesOneLine)
{
    edit->setText(QStringLiteral("x"));
    edit->setCursorPosition(0);
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("xa b"));
    edit->SetMaxLength(3);
    edit->setText(QStringLiteral("x"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("xa "));
}

// OnFrsModify fires on the first change of a cycle, not on each key: three typed keys give one
// call; SetTextModifiedFlag(false) starts a new cycle, and the next Backspace fires it again and
// sets the flag.
TEST_F(EditWindow, FirstModificationIsReportedOncePerCycle)
{
    int first = 0;
    edit->OnFrsModify = [&](Tkiv_Custom_Edit *) { ++first; };
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(first, 1);
    edit->SetTextModifiedFlag(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(first, 2);
    EXPECT_TRUE(edit->TextModifiedFlag());
}

// The hint for the text part repeats the text, except in password echo mode where it is empty; the
// history part answers a fixed text once a history ID is set.
TEST_F(EditWindow, HintsNeverShowAPassword)
{
    edit->setText(QStringLiteral("hunter2"));
    EXPECT_EQ(edit->PartHint(hcNone, 0), QStringLiteral("hunter2"));
    edit->setEchoMode(QLineEdit::Password);
    EXPECT_EQ(edit->PartHint(hcNone, 0), QString());
    edit->_History().SetHistoryID(4);
    EXPECT_EQ(edit->PartHint(hcHistory, 0),
              QString::fromUtf8("Zuletzt eingegebene werte für dieses Eingebefeld"));
}

// An exception from OnCloseUp does not leave CloseUp, or the test would fail; the chosen row is
// still written, the list closed and OnCloseComboBox called once.
TEST_F(EditWindow, ARaisingCloseUpHandlerStillLeavesTheChoice)
{
    Choices({QStringLiteral("one"), QStringLiteral("two")});
    int afterClose = 0;
    edit->OnCloseUp = [](Tkiv_Custom_Edit *, int, const QStringList &, int, bool &) {
        throw std::runtime_error("handler failed");
    };
    edit->OnCloseComboBox = [&](Tkiv_Custom_Edit *) { ++afterClose; };
    edit->ExecuteComboBox();
    DropDownBox()->setCurrentRow(1);
    edit->CloseUp(true);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("two"));
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(afterClose, 1);
}

// Both rows start UnDef; with check boxes shown, a Ctrl+click moves row 0 to UnChecked and a plain
// click moves row 1 to Checked, shown as Qt::Checked, while the list stays open;
// OnDropDownCheckBox is asked for each row in click order.
TEST_F(EditWindow, ListCheckBoxesCycleAndKeepTheListOpen)
{
    Choices({QStringLiteral("a"), QStringLiteral("b")});
    edit->_ComboBox().SetShowCheckBoxes(true);
    edit->_ComboBox().Items().SetObject(0, UnDef);
    edit->_ComboBox().Items().SetObject(1, UnDef);
    QList<int> asked;
    edit->OnDropDownCheckBox = [&](Tkiv_Custom_Edit *, int i, TDDCheckedValues &) { asked.append(i); };
    edit->ExecuteComboBox();
    TDropDownBox *box = DropDownBox();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      box->visualItemRect(box->item(0)).center());
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(box->item(1)).center());
    QApplication::processEvents();
    EXPECT_TRUE(edit->ListVisible());
    EXPECT_EQ(edit->_ComboBox().Items().Objects(0), UnChecked);
    EXPECT_EQ(edit->_ComboBox().Items().Objects(1), Checked);
    EXPECT_EQ(box->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(asked, (QList<int>{0, 1}));
}

// Each RecordHistory call stores the edit's text under its history ID 21; the history list opens
// as kind 1 with the newest entry first, so row 1 is the older first.
TEST_F(EditWindow, HistoryButtonOffersWhatWasRecorded)
{
    edit->_History().SetHistoryID(21);
    edit->setText(QStringLiteral("first"));
    RecordHistory(window);
    edit->setText(QStringLiteral("second"));
    RecordHistory(window);
    ClickPart(edit->Layout().History);
    TDropDownBox *box = DropDownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(edit->OpenListKind(), 1);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->item(0)->text(), QStringLiteral("second"));
    box->setCurrentRow(1);
    edit->CloseUp(true);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("first"));
}

// OnSetText may rewrite a chosen entry before it reaches the edit: keeping what stands before the
// tab turns COM7 with its comment into COM7.
TEST_F(EditWindow, SetTextHookShapesChosenEntries)
{
    Choices({QStringLiteral("COM7\t // comment")});
    edit->OnSetText = [](Tkiv_Custom_Edit *, QString &t) { t = t.section(u'\t', 0, 0); };
    edit->ExecuteComboBox();
    DropDownBox()->setCurrentRow(0);
    edit->CloseUp(true);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("COM7"));
}

namespace {
// Collects Qt's warnings (QLineEdit::setSelection: Invalid start position ...) while alive.
class WarningCatcher {
public:
    // Installs Catch as Qt's message handler and keeps the one it replaced, which the destructor
    // puts back; Caught() is one static list, shared by catchers alive at once.
    WarningCatcher() { Previous = qInstallMessageHandler(&Catch); }
    ~WarningCatcher() { qInstallMessageHandler(Previous); }
    static QStringList &Caught()
    {
        static QStringList caught;
        return caught;
    }

private:
    // Keeps every message above debug and info level; nothing is passed on to the previous handler
    // while the catcher lives.
    static void Catch(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            Caught() << text;
    }
    QtMessageHandler Previous;
};
} // namespace

// Each row starts from an empty field. C completes to COM1 with OM1 selected; COM20 completes to
// COM200 with the last 0 selected, and a Backspace or Delete then removes only that selection
// without completing again; in CO<M the Backspace drops the selected M1 and M completes to COM1
// once more; COM3, 200 and COM2001 begin no choice and stay as typed.
TEST_F(EditWindow, TypeAheadWorksOnTheTextTheHookLeaves)
{
    // The port field: its choices carry a comment behind a tab, the hook keeps the port name.
    Choices({QStringLiteral("COM1\t // /dev/ttyS0"), QStringLiteral("COM2\t // /dev/ttyS1"),
             QStringLiteral("COM200\t // /dev/pts/3")});
    edit->OnSetText = [](Tkiv_Custom_Edit *, QString &t) { t = t.section(u'\t', 0, 0).trimmed(); };
    const struct {
        const char *Keys; // typed; '<' is Backspace, '>' is Delete
        const char *Text, *Selected;
    } rows[] = {
        {"C", "COM1", "OM1"},
        {"COM200", "COM200", ""},
        {"com200", "COM200", ""},
        {"COM20", "COM200", "0"},
        {"COM20<", "COM20", ""},
        {"COM20>", "COM20", ""},
        {"C<", "C", ""},
        {"C>", "C", ""},
        {"CO<M", "COM1", "1"},
        {"COM3", "COM3", ""},
        {"200", "200", ""},
        {"/dev/pts/7", "/dev/pts/7", ""},
        {"COM2001", "COM2001", ""},
        {"COM1<<", "CO", ""},
    };
    WarningCatcher warnings;
    for (const auto &r : rows) {
        edit->clear();
        // Cleared per row, so a warning counts against the row that caused it; every row expects
        // none.
        WarningCatcher::Caught().clear();
        for (const char *k = r.Keys; *k; ++k) {
            if (*k == '<')
                QTest::keyClick(edit, Qt::Key_Backspace);
            else if (*k == '>')
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, QString(QLatin1Char(*k)));
        }
        EXPECT_EQ(edit->text(), QString::fromLatin1(r.Text)) << r.Keys;
        EXPECT_EQ(edit->selectedText(), QString::fromLatin1(r.Selected)) << r.Keys;
        EXPECT_EQ(WarningCatcher::Caught(), QStringList()) << r.Keys;
    }
}

// With no list open, Return and Escape are handed to OnKeyExPress as the characters 13 and 27,
// which the handler maps to E and X; any other key would show up as ?.
TEST_F(EditWindow, EnterAndEscapeReachTheFormWhenNoListIsOpen)
{
    QString keys;
    edit->OnKeyExPress = [&](Tkiv_Custom_Edit *, QChar &k) {
        keys += k == u'\r' ? u'E' : k == QChar(27) ? u'X' : u'?';
    };
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(keys, QStringLiteral("EX"));
}

// OnExit runs as soon as focus moves to the other widget; OnPostExit runs only when events are
// next processed.
TEST_F(EditWindow, PostExitRunsAfterLeavingTheField)
{
    QStringList order;
    edit->OnExit = [&](Tkiv_Custom_Edit *) { order << QStringLiteral("exit"); };
    edit->OnPostExit = [&](Tkiv_Custom_Edit *) { order << QStringLiteral("post"); };
    edit->setFocus();
    QApplication::processEvents();
    other->setFocus();
    EXPECT_EQ(order, QStringList{QStringLiteral("exit")}); // posted, not called at once
    QApplication::processEvents();
    EXPECT_EQ(order, (QStringList{QStringLiteral("exit"), QStringLiteral("post")}));
}

// Moving focus away from the edit closes an open list and frees it once events are processed.
TEST_F(EditWindow, LeavingTheFieldClosesItsList)
{
    Choices({QStringLiteral("a"), QStringLiteral("b")});
    edit->setFocus();
    edit->ExecuteComboBox();
    ASSERT_TRUE(edit->ListVisible());
    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(DropDownBox(), nullptr);
}

// DoneEditControls frees a list that is still open and leaves the edit with no list, kind 0.
TEST_F(EditWindow, EndOfTheUnitFreesAnOpenList)
{
    Choices({QStringLiteral("a")});
    edit->ExecuteComboBox();
    ASSERT_NE(DropDownBox(), nullptr);
    DoneEditControls();
    EXPECT_EQ(DropDownBox(), nullptr);
    EXPECT_FALSE(edit->ListVisible());
    EXPECT_EQ(edit->OpenListKind(), 0);
}
