// The message box's decisions without a window: formatting, titles, buttons, results, colours,
// the text pipeline and the sizes.

#include "services/app_info.h"
#include "services/message_box.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Each text argument is converted to its placeholder's type: "%x" gives upper-case hex, "%p" eight
// hex digits, "%n" thousands groups with two decimals, and "%u" reads -1 as 4294967295. An indexed
// "%0:s" also moves the next plain "%s" on to index 1. "%*d" takes the width from the argument
// before the value.
TEST(MsgBoxFormat, PatternsThatFit)
{
    const struct {
        const char *Pattern;
        QStringList Args;
        const char *Expected;
    } cases[] = {
        {"%s of %d: 100%%", {"a", "7"}, "a of 7: 100%"},
        {"%5d|%-5d|%.3d", {"42", "42", "7"}, "   42|42   |007"},
        {"%x %4x %p", {"255", "10", "4096"}, "FF    A 00001000"},
        {"%.2f %f %n", {"3.14159", "2", "1234567.5"}, "3.14 2.00 1,234,567.50"},
        {"%e", {"100"}, "1.00000000000000E+002"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d", {"4", "7"}, "   7"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%u", {"-1"}, "4294967295"},
    };
    for (const auto &c : cases) {
        QString out;
        EXPECT_TRUE(TryFormatPattern(QString::fromUtf8(c.Pattern), c.Args, out)) << c.Pattern;
        EXPECT_EQ(out, QString::fromUtf8(c.Expected)) << c.Pattern;
    }
}

TEST(MsgBoxFormat, PatternsThatDoNotFitGiveTheFormatError)
{
    const struct {
        const char *Pattern;
        QStringList Args;
    } cases[] = {
        {"%d", {"COM3"}},     // integer placeholder, text argument
        {"%s and %s", {"a"}}, // missing argument
        {"100%", {"a"}},      // lone "%" at the end
        {"%k", {"a"}},        // unknown type
        {"%f", {"1,5"}},      // not a number
        {"%2:s", {"a", "b"}}, // index beyond the arguments
    };
    // On any failure the output stays untouched, and FormatMsgBoxText shows the raw pattern behind
    // the error marker and two carriage returns.
    for (const auto &c : cases) {
        QString out = QStringLiteral("untouched");
        EXPECT_FALSE(TryFormatPattern(QString::fromUtf8(c.Pattern), c.Args, out)) << c.Pattern;
        EXPECT_EQ(out, QStringLiteral("untouched"));
        EXPECT_EQ(FormatMsgBoxText(QString::fromUtf8(c.Pattern), c.Args),
                  QStringLiteral("! Format error\r\r") + QString::fromUtf8(c.Pattern));
    }
    // Without arguments the text is data, "%" and all.
    EXPECT_EQ(FormatMsgBoxText(QStringLiteral("100% %d %s"), {}), QStringLiteral("100% %d %s"));
}

TEST(MsgBoxTitle, KindsAndFallback)
{
    // Titles are built from the application title, so it is set first.
    SetApplicationTitle(QStringLiteral("Flashwright"));
    const struct {
        std::uint32_t Flags;
        const char *Title;
    } cases[] = {
        {0x180, "[ Flashwright]"},
        {0x101, "Flashwright: Error"},
        {0x102, "Flashwright: Information"},
        {0x2203, "Flashwright: Confirmfation"},
        {0x114, "Flashwright: Warnung"},
        {0x100000B5, "Flashwright: Network"},
        {0x106, "Flashwright: Invalid Input"},
        {0x107, "Flashwright: Invalid action"},
        {0x108, "[ Flashwright]"},
        {0x10F, "[ Flashwright]"},
    };
    // Flag words with a known kind give "title: kind", while 0x108, 0x10F and 0x180 fall back to
    // the title in brackets.
    for (const auto &c : cases)
        EXPECT_EQ(GetMsgBoxTitle(c.Flags), QString::fromUtf8(c.Title)) << std::hex << c.Flags;
}

TEST(MsgBoxButtons, FlagsToButtonsAndDefinitions)
{
    // Buttons come back in order as numbers for GetMsgBoxButtonDef, and 0x0001 selects none.
    EXPECT_EQ(MsgBoxButtons(0x10002200), (QList<int>{1, 5, 20}));
    EXPECT_EQ(MsgBoxButtons(0x10040000), (QList<int>{10, 20}));
    EXPECT_TRUE(MsgBoxButtons(0x0001).isEmpty());
    EXPECT_EQ(MsgBoxButtons(0x40000000), (QList<int>{22}));
    const TMsgBoxButtonDef cont = GetMsgBoxButtonDef(12);
    EXPECT_EQ(cont.Caption, QStringLiteral("Continue"));
    // The Continue button's command is mbrs_DoNothing, not mbrs_Continue.
    EXPECT_EQ(cont.Command, mbrs_DoNothing);
    EXPECT_EQ(GetMsgBoxButtonDef(9).Kind, QStringLiteral("BBDOOROPEN"));
    // Numbers past the defined buttons get a generated caption, the cancel command and no kind.
    const TMsgBoxButtonDef res = GetMsgBoxButtonDef(31);
    EXPECT_EQ(res.Caption, QStringLiteral("Res. 31"));
    EXPECT_EQ(res.Command, mbrs_Cancel);
    EXPECT_TRUE(res.Kind.isEmpty());
}

TEST(MsgBoxResults, ModalResultsBothWays)
{
    const struct {
        TMsgBoxResult Command;
        int Modal;
    } table[] = {
        {mbrs_Ok, 1},           {mbrs_Cancel, 2},          {mbrs_Abort, 3},
        {mbrs_Retry, 4},        {mbrs_Ignore, 5},          {mbrs_Yes, 6},
        {mbrs_No, 7},           {mbrs_Close, 8},           {mbrs_TryAgain, 1001},
        {mbrs_Continue, 1002},  {mbrs_YesForAll, 1003},    {mbrs_Execute, 1004},
        {mbrs_DoNothing, 1005}, {mbrs_CancelForAll, 1006}, {mbrs_Help, 9},
        {mbrs_ERROR, 9000},
    };
    // Checking each pair both ways keeps the two maps inverse over the whole table; codes outside
    // it, such as 0 and 10, give mbrs_ERROR.
    for (const auto &t : table) {
        EXPECT_EQ(MsgResultToCmd(t.Command), t.Modal) << int(t.Command);
        EXPECT_EQ(CmdToMsgResult(t.Modal), t.Command) << t.Modal;
    }
    EXPECT_EQ(CmdToMsgResult(0), mbrs_ERROR);
    EXPECT_EQ(CmdToMsgResult(10), mbrs_ERROR);
}

TEST(MsgBoxColours, ColourBits)
{
    const struct {
        std::uint32_t Flags;
        std::uint32_t Back, Text;
    } cases[] = {
        {0x100, 0xFFFBF0, 0}, {0x190, 0x00FF00, 0}, {0x121, 0x0000FF, 0xFFFF00}, {0x1B5, 0x00FFFF, 0},
        {0x1C1, 0xFF0000, 0}, {0x150, 0xFFFF00, 0}, {0x160, 0xFFFBF0, 0},        {0x170, 0xFFFBF0, 0},
    };
    // Both colours are checked per flag word; 0x160 and 0x170 give the same pair as 0x100.
    for (const auto &c : cases) {
        EXPECT_EQ(MsgBoxColours(c.Flags).Background, c.Back) << std::hex << c.Flags;
        EXPECT_EQ(MsgBoxColours(c.Flags).Text, c.Text) << std::hex << c.Flags;
    }
}

TEST(MsgBoxText, LineEndsAndFormattingCharacters)
{
    const struct {
        const char *Shown;
        const char *Formatted;
        const char *Plain;
    } cases[] = {
        {"a\r\nb\r\n\r\n\n", "a\r\nb", "a\r\nb"}, // no empty lines at the end
        {"a\nb", "ab", "ab"},                     // a lone line feed is dropped
        {"a\rb", "a\r\nb", "a\r\nb"},             // a lone carriage return breaks the line
        {"^C|Done^N|^O|one",
         "\x03"
         "Done\r\n\x0F"
         "one",
         "Done\r\none"},
        {"x^T|y", "x\ty", "x\ty"}, // tabs stay in the shown text
        {"! Format error\r\r%d", "! Format error\r\n\r\n%d", "! Format error\r\n\r\n%d"},
    };
    for (const auto &c : cases) {
        // Formatted keeps control characters for the "^C|" and "^O|" markers and turns "^N|" into
        // CRLF. Plain drops those control characters. "^T|" becomes a tab in both.
        const TMsgBoxText t = MsgBoxPrepareText(QString::fromUtf8(c.Shown));
        EXPECT_EQ(t.Formatted, QString::fromUtf8(c.Formatted)) << c.Shown;
        EXPECT_EQ(t.Plain, QString::fromUtf8(c.Plain)) << c.Shown;
    }
    const TMsgBoxText t =
        MsgBoxPrepareText(QStringLiteral("^C|Title^N|text^N|^R|right^N|^O|item^N|^O|item2"));
    // There is one entry per paragraph carrying a marker, holding its index and format code; plain
    // paragraph 1 gets none.
    EXPECT_EQ(MsgBoxParagraphFormats(t.Formatted),
              (QList<TMsgBoxParagraphFormat>{{0, 3}, {2, 18}, {3, 15}, {4, 15}}));
}

TEST(MsgBoxSize, ShortTextWideButtonsAndWrapping)
{
    TMsgBoxSizeInput in;
    in.CharWidth = 10;
    in.LineHeight = 20;
    in.ScreenWidth = 1000;
    in.ScreenHeight = 900;
    in.DesignClientWidth = 250;
    in.TextLines = 1;
    in.ButtonWidths = {60, 60};
    in.Measure = [](int wrap) { return wrap == 0 ? std::pair{100, 40} : std::pair{0, 0}; };
    // With 10-pixel characters, two 60-pixel buttons span 10 + 70 + 60 = 140, so the given width
    // of 250 stands.
    TMsgBoxGeometry g = CalcMsgBoxGeometry(in);
    EXPECT_FALSE(g.Wrap);
    EXPECT_EQ(g.ClientWidth, 250); // the given client width holds 140 + 10 + 20
    EXPECT_EQ(g.TextHeight, 40);
    EXPECT_EQ(g.ClientHeight, 100); // text + 60
    EXPECT_EQ(g.ButtonTop, 60);
    EXPECT_EQ(g.ButtonHeight, 35);
    EXPECT_EQ(g.ButtonLefts, (QList<int>{10 + 50, 80 + 50})); // x ends at 150: shifted by (250 - 150) / 2
    EXPECT_FALSE(g.Scroll);

    in.ButtonWidths = QList<int>(5, 60); // 5 * 70 + 10 = 360 > 250
    // Five buttons need 360, more than 250, so the client widens, the text gets 360 − 20, and the
    // first button keeps its left margin with no centring shift.
    g = CalcMsgBoxGeometry(in);
    EXPECT_EQ(g.ClientWidth, 360);
    EXPECT_EQ(g.TextWidth, 340);
    EXPECT_EQ(g.ButtonLefts.first(), 10);

    int wrapAsked = -1;
    in.ButtonWidths = {60};
    in.TextLines = 40;
    in.Measure = [&](int wrap) {
        if (wrap == 0)
            return std::pair{900, 20};
        wrapAsked = wrap;
        return std::pair{690, 900};
    };
    // The unwrapped text is 900 wide, so Measure is called again with a wrap width. The wrapped
    // height of 900 is over the cap, so Scroll is set, and the width follows the wrapped 690 plus
    // 30 of margins.
    g = CalcMsgBoxGeometry(in);
    EXPECT_TRUE(g.Wrap);
    EXPECT_EQ(wrapAsked, 800 - 100); // four fifths of the screen less ten "W"
    EXPECT_EQ(g.TextHeight, 600);    // two thirds of the screen height
    EXPECT_TRUE(g.Scroll);
    EXPECT_EQ(g.ClientWidth, 690 + 10 + 20);
}

TEST(MsgBoxHeadless, DefaultButtonRules)
{
    // Without a window, MessageBox returns the default button's result: index 2 of buttons 1, 5
    // and 20 gives Cancel, and a failed format still yields mbrs_Ok.
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x2201, -1), mbrs_Yes);
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x10002200, 2), mbrs_Cancel);
    EXPECT_EQ(MessageBox(QStringLiteral("%d"), {QStringLiteral("x")}, 0x100, 0), mbrs_Ok);
}

} // namespace
