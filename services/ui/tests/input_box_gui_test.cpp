// The input boxes with their window: text and number, with and without the password flag.

#include "services/history_list.h"
#include "services/input_box.h"
#include "services/message_box.h"
#include "services/shell_exec.h"
#include "services/tests/test_recording_opener.h"
#include "services/ui/input_box_window.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/number_edits.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace kiv;

namespace {

// Each test starts with an empty history and the window-backed box procedures, so InputBox and
// InputBoxN open a TInputBoxWindow that WhenShown can reach as the active modal widget.
class InputBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearHistory();
        InstallInputBoxWindows();
    }
    void TearDown() override
    {
        // Both procedures are reset after every test; the headless test shows that with no
        // argument the box answers its default button without a window, so later tests never block
        // on one.
        SetInputBoxProc();
        SetInputBoxNProc();
        // Cleared again so history entries written here never reach a test that runs later in the
        // same process.
        ClearHistory();
    }
    // Runs act on the box once it is shown.
    void WhenShown(std::function<void(TInputBoxWindow &)> act)
    {
        // InputBox returns only when its modal box closes, so the action must be queued before the
        // call; a zero-delay timer fires from inside the box's own loop, once it is the active
        // modal widget. The action is copied in because WhenShown returns long before the timer
        // fires.
        QTimer::singleShot(0, [act] {
            auto *box = qobject_cast<TInputBoxWindow *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            act(*box);
        });
    }
};

// Flag word given to every box here; the tests expect it to yield two buttons, the first answering
// mbrs_Ok, with Escape answering mbrs_Cancel.
constexpr std::uint32_t OkCancel = 0x10000100;

} // namespace

TEST_F(InputBoxes, TextIsReturnedAndRecorded)
{
    // Seeds history 17 so the end of the test can show where an accepted text goes: in front of
    // the older entry, giving "typed", "older".
    AddHistory(17, QStringLiteral("older"));
    QString value = QStringLiteral("start");
    bool layoutChecked = false;
    WhenShown([&](TInputBoxWindow &box) {
        auto *ed = box.findChild<Tkiv_Edit *>(QStringLiteral("StrEditor"));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->text(), QStringLiteral("start"));
        // The starting value is fully selected, so the first key typed replaces it rather than
        // appending to it.
        EXPECT_EQ(ed->selectedText(), QStringLiteral("start"));
        EXPECT_EQ(ed->_History().HistoryID(), 17);
        EXPECT_FALSE(ed->_ComboBox().Visible()); // no choices given
        EXPECT_EQ(ed->echoMode(), QLineEdit::Normal);
        // The input line stands 5 pixels below the text, as wide as it.
        EXPECT_EQ(ed->geometry().top(), box.TextArea()->geometry().bottom() + 1 + 5);
        EXPECT_EQ(ed->geometry().left(), box.TextArea()->geometry().left());
        EXPECT_EQ(ed->geometry().width(), box.TextArea()->geometry().width());
        ASSERT_EQ(box.Buttons().size(), 2);
        EXPECT_GT(box.Buttons()[0]->geometry().top(), ed->geometry().bottom());
        layoutChecked = true;
        ed->setText(QStringLiteral("typed"));
        box.Buttons()[0]->click();
    });
    // "%s" is filled from the list to give "Name of it?"; value is the starting text and is
    // written back only on OK; 17 picks the history, and the last argument is the length limit (4
    // in the choices test).
    EXPECT_EQ(InputBox(QStringLiteral("Name of %s?"), {QStringLiteral("it")}, OkCancel, value, 17, 0),
              mbrs_Ok);
    // Proves the queued action ran to its end; had the box closed another way, the layout checks
    // inside it would never have been made.
    EXPECT_TRUE(layoutChecked);
    EXPECT_EQ(value, QStringLiteral("typed"));
    EXPECT_EQ(GetHistory(17), (QStringList{QStringLiteral("typed"), QStringLiteral("older")}));
}

TEST_F(InputBoxes, PasswordIsNeitherRecordedNorOffered)
{
    AddHistory(17, QStringLiteral("visible"));
    QString value;
    WhenShown([&](TInputBoxWindow &box) {
        auto *ed = box.findChild<Tkiv_Edit *>(QStringLiteral("StrEditor"));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->echoMode(), QLineEdit::Password);
        EXPECT_EQ(ed->_History().HistoryID(), 0); // no history button, nothing offered
        // A point three pixels inside the editor's right edge, where a history button would sit;
        // with the password flag there is no part there.
        EXPECT_EQ(ed->ButtonAt(ed->rect().center() + QPoint(ed->width() / 2 - 3, 0)), hcNone);
        QTest::keyClicks(ed, QStringLiteral("s3cret"));
        EXPECT_EQ(ed->PartHint(hcNone, 0), QString());
        QTest::keyClick(ed, Qt::Key_Return); // the default button
    });
    // The password flag comes with history id 17, yet the history keeps only "visible": the flag
    // overrides the id both for offering entries and for recording the answer.
    EXPECT_EQ(InputBox(QStringLiteral("Password?"), {}, OkCancel | InputBoxPassword, value, 17, 0), mbrs_Ok);
    EXPECT_EQ(value, QStringLiteral("s3cret"));
    EXPECT_EQ(GetHistory(17), QStringList{QStringLiteral("visible")});
}

TEST_F(InputBoxes, EscapeCancelsAndKeepsTheValue)
{
    QString value = QStringLiteral("keep");
    WhenShown([](TInputBoxWindow &box) {
        box.Editor()->setText(QStringLiteral("changed"));
        // Escape goes to the window itself, not the editor; the edited text is thrown away and
        // nothing is recorded.
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_EQ(InputBox(QStringLiteral("?"), {}, OkCancel, value, 5, 0), mbrs_Cancel);
    EXPECT_EQ(value, QStringLiteral("keep"));
    EXPECT_TRUE(GetHistory(5).isEmpty());
}

TEST_F(InputBoxes, ChoicesAndLengthOfTheTextLine)
{
    QString value;
    WhenShown([](TInputBoxWindow &box) {
        auto *ed = box.TextEditor();
        EXPECT_TRUE(ed->_ComboBox().Visible());
        EXPECT_EQ(ed->_ComboBox().Items().Strings(),
                  (QStringList{QStringLiteral("red"), QStringLiteral("green")}));
        EXPECT_EQ(ed->MaxLength(), 4);
        QTest::keyClicks(ed, QStringLiteral("gre"));
        EXPECT_EQ(ed->text(), QStringLiteral("gree")); // completed, cut to four
        box.Buttons()[0]->click();
    });
    EXPECT_EQ(InputBox(QStringLiteral("Colour?"), {}, OkCancel, value, 0, 4,
                       {QStringLiteral("red"), QStringLiteral("green")}),
              mbrs_Ok);
    EXPECT_EQ(value, QStringLiteral("gree"));
}

TEST_F(InputBoxes, NumberBoxReturnsTheIntegerAndKnowsNames)
{
    // The fractional start value still shows as the name of the 9600 choice, and the result below
    // is a whole number.
    long double value = 9600.4L;
    WhenShown([](TInputBoxWindow &box) {
        auto *ed = box.findChild<Tkiv_IntListImage *>(QStringLiteral("NumEditor"));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->text(), QStringLiteral("Slow"));
        // Lower-case "fast" is read as the "Fast" choice, so names match regardless of case; the
        // history records the typed text, not the number.
        ed->setText(QStringLiteral("fast"));
        box.Buttons()[0]->click();
    });
    const QList<TIntChoice> items{{QStringLiteral("Slow"), 9600}, {QStringLiteral("Fast"), 115200}};
    EXPECT_EQ(InputBoxN(QStringLiteral("Rate?"), {}, OkCancel, value, 9, items), mbrs_Ok);
    EXPECT_EQ(double(value), 115200.0);
    EXPECT_EQ(GetHistory(9), QStringList{QStringLiteral("fast")});

    long double secret = 1;
    WhenShown([](TInputBoxWindow &box) {
        EXPECT_EQ(box.Editor()->echoMode(), QLineEdit::Password);
        box.Editor()->setText(QStringLiteral("1234"));
        box.Buttons()[0]->click();
    });
    EXPECT_EQ(InputBoxN(QStringLiteral("PIN?"), {}, OkCancel | InputBoxPassword, secret, 9, {}), mbrs_Ok);
    EXPECT_EQ(double(secret), 1234.0);
    EXPECT_EQ(GetHistory(9), QStringList{QStringLiteral("fast")});
}

// Text that is neither a number nor a choice is refused with the field's complaint; the box
// stays until the field holds a number.
TEST_F(InputBoxes, NumberBoxRefusesTextItCannotRead)
{
    QStringList complaints;
    // Captures the complaint instead of showing a window; answering mbrs_Ok lets the refused click
    // return at once so the action can go on.
    SetMessageBoxProc([&](const QString &text, std::uint32_t, int) {
        complaints << text;
        return mbrs_Ok;
    });
    long double value = 5;
    bool stayed = false;
    WhenShown([&](TInputBoxWindow &box) {
        box.Editor()->setText(QStringLiteral("twelve"));
        box.Buttons()[0]->click();
        // Read straight after the refused OK: the box must still be up for the second attempt with
        // "12" to be accepted.
        stayed = box.isVisible();
        box.Editor()->setText(QStringLiteral("12"));
        box.Buttons()[0]->click();
    });
    EXPECT_EQ(InputBoxN(QStringLiteral("Count?"), {}, OkCancel, value, 0, {}), mbrs_Ok);
    // Restored before the assertions, since a failing ASSERT_EQ below returns early and would
    // leave the capturing procedure in place.
    SetMessageBoxProc();
    EXPECT_TRUE(stayed);
    ASSERT_EQ(complaints.size(), 1);
    EXPECT_TRUE(complaints[0].contains(QStringLiteral("twelve"))) << complaints[0].toStdString();
    EXPECT_EQ(double(value), 12.0);
}

// The message box's one-shot settings reach the next input box: the auto-close interval closes
// it with Cancel, the help document adds a Help button that opens it and keeps the box; both are
// used up by that box. A pattern that does not fit its arguments says so, as the message box does.
TEST_F(InputBoxes, OneShotSettingsAndStrictFormatting)
{
    QTemporaryDir dir;
    kiv::testing::TRecordingOpener opener(dir.path());
    ASSERT_TRUE(opener.Ready());
    // The Help button opens its document through the shell opener; the recording one keeps the
    // path it was given, so the test can compare it without opening a viewer.
    SetShellOpener(opener.Program());
    const QString page = dir.filePath(QStringLiteral("help.html"));
    QFile(page).open(QIODevice::WriteOnly);

    // One-shot: the next box takes this interval and resets it to 0, as checked below.
    MsgBoxSettings().AutoCloseMs = 50;
    QString value = QStringLiteral("kept");
    // A box that does not close by itself is answered with OK much later, which fails below.
    QTimer::singleShot(10000, [] {
        if (auto *box = qobject_cast<TInputBoxWindow *>(QApplication::activeModalWidget()))
            box->Buttons()[0]->click();
    });
    // Cancel rather than OK shows the timer closed the box before the 10-second fallback could
    // press OK; the value stays as it was.
    EXPECT_EQ(InputBox(QStringLiteral("Name?"), {}, OkCancel, value, 0, 0), mbrs_Cancel);
    EXPECT_EQ(MsgBoxSettings().AutoCloseMs, 0);
    EXPECT_EQ(value, QStringLiteral("kept"));

    MsgBoxSettings().HelpDocument = page;
    QStringList opened;
    bool stayed = false;
    WhenShown([&](TInputBoxWindow &box) {
        auto *help = box.findChild<QPushButton *>(QStringLiteral("MBTN23"));
        ASSERT_NE(help, nullptr);
        help->click();
        opened = opener.Recorded();
        stayed = box.isVisible();
        box.Buttons()[0]->click();
    });
    EXPECT_EQ(InputBox(QStringLiteral("Name?"), {}, OkCancel, value, 0, 0), mbrs_Ok);
    EXPECT_EQ(opened, QStringList{page});
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(MsgBoxSettings().HelpDocument.isEmpty());

    QString shown;
    WhenShown([&](TInputBoxWindow &box) {
        shown = box.TextArea()->toPlainText();
        box.Buttons()[0]->click();
    });
    long double number = 1;
    // "%d" gets a non-numeric argument, so the box text begins with the format-error line instead
    // of the filled pattern.
    EXPECT_EQ(InputBoxN(QStringLiteral("Count %d?"), {QStringLiteral("many")}, OkCancel, number, 0, {}),
              mbrs_Ok);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("! Format error"))) << shown.toStdString();
    SetShellOpener(QString());
}

TEST_F(InputBoxes, HeadlessBoxAnswersItsDefaultButton)
{
    // With no argument the procedure answers without a window: the default button's mbrs_Ok, the
    // value untouched and no history recorded.
    SetInputBoxProc();
    QString value = QStringLiteral("same");
    EXPECT_EQ(InputBox(QStringLiteral("?"), {}, OkCancel, value, 3, 0), mbrs_Ok);
    EXPECT_EQ(value, QStringLiteral("same"));
    EXPECT_TRUE(GetHistory(3).isEmpty());
}
