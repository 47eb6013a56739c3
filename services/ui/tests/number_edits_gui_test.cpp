// The number fields as widgets: typing through the filter, leaving the field, validation
// messages, paste and the list field's names.

#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/ui/number_edits.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

class NumberWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layout and all three widgets are parented to the window, so the window frees them
        // when each test ends.
        auto *lay = new QVBoxLayout(&window);
        number = new Tkiv_IntImage(&window);
        list = new Tkiv_IntListImage(&window);
        other = new QPushButton(QStringLiteral("other"), &window);
        lay->addWidget(number);
        lay->addWidget(list);
        lay->addWidget(other);
        window.show();
        window.activateWindow();
        // Key clicks and focus changes need a mapped window, so the test stops here if the window
        // never became visible.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Each message text and its flags are recorded here, and the recorder returns Cancel, so
        // no real dialog appears.
        SetMessageBoxProc([this](const QString &text, std::uint32_t flags, int) {
            messages.append(text);
            lastFlags = flags;
            return mbrs_Cancel;
        });
    }
    // Restores the default message box procedure so that later tests get real dialogs again.
    void TearDown() override { SetMessageBoxProc(); }
    // Types into a field and leaves it.
    void Type(Tkiv_Custom_Edit *e, const QString &keys, bool selectAll = true)
    {
        e->setFocus();
        // With selectAll the keys replace the whole text; without it they are inserted at the
        // cursor.
        if (selectAll)
            e->selectAll();
        QTest::keyClicks(e, keys);
        // Moving focus to the button triggers the field's leave handling (formatting or failing).
        // processEvents delivers the focus events before the caller reads the text.
        other->setFocus();
        QApplication::processEvents();
    }

    QWidget window;
    Tkiv_IntImage *number = nullptr;
    Tkiv_IntListImage *list = nullptr;
    QPushButton *other = nullptr;
    QStringList messages;
    std::uint32_t lastFlags = 0;
};

} // namespace

TEST_F(NumberWindow, StartsAtZero)
{
    EXPECT_EQ(number->text(), QStringLiteral("0"));
    EXPECT_EQ(number->Value(), 0);
}

TEST_F(NumberWindow, TypingAndLeaving)
{
    // The stored value is the shown number times ten to the power of Comma. For example, comma 2
    // and "1.5" shows "1.50" and holds 150.
    struct Row {
        int comma;
        bool autoComma;
        const char *keys;
        const char *shown;
        qint64 value;
    };
    const Row rows[] = {
        {2, false, "1.5", "1.50", 150},
        {0, false, "1.5", "15", 15}, // no decimals: the point is dropped
        {0, true, "3,25", "3.25", 325},
        {0, false, "$1F", "31", 31},
        {0, false, "1FH", "31", 31},
        {0, false, "0x1F", "31", 31},
        {0, false, "1E3", "1000", 1000},
        {2, false, "12abc", "12ABC", 0}, // hex letters pass the filter; a failed text stays as typed
    };
    for (const auto &r : rows) {
        number->SetAutoComma(r.autoComma);
        number->Logic().Comma = r.comma;
        // Exponent is reset on every row so that a setting from one row cannot change how the next
        // row is read.
        number->Logic().Exponent = 0;
        Type(number, QString::fromLatin1(r.keys));
        EXPECT_EQ(number->text(), QString::fromLatin1(r.shown)) << r.keys;
        // When the input fails, the text stays as typed and Value is not compared. Only the
        // "12abc" row may take this branch.
        if (!number->ErrorInput())
            EXPECT_EQ(number->Value(), r.value) << r.keys;
        else
            EXPECT_STREQ(r.keys, "12abc") << "only the last row fails";
    }
    EXPECT_EQ(number->Comma(), 2); // the field of the last row
}

TEST_F(NumberWindow, SignKeys)
{
    number->SetValue(7);
    number->setFocus();
    // The cursor is after the digit, yet minus and plus still switch the sign of the whole number.
    number->setCursorPosition(1);
    QTest::keyClick(number, Qt::Key_Minus);
    EXPECT_EQ(number->text(), QStringLiteral("-7"));
    QTest::keyClick(number, Qt::Key_Plus);
    EXPECT_EQ(number->text(), QStringLiteral("7"));
    // With the whole text selected, minus replaces it and leaves a lone "-".
    number->selectAll();
    QTest::keyClick(number, Qt::Key_Minus);
    EXPECT_EQ(number->text(), QStringLiteral("-"));
}

TEST_F(NumberWindow, LeadZerosAndDecimals)
{
    // Lead zero pads to four digits, so 7 shows as "0007".
    number->SetLeadZero(4);
    number->SetValue(7);
    EXPECT_EQ(number->text(), QStringLiteral("0007"));
    number->SetLeadZero(0);
    // With three decimals, the integer -5 shows as -0.005.
    number->SetComma(3);
    number->SetValue(-5);
    EXPECT_EQ(number->text(), QStringLiteral("-0.005"));
    number->SetFloatValue(0.125L);
    EXPECT_EQ(number->text(), QStringLiteral("0.125"));
    number->SetComma(2);
    number->SetFloatValue(0.125L);
    EXPECT_EQ(number->text(), QStringLiteral("0.12"));
}

TEST_F(NumberWindow, ValidationMessages)
{
    // The range is 1 .. 10, so "11" fails and gives exactly one recorded message with the range
    // text.
    number->SetMinValue(1);
    number->SetMaxValue(10);
    number->setText(QStringLiteral("11"));
    EXPECT_FALSE(number->ValidateInput());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QString::fromUtf8("^C|nur Werte 1 .. 10 sind möglich."));
    EXPECT_EQ(lastFlags, 0x100000B5u);

    number->setText(QStringLiteral("5"));
    EXPECT_TRUE(number->ValidateInput());

    // Empty text is read as 0 until SetValidNullValue allows an empty field.
    number->setText(QString());
    EXPECT_FALSE(number->ValidateInput()); // empty counts as 0, outside 1 .. 10
    number->SetValidNullValue(true);
    number->setText(QString());
    EXPECT_TRUE(number->ValidateInput());

    number->setText(QStringLiteral("x7"));
    EXPECT_FALSE(number->ValidateInput());
    EXPECT_EQ(messages.last(), QString::fromUtf8("^C|Eingegebene Wert: \"x7\" hier ist unzulässig!"));
    EXPECT_EQ(number->palette().color(QPalette::Base),
              window.palette().color(QPalette::Base)); // colours restored
}

TEST_F(NumberWindow, PasteIntoAnEmptyFieldFormatsTheNumber)
{
    // The clipboard text has leading spaces and a line break. Pasted into an empty field, it
    // becomes "42", is formatted with two decimals and holds 4200.
    number->SetComma(2);
    number->setText(QString());
    QApplication::clipboard()->setText(QStringLiteral("  42\r\n"));
    number->setFocus();
    QTest::keyClick(number, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(number->text(), QStringLiteral("42.00"));
    EXPECT_EQ(number->Value(), 4200);
}

TEST_F(NumberWindow, ListFieldShowsNamesOfItsNumbers)
{
    // A value that has a name shows the name and selects its combo index; any other value shows
    // digits with index -1.
    list->Items().Add(QStringLiteral("Slow"), 9600);
    list->Items().Add(QStringLiteral("Fast"), 115200);
    list->SetValue(115200);
    EXPECT_EQ(list->text(), QStringLiteral("Fast"));
    EXPECT_EQ(list->_ComboBox().ItemIndex(), 1);
    list->SetValue(300);
    EXPECT_EQ(list->text(), QStringLiteral("300"));
    EXPECT_EQ(list->_ComboBox().ItemIndex(), -1);
    // The lower-case "slow" matches "Slow", and the field then shows the stored spelling.
    Type(list, QStringLiteral("slow"));
    EXPECT_EQ(list->Value(), 9600);
    EXPECT_EQ(list->text(), QStringLiteral("Slow"));
    list->ValueByString(QStringLiteral("Fast"), 0);
    EXPECT_EQ(list->Value(), 115200);
}

TEST_F(NumberWindow, StoredValueRoundTripsBeyond32Bits)
{
    // With two decimals, 21474836.48 is stored as 2147483648, one above the largest signed 32-bit
    // value 2147483647. Writing and reading back must therefore keep 64 bits.
    number->SetComma(2);
    number->setText(QStringLiteral("21474836.48"));
    TKIV_CustomIniFile ini(QString(), iMemory);
    number->WriteValue(ini, QStringLiteral("S"), QStringLiteral("K"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()),
              QStringLiteral("2147483648"));
    number->SetValue(0);
    number->ReadValue(ini, QStringLiteral("S"), QStringLiteral("K"), 0);
    EXPECT_EQ(number->text(), QStringLiteral("21474836.48"));
}
