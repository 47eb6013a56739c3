// The terminal window without a device: its choices reach the terminal, a port text that
// names no port is refused with a message, closing without a port is harmless.

#include "app/ui/terminal_window.h"
#include "app/ui/tests/test_message_boxes.h"
#include "comm/ui/comm_terminal.h"
#include "services/message_box.h"
#include "services/tests/test_qstring_print.h"
#include "test_lang_setup.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace flashwright;
using namespace kiv;
using flashwright::testing::RecordBoxes;

namespace {

// A text with no port number gives port 0, exactly one message quoting the text, and no port
// object.
TEST(TerminalWindowGui, APortTextWithoutANumberIsRefusedWithAMessage)
{
    QStringList boxes;
    SetMessageBoxProc(RecordBoxes(boxes));
    TTerminalWindow w(QStringLiteral("no port"));
    const bool opened = w.OpenPort();
    // The recording hook is removed right after the call, so later tests show real boxes again.
    SetMessageBoxProc();
    EXPECT_FALSE(opened);
    EXPECT_EQ(w.PortNumber(), 0);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("No serial port is chosen: \"no port\".")});
    EXPECT_EQ(w.Port(), nullptr);
}

struct PortTextCase {
    const char *text;
    int number;
};
// Each row builds a window from its text and checks only the port number it derives.
class TerminalWindowPortText : public ::testing::TestWithParam<PortTextCase> {};
TEST_P(TerminalWindowPortText, NamesItsPort)
{
    TTerminalWindow w(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(w.PortNumber(), GetParam().number);
}
// Device paths map to numbers (ttyUSB1 to 34, ttyACM0 to 65), while an empty text or a typo gives
// 0.
INSTANTIATE_TEST_SUITE_P(Table, TerminalWindowPortText,
                         ::testing::Values(PortTextCase{"COM3", 3}, PortTextCase{" com12 ", 12},
                                           PortTextCase{"7", 7}, PortTextCase{"/dev/ttyUSB1", 34},
                                           PortTextCase{"/dev/ttyACM0", 65}, PortTextCase{"", 0},
                                           // a typo never names the port of its digits
                                           PortTextCase{"COM20O", 0}, PortTextCase{"200x", 0},
                                           PortTextCase{"COM200,COM201", 0}));

TEST(TerminalWindowGui, ChoicesInTheWindowReachTheTerminal)
{
    TTerminalWindow w(QStringLiteral("COM3"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *display = w.findChild<QComboBox *>(QStringLiteral("cbDisplay"));
    auto *palette = w.findChild<QComboBox *>(QStringLiteral("cbPalette"));
    ASSERT_NE(display, nullptr);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(display->count(), 5);
    EXPECT_EQ(palette->count(), 7);
    EXPECT_EQ(w.DisplayOption(), soHideSmall20);
    display->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the signal is sent by hand to act like a user's
    // pick; index 3 selects soShowCREtx.
    emit display->activated(3);
    EXPECT_EQ(w.DisplayOption(), soShowCREtx);
    palette->setCurrentIndex(2);
    emit palette->activated(2);
    EXPECT_EQ(w.Terminal()->PaletteID(), 2);
    // Palette 2 shows green text, read back from the terminal itself rather than from the combo
    // box.
    EXPECT_EQ(w.Terminal()->TextColor(), QColor(0, 255, 0));
    EXPECT_FALSE(w.PortOpen());
    // With no port open, the window still accepts the close.
    EXPECT_TRUE(w.close());
}

// A language chosen while the terminal window is open reaches it.
TEST(TerminalWindowGui, FollowsAChangeOfLanguage)
{
    // Loading English first gives a known starting language before the window is built.
    test_support::TShippedLanguages languages;
    languages.Load(QStringLiteral("English"));
    TTerminalWindow w(QStringLiteral("COM3"));
    const struct {
        const char *Language, *Clear, *Close;
    } cases[] = {{"Deutsch", "Leeren", "Schließen"}, {"English", "Clear", "Close"}};
    for (const auto &c : cases) {
        languages.Load(QString::fromLatin1(c.Language));
        QStringList captions;
        // Captions are gathered from every button, so the check does not depend on button object
        // names.
        for (const QPushButton *b : w.findChildren<QPushButton *>())
            captions << b->text();
        // Returning to English after German checks that the change works in both directions.
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c.Clear)))
            << c.Language << ": " << captions.join('|').toStdString();
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c.Close)))
            << c.Language << ": " << captions.join('|').toStdString();
    }
}

} // namespace
