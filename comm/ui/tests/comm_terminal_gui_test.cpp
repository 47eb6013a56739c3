// The channel terminal window: typed keys and paste go to the channel and are not echoed,
// paste is limited, comment lines are grey, palettes colour the view, appends follow the end.

#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/ui/comm_terminal.h"
#include "services/tests/test_qstring_print.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace kiv;

namespace {

// A channel whose writes are kept; received bytes are handed to Process by the test.
class TWireChannel : public TCOMM_DEVICE {
public:
    // AfterConstruction and PrepareDestroy are called from this derived class, pairing the
    // channel's setup and teardown around the test's use.
    TWireChannel() { AfterConstruction(); }
    ~TWireChannel() override { PrepareDestroy(); }
    bool GetActive() const override { return FOpen; }
    bool InternalOpen(bool) override { return FOpen = true; }
    bool InternalClose() override
    {
        FOpen = false;
        return true;
    }
    using TCOMM_DEVICE::InternalWrite;
    // Every successful write is appended to Wire; with FailWrites set each write reports failure
    // and nothing is kept.
    bool InternalWrite(const char *Buf, int Count) override
    {
        if (FailWrites)
            return false;
        Wire.append(Buf, Count);
        return true;
    }
    bool _CheckOpen() override
    {
        FOpen = true;
        return false;
    }
    bool ShowPBoxOnCheckOpen() const override { return false; }
    QString GetChannelName() const override { return QStringLiteral("WIRE"); }
    int GetCommClassID() const override { return 98; }

    QByteArray Wire;
    bool FailWrites = false;

private:
    // The channel starts active, so GetActive is true without any open call.
    bool FOpen = true;
};

class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connections are set up before the channel exists, and TearDown shuts them down only
        // after both the terminal and the channel are gone.
        _InitConnections();
        CommPauses.SettlePause = 0;
        channel = std::make_unique<TWireChannel>();
        channel->WaitFlagForEtx = false;
        channel->TerminalIsActive = true;
        terminal = std::make_unique<TCommTerminal>();
        // Links channel and terminal, so Process output reaches the terminal and the terminal's
        // keys reach InternalWrite.
        channel->SetTerminal(terminal.get());
        terminal->resize(500, 300);
        terminal->show();
        // Key events and viewport grabs need a window that is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(terminal.get()));
        terminal->setFocus();
    }
    void TearDown() override
    {
        // The terminal goes first; DestroyingTheTerminalDetachesItFromTheChannel shows that this
        // clears the channel's pointer to it.
        terminal.reset();
        channel.reset();
        _DoneConnections();
        // CommPauses is global, so its default is restored for the tests that follow.
        CommPauses = TCommPauses{};
    }
    // How many pixels of row r have exactly colour c.
    int PixelsInRow(int r, const QColor &c)
    {
        // Row r covers pixel rows r*CharHeight up to (r+1)*CharHeight, clipped to the image: with
        // CharHeight 16, row 2 is y 32 to 47. Only exact colour matches count, so antialiased edge
        // pixels are not counted.
        const QImage img = terminal->viewport()->grab().toImage();
        int n = 0;
        for (int y = r * terminal->CharHeight(); y < (r + 1) * terminal->CharHeight() && y < img.height();
             ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    }
    std::unique_ptr<TWireChannel> channel;
    std::unique_ptr<TCommTerminal> terminal;
};

TEST_F(Terminal, TypedKeysGoToTheChannelAndAreNotEchoed)
{
    // The prompt is shown first, so the check after typing proves that the keys added nothing to
    // the view; Return goes out as "\r".
    channel->Process("CLIENT>");
    const QString shown = terminal->Text();
    QTest::keyClicks(terminal.get(), QStringLiteral("get-serialnumber"));
    QTest::keyClick(terminal.get(), Qt::Key_Return);
    EXPECT_EQ(channel->Wire, QByteArray("get-serialnumber\r"));
    EXPECT_EQ(terminal->Text(), shown);
}

TEST_F(Terminal, AFailingSendDoesNotLeaveTheKeyHandler)
{
    // With every write failing, the key press must not throw; the terminal instead shows a comment
    // line naming the channel, and its text ends in "//4099\r\n".
    channel->FailWrites = true;
    EXPECT_NO_THROW(QTest::keyClick(terminal.get(), Qt::Key_A));
    EXPECT_TRUE(terminal->Text().contains(QStringLiteral("// WIRE"))) << terminal->Text().toStdString();
    EXPECT_TRUE(terminal->Text().endsWith(QStringLiteral("//4099\r\n")));
}

TEST_F(Terminal, PasteSendsAtMost255CharactersOfTheClipboard)
{
    QString text;
    // 300 digits cycling 0 to 9; only the first 255 reach the wire. Shift+Insert pastes too.
    for (int i = 0; i < 300; ++i)
        text += QChar('0' + i % 10);
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(terminal.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(channel->Wire, text.left(255).toLatin1());
    channel->Wire.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("get-serialnumber\r"));
    QTest::keyClick(terminal.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(channel->Wire, QByteArray("get-serialnumber\r"));
    EXPECT_EQ(terminal->Text(), QString()); // pasted text is not shown either
}

TEST_F(Terminal, NothingIsSentWithoutAChannel)
{
    // With the channel detached, typing and pasting neither write nor display anything.
    channel->SetTerminal(nullptr);
    QTest::keyClicks(terminal.get(), QStringLiteral("abc"));
    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    QTest::keyClick(terminal.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(channel->Wire.isEmpty());
    EXPECT_EQ(terminal->Text(), QString());
}

TEST_F(Terminal, ReceivedTextFollowsTheEndAgainAfterScrolling)
{
    QByteArray lines;
    // 100 lines are more than the 300-pixel view holds, so the view can scroll; PageUp stops
    // following and new data starts it again.
    for (int i = 0; i < 100; ++i)
        lines += "answer " + QByteArray::number(i) + "\r\n";
    channel->Process(lines);
    EXPECT_TRUE(terminal->ScrollToEnd());
    QTest::keyClick(terminal.get(), Qt::Key_PageUp);
    EXPECT_FALSE(terminal->ScrollToEnd());
    channel->Process("CLIENT>");
    EXPECT_TRUE(terminal->ScrollToEnd());
    const int entries = int(terminal->TextIndex().size());
    // The top line while following is entries minus visible rows minus one, e.g. 102 entries and
    // 17 rows give 84.
    EXPECT_EQ(terminal->Delta().y(), entries - terminal->ClientHeightInChars() - 1);
}

TEST_F(Terminal, CommentLinesAreGreyAndDeviceLinesInTheTextColour)
{
    terminal->SetPalette(0);
    terminal->AddComment(QStringLiteral("comment line comment line"));
    channel->Process("device line device line\r\n");
    terminal->viewport()->repaint();
    // Row 0 is the empty line before the first comment, row 1 the comment, row 2 the device text.
    const QColor grey(128, 128, 128), black(0, 0, 0);
    EXPECT_GT(PixelsInRow(1, grey), 10);
    EXPECT_EQ(PixelsInRow(1, black), 0);
    EXPECT_GT(PixelsInRow(2, black), 10);
    EXPECT_EQ(PixelsInRow(2, grey), 0);
}

TEST_F(Terminal, PaletteTwoIsLimeOnNavyOrBlack)
{
    // Palette 2 puts the text in lime, Color_S in navy and Color_E in black. After data arrives
    // the view follows the end on Color_E; Up stops following and the background turns to Color_S.
    terminal->SetPalette(2);
    EXPECT_EQ(channel->PaletteID(), 2);
    EXPECT_EQ(terminal->TextColor(), QColor(0, 255, 0));
    EXPECT_EQ(terminal->Color_S(), QColor(0, 0, 128));
    EXPECT_EQ(terminal->Color_E(), QColor(0, 0, 0));
    channel->Process("x");
    EXPECT_EQ(terminal->BackgroundColor(), QColor(0, 0, 0));
    QTest::keyClick(terminal.get(), Qt::Key_Up);
    EXPECT_EQ(terminal->BackgroundColor(), QColor(0, 0, 128));
}

TEST_F(Terminal, RepaintedRowsTakeNewColoursAndFontSizes)
{
    channel->Process("device line device line\r\n");
    terminal->SetPalette(2);
    terminal->viewport()->repaint();
    const QColor lime(0, 255, 0), yellow(255, 255, 0);
    EXPECT_GT(PixelsInRow(0, lime), 10);
    // Palette 3 draws the text in yellow; none of the earlier lime may remain in the repainted
    // row.
    terminal->SetPalette(3); // the same row, drawn before in other colours
    terminal->viewport()->repaint();
    EXPECT_EQ(PixelsInRow(0, lime), 0);
    EXPECT_GT(PixelsInRow(0, yellow), 10);
    const int narrow = terminal->CharWidth();
    terminal->SetFontSize(20);
    terminal->viewport()->repaint();
    ASSERT_GT(terminal->CharWidth(), narrow);
    // The row is as wide as its characters at the new size.
    const QImage img = terminal->viewport()->grab().toImage();
    // Finds the rightmost yellow pixel in the first CharHeight rows; the row holds 23 characters,
    // so the pixel must lie below 23 new character widths.
    int right = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < terminal->CharHeight(); ++y)
            if (img.pixelColor(x, y) == yellow)
                right = x;
    EXPECT_GT(right, 20 * narrow);
    EXPECT_LT(right, 23 * terminal->CharWidth());
}

TEST_F(Terminal, DestroyingTheTerminalDetachesItFromTheChannel)
{
    // After the terminal is destroyed, Process must not reach the freed terminal.
    terminal.reset();
    EXPECT_EQ(channel->Terminal(), nullptr);
    EXPECT_NO_THROW(channel->Process("still fine"));
}

} // namespace
