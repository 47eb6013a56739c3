// The message box window: buttons, titles and colours from the flag word, the results of
// buttons, Escape, the close icon, Ctrl+F2 and the close timer, boxes without buttons, format
// errors, paragraph formats, and boxes asked for on a worker thread.

#include "services/app_info.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/tests/test_qstring_print.h"
#include "services/ui/message_box_window.h"
#include "services/ui/tests/test_gui_helpers.h"
#include "services/ui/ui_hooks.h"

#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kiv;

namespace {

// One "name=text" string per button in order, such as "MBTN8=OK", so a single list comparison
// checks both the buttons' ids and their captions.
QStringList ButtonNames(const TMsgBx &box)
{
    QStringList names;
    for (QPushButton *b : box.Buttons())
        names << b->objectName() + QLatin1Char('=') + b->text();
    return names;
}

// Window titles are built from the application title set here; the abort flag is cleared around
// every test because Ctrl+F2 sets it.
class MessageBoxWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetApplicationTitle(QStringLiteral("Flashwright"));
        opAbort_Clear();
    }
    void TearDown() override { opAbort_Clear(); }
};

TEST_F(MessageBoxWindow, FlagsGiveButtonsTitleColourAndOnTop)
{
    // Each flag word with its buttons in order, the window title, the text area's background and
    // whether the box stays on top; the titles either bracket the application title or follow it
    // with a kind word.
    const struct {
        std::uint32_t Flags;
        QStringList Buttons;
        const char *Title;
        QRgb Back;
        bool OnTop;
    } cases[] = {
        {0x180, {"MBTN8=OK"}, "[ Flashwright]", qRgb(255, 251, 240), true},
        {0x1C1, {"MBTN8=OK"}, "Flashwright: Error", qRgb(255, 0, 0), true},
        {0x190, {"MBTN8=OK"}, "[ Flashwright]", qRgb(0, 255, 0), true},
        {0x124, {"MBTN8=OK"}, "Flashwright: Warnung", qRgb(0, 0, 255), false},
        {0x2201, {"MBTN9=Yes", "MBTN13=No"}, "Flashwright: Error", qRgb(255, 251, 240), false},
        {0x10002200,
         {"MBTN9=Yes", "MBTN13=No", "MBTN28=Cancel"},
         "[ Flashwright]",
         qRgb(255, 251, 240),
         false},
        {0x100000B5, {"MBTN28=Cancel"}, "Flashwright: Network", qRgb(0, 255, 255), true},
        {0x10040000, {"MBTN18=Continue", "MBTN28=Cancel"}, "[ Flashwright]", qRgb(255, 251, 240), false},
        {0x0001, {}, "Flashwright: Error", qRgb(255, 251, 240), false},
    };
    // The flag word is printed in hex on failure, naming the case that broke.
    for (const auto &c : cases) {
        TMsgBx box(QStringLiteral("text"), c.Flags, 0);
        EXPECT_EQ(ButtonNames(box), c.Buttons) << std::hex << c.Flags;
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(c.Title)) << std::hex << c.Flags;
        EXPECT_EQ(box.TextArea()->palette().color(QPalette::Base).rgb(), c.Back) << std::hex << c.Flags;
        EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.OnTop) << std::hex << c.Flags;
    }
    // The text colour is checked for one flag word on its own.
    TMsgBx blue(QStringLiteral("text"), 0x121, 0);
    EXPECT_EQ(blue.TextArea()->palette().color(QPalette::Text).rgb(), qRgb(255, 255, 0));
}

TEST_F(MessageBoxWindow, DefaultButtonAndFixedFont)
{
    const struct {
        int Default;
        const char *Focused;
    } cases[] = {{0, "MBTN9"}, {1, "MBTN13"}, {5, "MBTN9"}, {-1, "MBTN9"}};
    for (const auto &c : cases) {
        TMsgBx box(QStringLiteral("q"), 0x2201, c.Default);
        ASSERT_NE(box.FocusButton(), nullptr);
        EXPECT_EQ(box.FocusButton()->objectName(), QString::fromUtf8(c.Focused)) << c.Default;
        // Whichever button has focus, the first one stays the default, the one Return presses.
        EXPECT_TRUE(box.Buttons().first()->isDefault());
    }
    TMsgBx fixed(QStringLiteral("q"), 0x40000000, 0);
    EXPECT_TRUE(fixed.TextArea()->font().bold());
    EXPECT_TRUE(QFontInfo(fixed.TextArea()->font()).fixedPitch());
    // With no buttons nothing takes focus, whatever default index is given.
    TMsgBx none(QStringLiteral("q"), 0x0002, 3);
    EXPECT_EQ(none.FocusButton(), nullptr);
}

TEST_F(MessageBoxWindow, ResultsOfButtonsEscapeCloseIconAndSendCancel)
{
    const struct {
        const char *What;
        std::uint32_t Flags;
        std::function<void(TMsgBx *)> Act;
        TMsgBoxResult Result;
        bool Aborted;
    } cases[] = {
        {"OK button", 0x180, [](TMsgBx *b) { b->Buttons()[0]->click(); }, mbrs_Ok, false},
        {"No button", 0x2201, [](TMsgBx *b) { b->Buttons()[1]->click(); }, mbrs_No, false},
        {"Continue (DoNothing)", 0x00100000, [](TMsgBx *b) { b->Buttons()[0]->click(); }, mbrs_DoNothing,
         false},
        {"Escape", 0x180, [](TMsgBx *b) { QTest::keyClick(b, Qt::Key_Escape); }, mbrs_Cancel, false},
        {"Escape on a button", 0x2201, [](TMsgBx *b) { QTest::keyClick(b->Buttons()[1], Qt::Key_Escape); },
         mbrs_Cancel, false},
        {"Escape in the text", 0x2201, [](TMsgBx *b) { QTest::keyClick(b->TextArea(), Qt::Key_Escape); },
         mbrs_Cancel, false},
        {"close icon", 0x2201, [](TMsgBx *b) { b->close(); }, mbrs_Cancel, false},
        {"Ctrl+F2", 0x180, [](TMsgBx *b) { QTest::keyClick(b, Qt::Key_F2, Qt::ControlModifier); },
         mbrs_Cancel, true},
        {"no buttons, Escape", 0x0001, [](TMsgBx *b) { QTest::keyClick(b, Qt::Key_Escape); }, mbrs_Cancel,
         false},
        {"no buttons, close icon", 0x0000, [](TMsgBx *b) { b->close(); }, mbrs_Cancel, false},
        {"no buttons, Return", 0x0000,
         [](TMsgBx *b) {
             QTest::keyClick(b, Qt::Key_Return); // nothing to press: the box stays
             if (b->isVisible())
                 b->close();
         },
         mbrs_Cancel, false},
    };
    for (const auto &c : cases) {
        // Cleared per case, since the Ctrl+F2 case leaves the abort flag set; that case is the
        // only one expected to raise it.
        opAbort_Clear();
        TMsgBx box(QStringLiteral("text"), c.Flags, 0);
        TMsgBx *p = &box;
        // The action is queued to run once the modal box shows; Execute blocks until the box
        // closes and returns its result.
        WhenModalShown([p, act = c.Act](QWidget *) { act(p); });
        EXPECT_EQ(box.Execute(), c.Result) << c.What;
        EXPECT_EQ(opAbort_IsAborted(), c.Aborted) << c.What;
    }
}

TEST_F(MessageBoxWindow, AutoCloseEndsABoxWithoutButtons)
{
    // One-shot: the next box takes this interval and clears the setting.
    MsgBoxSettings().AutoCloseMs = 30;
    TMsgBx box(QStringLiteral("closing by itself"), 0x0000, 0);
    EXPECT_EQ(MsgBoxSettings().AutoCloseMs, 0); // consumed by this box
    EXPECT_EQ(box.CloseTimer()->interval(), 30);
    // A box without buttons closes itself when the timer fires, which Execute reports as
    // mbrs_Cancel.
    EXPECT_EQ(box.Execute(), mbrs_Cancel);
}

TEST_F(MessageBoxWindow, FormatErrorsAndTextThroughTheInstalledHook)
{
    // Routes MessageBox to the window, so WhenModalShown sees a TMsgBx.
    InstallUiHooks();
    const struct {
        QString Text;
        QStringList Args;
        const char *Plain;
    } cases[] = {
        {QStringLiteral("Port %s at %d baud"), {"COM3", "115200"}, "Port COM3 at 115200 baud"},
        {QStringLiteral("Port %d"), {"COM3"}, "! Format error\r\n\r\nPort %d"},
        {QStringLiteral("100% sure %s"), {}, "100% sure %s"},
        {QStringLiteral("line 1^N|line 2^N|^N|"), {}, "line 1\r\nline 2"},
    };
    // Arguments fill the pattern; "%d" with "COM3" is refused and the pattern is shown after "!
    // Format error" and a blank line; with no arguments the text is shown as given, "%" and all;
    // "^N|" becomes "\r\n" and empty trailing paragraphs are dropped.
    for (const auto &c : cases) {
        QString plain;
        WhenModalShown([&](QWidget *w) {
            auto *box = qobject_cast<TMsgBx *>(w);
            ASSERT_NE(box, nullptr);
            plain = box->PlainText();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(MessageBox(c.Text, c.Args, 0x100, 0), mbrs_Cancel);
        EXPECT_EQ(plain, QString::fromUtf8(c.Plain));
    }
    RemoveUiHooks();
}

TEST_F(MessageBoxWindow, ParagraphFormatsOnFirstActivation)
{
    // "^C|" centres, "^R|" right-aligns and "^O|" makes a list item, while "^N|" breaks
    // paragraphs, giving four blocks.
    TMsgBx box(QStringLiteral("^C|Centred^N|plain^N|^R|right^N|^O|item"), 0x100, 0);
    box.show();
    // Paragraph formats are applied on first activation, so events are processed after show before
    // the document is read.
    QCoreApplication::processEvents();
    QTextDocument *doc = box.TextArea()->document();
    ASSERT_EQ(doc->blockCount(), 4);
    EXPECT_EQ(doc->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(doc->findBlockByNumber(0).text(), QStringLiteral("Centred"));
    EXPECT_EQ(doc->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(doc->findBlockByNumber(1).textList(), nullptr);
    EXPECT_NE(doc->findBlockByNumber(3).textList(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), box.FocusButton());
    box.hide();
}

TEST_F(MessageBoxWindow, SizesFollowTheText)
{
    // A short text fits unwrapped in a box 250 pixels wide.
    TMsgBx small(QStringLiteral("OK?"), 0x100, 0);
    EXPECT_FALSE(small.Geometry().Wrap);
    EXPECT_EQ(small.width(), 250);
    // Each run of five "x" becomes "word ", giving 80 words on one line, too long for one row: it
    // wraps within four fifths of the screen width.
    const QString longLine =
        QString(400, QLatin1Char('x')).replace(QStringLiteral("xxxxx"), QStringLiteral("word "));
    TMsgBx wide(longLine, 0x100, 0);
    EXPECT_TRUE(wide.Geometry().Wrap);
    EXPECT_LE(wide.width(), wide.screen()->geometry().width() * 4 / 5);
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    // 200 paragraphs are too tall, so the text scrolls in at most two thirds of the screen height.
    TMsgBx tall(lines.join(QStringLiteral("^N|")), 0x100, 0);
    EXPECT_TRUE(tall.Geometry().Scroll);
    EXPECT_LE(tall.Geometry().TextHeight, tall.screen()->geometry().height() * 2 / 3);
    // The buttons sit below the text, inside the box, side by side.
    TMsgBx many(QStringLiteral("?"), 0x10002600 | 0x00020000, 0);
    int right = 0;
    for (QPushButton *b : many.Buttons()) {
        EXPECT_GE(b->x(), right);
        EXPECT_GE(b->y(), many.TextArea()->geometry().bottom());
        EXPECT_LE(b->geometry().right(), many.width());
        EXPECT_GE(b->width(), b->sizeHint().width());
        right = b->geometry().right();
    }
}

TEST_F(MessageBoxWindow, WorkerThreadBoxIsShownByTheMainThread)
{
    InstallUiHooks();
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    QThread *shownOn = nullptr;
    WhenModalShown([&](QWidget *w) {
        shownOn = w->thread();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    std::thread worker([&] {
        result = MessageBox(QStringLiteral("from the reader"), {}, 0x2201, 0);
        done = true;
    });
    // The main thread serves the worker's handed-over requests until the worker is done; the box
    // is built and shown there, as shownOn checks.
    ServeHandOversUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(result.load(), int(mbrs_Cancel));
    EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
    RemoveUiHooks();
}

} // namespace

namespace {

TEST_F(MessageBoxWindow, HelpDocumentAddsTheHelpButtonForOneBox)
{
    // One-shot: the next box adds a Help button for this document and clears the setting, so the
    // second box has only OK.
    MsgBoxSettings().HelpDocument = QStringLiteral("Help/ReadFirst.html");
    {
        TMsgBx box(QStringLiteral("with help"), 0x100, 0);
        EXPECT_EQ(ButtonNames(box), (QStringList{"MBTN8=OK", "MBTN23=Help"}));
        EXPECT_TRUE(box.Options() & msgflag::HelpButton);
    }
    EXPECT_TRUE(MsgBoxSettings().HelpDocument.isEmpty());
    TMsgBx plain(QStringLiteral("without"), 0x100, 0);
    EXPECT_EQ(ButtonNames(plain), (QStringList{"MBTN8=OK"}));
}

} // namespace
