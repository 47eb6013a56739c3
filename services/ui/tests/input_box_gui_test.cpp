// The input boxes with their window: text and number, with and without the password flag.

#include "services/history_list.h"
#include "services/input_box.h"
#include "services/ui/input_box_window.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/number_edits.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace kiv;

namespace {

class InputBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearHistory();
        InstallInputBoxWindows();
    }
    void TearDown() override
    {
        SetInputBoxProc();
        SetInputBoxNProc();
        ClearHistory();
    }
    // Runs act on the box once it is shown.
    void WhenShown(std::function<void(TInputBoxWindow &)> act)
    {
        QTimer::singleShot(0, [act] {
            auto *box = qobject_cast<TInputBoxWindow *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            act(*box);
        });
    }
};

constexpr std::uint32_t OkCancel = 0x10000100;

} // namespace

TEST_F(InputBoxes, TextIsReturnedAndRecorded)
{
    AddHistory(17, QStringLiteral("older"));
    QString value = QStringLiteral("start");
    bool layoutChecked = false;
    WhenShown([&](TInputBoxWindow &box) {
        auto *ed = box.findChild<Tkiv_Edit *>(QStringLiteral("StrEditor"));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->text(), QStringLiteral("start"));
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
    EXPECT_EQ(InputBox(QStringLiteral("Name of %s?"), {QStringLiteral("it")}, OkCancel, value, 17, 0),
              mbrs_Ok);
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
        EXPECT_EQ(ed->ButtonAt(ed->rect().center() + QPoint(ed->width() / 2 - 3, 0)), hcNone);
        QTest::keyClicks(ed, QStringLiteral("s3cret"));
        EXPECT_EQ(ed->PartHint(hcNone, 0), QString());
        QTest::keyClick(ed, Qt::Key_Return); // the default button
    });
    EXPECT_EQ(InputBox(QStringLiteral("Password?"), {}, OkCancel | InputBoxPassword, value, 17, 0), mbrs_Ok);
    EXPECT_EQ(value, QStringLiteral("s3cret"));
    EXPECT_EQ(GetHistory(17), QStringList{QStringLiteral("visible")});
}

TEST_F(InputBoxes, EscapeCancelsAndKeepsTheValue)
{
    QString value = QStringLiteral("keep");
    WhenShown([](TInputBoxWindow &box) {
        box.Editor()->setText(QStringLiteral("changed"));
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
    long double value = 9600.4L;
    WhenShown([](TInputBoxWindow &box) {
        auto *ed = box.findChild<Tkiv_IntListImage *>(QStringLiteral("NumEditor"));
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->text(), QStringLiteral("Slow"));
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

TEST_F(InputBoxes, HeadlessBoxAnswersItsDefaultButton)
{
    SetInputBoxProc();
    QString value = QStringLiteral("same");
    EXPECT_EQ(InputBox(QStringLiteral("?"), {}, OkCancel, value, 3, 0), mbrs_Ok);
    EXPECT_EQ(value, QStringLiteral("same"));
    EXPECT_TRUE(GetHistory(3).isEmpty());
}
