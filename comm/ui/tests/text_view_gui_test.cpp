// The text view window: following the end and its backgrounds, keys, wheel and zoom, the
// front cut seen from a scrolled view, the caret, saving as UTF-16LE.

#include "comm/ui/text_view.h"
#include "services/message_box.h"
#include "services/tests/test_qstring_print.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A view of a known client size, shown so that it paints and takes the focus.
class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed client size keeps ClientWidthInChars and ClientHeightInChars the same across
        // runs.
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }
    void AddLines(int n)
    {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("line %1\r\n").arg(i);
        view.AddText(s);
    }
    // The colour of a pixel near the bottom-right corner of the client area, where no text is.
    QColor Background()
    {
        const QImage img = view.viewport()->grab().toImage();
        // Three pixels in from the bottom-right corner, where no text is drawn.
        return img.pixelColor(img.width() - 3, img.height() - 3);
    }
    void Wheel(int delta, Qt::KeyboardModifiers mods)
    {
        const QPointF pos(20, 20);
        // A vertical angle delta at (20, 20); 120 is one wheel notch.
        QWheelEvent ev(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &ev);
    }
    TWA_TextView view;
};

TEST_F(View, MetricsComeFromTheFixedPitchFont)
{
    const QFontMetrics fm(view.font());
    EXPECT_EQ(view.CharWidth(), fm.horizontalAdvance(QStringLiteral("W")));
    EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("i")), view.CharWidth()); // fixed pitch
    EXPECT_EQ(view.ClientWidthInChars(), view.viewport()->width() / view.CharWidth());
    EXPECT_EQ(view.ClientHeightInChars(), view.viewport()->height() / view.CharHeight());
    EXPECT_EQ(view.FontSize(), TWA_CustomTextView::DefaultFontSize);
    // "Courier New", or its metric-compatible stand-in.
    const QString family = QFontInfo(view.font()).family();
    EXPECT_TRUE(family == QLatin1String("Courier New") || family == QLatin1String("Liberation Mono"))
        << family.toStdString();
}

TEST_F(View, FollowingTheEndShowsTheLastLinesOnColorE)
{
    view.SetScrollToEnd(true);
    AddLines(100);
    const int entries = int(view.TextIndex().size());
    // While following, the top line is entries minus visible rows minus one, and the scroll bar's
    // maximum is one more; the background is then cyan.
    EXPECT_EQ(view.Delta().y(), entries - view.ClientHeightInChars() - 1);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), entries - view.ClientHeightInChars());
    EXPECT_EQ(Background(), QColor(0, 255, 255));

    // Up: one line back, following stops, the background turns to Color_S.
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_FALSE(view.ScrollToEnd());
    EXPECT_EQ(view.Delta().y(), entries - view.ClientHeightInChars() - 2);
    EXPECT_EQ(Background(), view.Color_S());
    // New text does not move a view that does not follow the end.
    const QPoint before = view.Delta();
    AddLines(10);
    EXPECT_EQ(view.Delta(), before);
}

struct KeyCase {
    const char *name;
    Qt::Key key;
    QPoint expected; // from (5, 50); -1 stands for "the horizontal maximum"
};

class ViewKeys : public View, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ViewKeys, ScrollAndStopFollowing)
{
    view.SetScrollToEnd(true);
    QString wide(300, QChar('w'));
    // A 300-character line makes the text wider than the client, so the horizontal keys have room;
    // 200 lines give vertical room.
    view.AddText(wide + QStringLiteral("\r\n"));
    AddLines(200);
    view.ScrollTo(5, 50);
    ASSERT_EQ(view.Delta(), QPoint(5, 50));
    const QString textBefore = view.Text();
    QTest::keyClick(&view, GetParam().key);
    QPoint expected = GetParam().expected;
    // End moves to the horizontal maximum, which depends on the font, so it is read from the
    // scroll bar.
    if (expected.x() == -1)
        expected.setX(view.horizontalScrollBar()->maximum());
    EXPECT_EQ(view.Delta(), expected);
    EXPECT_FALSE(view.ScrollToEnd());
    EXPECT_EQ(view.Text(), textBefore); // scrolling keys add no text
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewKeys,
    ::testing::Values(KeyCase{"Up", Qt::Key_Up, {5, 49}}, KeyCase{"Down", Qt::Key_Down, {5, 51}},
                      KeyCase{"Left", Qt::Key_Left, {4, 50}}, KeyCase{"Right", Qt::Key_Right, {6, 50}},
                      KeyCase{"Home", Qt::Key_Home, {0, 50}}, KeyCase{"End", Qt::Key_End, {-1, 50}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(View, PageKeysMoveByTheClientHeight)
{
    AddLines(200);
    view.ScrollTo(0, 50);
    const int page = view.PgStep().y();
    ASSERT_GT(page, 1);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(view.Delta().y(), 50 + page);
    QTest::keyClick(&view, Qt::Key_PageUp);
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.Delta().y(), 50 - page);
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.Delta().y(), 0);
}

TEST_F(View, TypedCharactersAreAppendedByThePlainView)
{
    // Typed characters are appended to the plain view's text, with Return appended as "\r".
    QTest::keyClicks(&view, QStringLiteral("ab"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.Text(), QStringLiteral("ab\r"));
}

TEST_F(View, ScrollToNeedsALineAboveZero)
{
    AddLines(100);
    view.SetScrollToEnd(true);
    view.AddText(QString());
    const QPoint end = view.Delta();
    view.ScrollTo(5, 0);
    EXPECT_EQ(view.Delta(), end);
    EXPECT_TRUE(view.ScrollToEnd());
    view.ScrollTo(0, 3);
    EXPECT_EQ(view.Delta(), QPoint(0, 3));
    EXPECT_FALSE(view.ScrollToEnd());
}

TEST_F(View, WheelScrollsOneLinePerNotch)
{
    AddLines(100);
    view.ScrollTo(0, 10);
    // A negative delta scrolls down: -120 is one line, -240 two, and +120 one line back up.
    Wheel(-120, Qt::NoModifier);
    EXPECT_EQ(view.Delta().y(), 11);
    Wheel(-240, Qt::NoModifier);
    EXPECT_EQ(view.Delta().y(), 13);
    Wheel(120, Qt::NoModifier);
    EXPECT_EQ(view.Delta().y(), 12);
    // Deltas add up: two 60s make one notch, so the second one moves the view.
    Wheel(60, Qt::NoModifier); // half a notch waits for the other half
    EXPECT_EQ(view.Delta().y(), 12);
    Wheel(60, Qt::NoModifier);
    EXPECT_EQ(view.Delta().y(), 11);
}

TEST_F(View, CtrlWheelZoomsWithin6And32)
{
    const int start = view.FontSize();
    const int startWidth = view.CharWidth();
    // Ctrl with a downward notch raises the font size by one; 40 notches each way clamp it at 32
    // and at 6, and the character metrics follow.
    Wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(view.FontSize(), start + 1);
    EXPECT_GE(view.CharWidth(), startWidth);
    for (int i = 0; i < 40; ++i)
        Wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(view.FontSize(), 32);
    EXPECT_GT(view.CharWidth(), startWidth);
    for (int i = 0; i < 40; ++i)
        Wheel(120, Qt::ControlModifier);
    EXPECT_EQ(view.FontSize(), 6);
    EXPECT_LT(view.CharWidth(), startWidth);
    EXPECT_EQ(view.ClientWidthInChars(), view.viewport()->width() / view.CharWidth());
}

TEST_F(View, AScrolledViewKeepsItsContentAcrossTheFrontCut)
{
    AddLines(4100);
    view.ScrollTo(0, 2000);
    const QString top = view.Model().LineText(2000);
    const int n = int(view.TextIndex().size()) / 3;
    view.AddText(QStringLiteral("x"));
    EXPECT_EQ(view.Text().at(0), QChar(12));
    EXPECT_EQ(view.Delta().y(), 2000 - n);
    EXPECT_EQ(view.Model().LineText(view.Delta().y()), top);
    EXPECT_EQ(view.verticalScrollBar()->value(), 2000 - n);
}

TEST_F(View, BlockCaretStandsAfterTheLastVisibleCharacter)
{
    view.SetCaretVisible(true);
    view.SetScrollToEnd(true);
    view.AddText(QStringLiteral("one\r\ntwo\r\nabc"));
    view.viewport()->repaint();
    // After "abc" on row 2 the caret cell is column 3, row 2.
    EXPECT_EQ(view.CaretCell(), QPoint(3, 2));
    const QImage img = view.viewport()->grab().toImage();
    // The caret's block: one character wide, a third of a line high, at the bottom of the row.
    const int x = 3 * view.CharWidth() + view.CharWidth() / 2;
    const int y = 3 * view.CharHeight() - 1;
    EXPECT_EQ(img.pixelColor(x, y), view.TextColor());
    EXPECT_EQ(img.pixelColor(x, 2 * view.CharHeight() + 1), view.Color_E());
    view.clearFocus();
    view.viewport()->repaint();
    // Without the focus no caret is drawn, and CaretCell gives (-1, -1).
    EXPECT_EQ(view.CaretCell(), QPoint(-1, -1));
}

TEST_F(View, LockDefersTheRepaintUntilTheOutermostUnlock)
{
    // Locks nest: the text is already there (two lines) after the inner unlock, and text added
    // after the outer unlock goes on after it.
    view.Lock();
    view.Lock();
    view.AddText(QStringLiteral("a\r\nb"));
    view.UnLock();
    EXPECT_EQ(view.GetLinesCnt(), 2);
    view.UnLock();
    view.AddText(QStringLiteral("c"));
    EXPECT_EQ(view.Text(), QStringLiteral("a\r\nbc"));
}

TEST(ViewSave, Utf16LittleEndianWithoutBomReadsBackWithIconv)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TWA_TextView view;
    // Every character fits in one UTF-16 unit, so the file must be exactly twice the text length.
    const QString text = QStringLiteral("Grüße \u03A9\r\nline two \u00B6\r\n");
    view.AddText(text);
    const QString file = dir.filePath(QStringLiteral("view.txt"));
    ASSERT_TRUE(view.SaveToFile(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.size(), text.size() * 2);
    EXPECT_EQ(bytes.left(4), QByteArray("G\0r\0", 4)); // no byte-order mark, low byte first
    QProcess iconv;
    // iconv decodes the file independently of Qt; the text must come back unchanged.
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-16LE"),
                                          QStringLiteral("-t"), QStringLiteral("UTF-8"), file});
    ASSERT_TRUE(iconv.waitForFinished(10000));
    EXPECT_EQ(iconv.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(iconv.readAllStandardOutput()), text);
}

TEST(ViewSave, AFailureShowsTheMessageBoxAndRaisesNothing)
{
    QString shown;
    std::uint32_t flags = 0;
    // Captures the message and its flags instead of showing a box; the default procedure is
    // restored right after the save.
    SetMessageBoxProc([&](const QString &text, std::uint32_t f, int) {
        shown = text;
        flags = f;
        return mbrs_Ok;
    });
    TWA_TextView view;
    view.AddText(QStringLiteral("abc"));
    bool ok = true;
    EXPECT_NO_THROW(ok = view.SaveToFile(QStringLiteral("/nonexistent-dir/x/view.txt")));
    SetMessageBoxProc();
    EXPECT_FALSE(ok);
    // The save reports failure through the message box with these flags and returns false, without
    // raising.
    EXPECT_EQ(flags, 0x101u);
    EXPECT_TRUE(shown.contains(QStringLiteral("/nonexistent-dir/x/view.txt"))) << shown.toStdString();
}

} // namespace
