// The Qt script UI and its display window: design values, the text, the palettes (also one set
// before the window exists), ending a script from the tool bar and the popup menu, closing and
// showing again, clipboard, file dialogs, minimising and restoring the application, a script
// run that displays, and pictures of the window in build/screenshots/.

#include "script/ui/display_window.h"
#include "script/ui/script_ui_qt.h"

#include "script/tests/test_script_host.h"
#include "services/desktop_storage.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/tests/test_qstring_print.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

const auto *const Engine = test::ScriptEngineForTheProgram();

struct TBoxCall {
    QString Text;
    std::uint32_t Flags = 0;
    int DefaultButton = -1;
};

class ScriptWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        opAbort_Clear();
        InstallScriptUi();
        Ui = QtScriptUi();
        ASSERT_NE(Ui, nullptr);
    }
    void TearDown() override
    {
        RemoveScriptUi();
        SetMessageBoxProc();
        opAbort_Clear();
    }
    // Answers every message box with Answer and records it.
    void AnswerBoxes(TMsgBoxResult Answer)
    {
        SetMessageBoxProc([this, Answer](const QString &text, std::uint32_t flags, int def) {
            Boxes.append({text, flags, def});
            return Answer;
        });
    }
    TDisplayWin &Shown(const QString &Text)
    {
        Ui->Display(Text);
        return *Ui->DisplayWindow();
    }
    // The colour the text area paints where no text is.
    static QColor PaintedBackground(TDisplayWin &w)
    {
        const QImage image = w.Editor->viewport()->grab().toImage();
        return image.pixelColor(image.width() - 3, image.height() - 3);
    }

    TQtScriptUi *Ui = nullptr;
    QList<TBoxCall> Boxes;
};

TEST_F(ScriptWindows, DisplayWindowDesign)
{
    EXPECT_EQ(Ui->DisplayWindow(), nullptr);
    TDisplayWin &w = Shown(QStringLiteral("Status"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.objectName(), QStringLiteral("DisplayWin"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("QDKSC-Display"));
    EXPECT_EQ(w.size(), QSize(503, 229));
    EXPECT_EQ(w.minimumSize(), QSize(280, 100));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xFD, 0xE0, 0xB5));
    EXPECT_EQ(w.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(w.font().pixelSize(), 11);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w.testAttribute(Qt::WA_QuitOnClose));

    ASSERT_EQ(w.dxBarManager1Bar1->actions().size(), 1);
    EXPECT_EQ(w.dxBarManager1Bar1->actions().first(), w.dxBarButton1);
    EXPECT_EQ(w.dxBarButton1->text(), QStringLiteral("Script beenden..."));
    EXPECT_EQ(w.dxBarButton1->toolTip(), QStringLiteral("Script beenden"));
    ASSERT_EQ(w.PopupMenu1->actions().size(), 1);
    EXPECT_EQ(w.PopupMenu1->actions().first(), w.Beenden1);
    EXPECT_EQ(w.Beenden1->text(), QStringLiteral("Script beenden"));
    EXPECT_EQ(w.Beenden1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F2));

    // The text area fills the client area below the bar.
    EXPECT_TRUE(w.Editor->isReadOnly());
    EXPECT_EQ(w.Editor->geometry(), QRect(0, w.dxBarManager1Bar1->geometry().bottom() + 1, 503,
                                          229 - w.dxBarManager1Bar1->geometry().bottom() - 1));
    EXPECT_EQ(w.Editor->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(w.Editor->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(w.Editor->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(ScriptWindows, EachDisplayReplacesTheWholeText)
{
    const struct {
        const char *Text;
        const char *Shown;
    } cases[] = {
        {"first", "first"},
        {"second\r\nline two", "second\nline two"},
        {"a\rb\nc", "a\nb\nc"},
        {"100% <b>not bold</b>", "100% <b>not bold</b>"},
        {"", ""},
    };
    TDisplayWin *window = nullptr;
    for (const auto &c : cases) {
        Ui->Display(QString::fromUtf8(c.Text));
        if (!window)
            window = Ui->DisplayWindow();
        ASSERT_EQ(Ui->DisplayWindow(), window) << "one window for every call";
        EXPECT_EQ(window->Editor->toPlainText(), QString::fromUtf8(c.Shown)) << c.Text;
        EXPECT_EQ(Ui->DisplayedText(), QString::fromUtf8(c.Text));
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(ScriptWindows, PalettesColourTheTextArea)
{
    TDisplayWin &w = Shown(QStringLiteral("Palette"));
    const QColor base = QApplication::palette(w.Editor).color(QPalette::Base);
    const QColor black(0, 0, 0), yellow(255, 255, 0);
    const struct {
        int Palette;
        QColor Text;
        QColor Background;
    } cases[] = {
        {0, black, QColor(0xFD, 0xE0, 0xB5)},
        {1, black, base},
        {2, yellow, QColor(0, 128, 0)},
        {3, yellow, QColor(128, 0, 0)},
        {4, yellow, black},
        {5, QColor(0, 255, 0), black},
        {6, black, base},
        {-1, black, base},
        {2, yellow, QColor(0, 128, 0)},
        {99, black, base},
    };
    for (const auto &c : cases) {
        Ui->SetDisplayPalette(c.Palette);
        EXPECT_EQ(Ui->DisplayPalette(), c.Palette);
        EXPECT_EQ(w.Editor->palette().color(QPalette::Text), c.Text) << c.Palette;
        EXPECT_EQ(w.Editor->palette().color(QPalette::Base), c.Background) << c.Palette;
        EXPECT_EQ(PaintedBackground(w), c.Background) << c.Palette;
    }
}

TEST_F(ScriptWindows, PaletteSetBeforeTheWindowExistsAppliesWhenItAppears)
{
    Ui->SetDisplayPalette(3);
    EXPECT_EQ(Ui->DisplayWindow(), nullptr) << "setting a palette creates no window";
    TDisplayWin &w = Shown(QStringLiteral("Maroon"));
    EXPECT_EQ(w.Editor->palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(w.Editor->palette().color(QPalette::Base), QColor(128, 0, 0));
    EXPECT_EQ(PaintedBackground(w), QColor(128, 0, 0));
}

TEST_F(ScriptWindows, WithoutAPaletteTheTextAreaKeepsTheSystemColours)
{
    TDisplayWin &w = Shown(QStringLiteral("Plain"));
    EXPECT_EQ(w.Editor->palette().color(QPalette::Base),
              QApplication::palette(w.Editor).color(QPalette::Base));
    EXPECT_EQ(w.Editor->palette().color(QPalette::Text),
              QApplication::palette(w.Editor).color(QPalette::Text));
}

TEST_F(ScriptWindows, ToolBarButtonAsksAndEndsTheScriptOnlyOnOk)
{
    const struct {
        TMsgBoxResult Answer;
        bool Aborted;
    } cases[] = {{mbrs_Ok, true}, {mbrs_Cancel, false}, {mbrs_ERROR, false}};
    TDisplayWin &w = Shown(QStringLiteral("Running"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *button = qobject_cast<QToolButton *>(w.dxBarManager1Bar1->widgetForAction(w.dxBarButton1));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Script beenden..."));
    for (const auto &c : cases) {
        opAbort_Clear();
        Boxes.clear();
        AnswerBoxes(c.Answer);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_EQ(Boxes[0].Text, QStringLiteral("Script Beenden?"));
        EXPECT_EQ(Boxes[0].Flags, 0x10000100u);
        EXPECT_EQ(Boxes[0].DefaultButton, 1);
        EXPECT_EQ(opAbort_IsAborted(), c.Aborted) << int(c.Answer);
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(ScriptWindows, PopupItemEndsTheScriptWithoutAsking)
{
    AnswerBoxes(mbrs_Cancel);
    TDisplayWin &w = Shown(QStringLiteral("Running"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.Editor->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.Editor->viewport(), &event);
    ASSERT_TRUE(w.PopupMenu1->isVisible());
    EXPECT_FALSE(opAbort_IsAborted());
    QTest::mouseClick(w.PopupMenu1, Qt::LeftButton, {}, w.PopupMenu1->actionGeometry(w.Beenden1).center());
    EXPECT_TRUE(opAbort_IsAborted());
    EXPECT_FALSE(w.PopupMenu1->isVisible());
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(ScriptWindows, CtrlF2EndsTheScript)
{
    TDisplayWin &w = Shown(QStringLiteral("Running"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.Editor, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(opAbort_IsAborted());
}

TEST_F(ScriptWindows, ClosingHidesAndTheNextDisplayShowsAgain)
{
    TDisplayWin &w = Shown(QStringLiteral("one"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QPointer<TDisplayWin> guard(&w);
    EXPECT_TRUE(w.close());
    ASSERT_TRUE(guard);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Ui->DisplayWindow(), &w);
    Ui->Display(QStringLiteral("two"));
    EXPECT_EQ(Ui->DisplayWindow(), &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Editor->toPlainText(), QStringLiteral("two"));
}

// The standard-form mechanism stores the placement when the user closes the window; the window
// of the next program run comes up there.
TEST_F(ScriptWindows, ClosingStoresThePlacementForTheNextRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetDskIniDir(dir.path());
    SetDesktopProgramName(QStringLiteral("fwtest"));
    CreateDesktopStorage();
    ActivateDesktopStorage();
    const QRect placed(140, 160, 400, 180);
    {
        TDisplayWin &w = Shown(QStringLiteral("placed"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(placed);
        QCoreApplication::processEvents();
        w.close();
    }
    {
        TKIV_CustomIniFile ini(dir.filePath(QStringLiteral("SavedState_fwtest_DisplayWin.F.dsk")), iForRead);
        const std::optional<TWindowPlacement> p = PlacementFromHex(
            ini.ReadString(FormPlacementSection(QStringLiteral("DisplayWin")), PlacementKey(), {}));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->NormalRect(), placed);
    }
    RemoveScriptUi();
    InstallScriptUi();
    Ui = QtScriptUi();
    TDisplayWin &again = Shown(QStringLiteral("next run"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    QCoreApplication::processEvents();
    EXPECT_TRUE(again.StatusReaded());
    EXPECT_EQ(again.size(), placed.size());
    again.hide();
    FreeDesktopStorage();
    SetDskIniDir();
    SetDesktopProgramName();
}

TEST_F(ScriptWindows, RemovingTheUiFreesTheWindowAndPutsTheHeadlessOneBack)
{
    QPointer<TDisplayWin> w(&Shown(QStringLiteral("bye")));
    EXPECT_EQ(&ScriptUi(), Ui);
    RemoveScriptUi();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(QtScriptUi(), nullptr);
    EXPECT_NE(&ScriptUi(), static_cast<TScriptUi *>(Ui));
}

TEST_F(ScriptWindows, ClipboardGetsTheText)
{
    for (const char *text : {"copied", "line 1\nline 2", ""}) {
        Ui->SetClipboardText(QString::fromUtf8(text));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(text));
        EXPECT_EQ(Ui->ClipboardText(), QString::fromUtf8(text));
    }
}

TEST_F(ScriptWindows, FileDialogsGetTheInitialNameAndGiveTheChoice)
{
    QList<QPair<TFileDialogKind, QString>> asked;
    QString answer;
    Ui->SetFileDialogProc([&](TFileDialogKind kind, QString &name) {
        asked.append({kind, name});
        if (answer.isEmpty())
            return false;
        name = answer;
        return true;
    });
    const struct {
        TFileDialogKind Kind;
        const char *Initial;
        const char *Answer; // empty: cancelled
        bool Result;
        const char *After;
    } cases[] = {
        {TFileDialogKind::Open, "/tmp/in.scr", "/data/chosen.scr", true, "/data/chosen.scr"},
        {TFileDialogKind::Open, "start.txt", "", false, "start.txt"},
        {TFileDialogKind::Save, "out.csv", "/data/out.csv", true, "/data/out.csv"},
        {TFileDialogKind::Save, "", "", false, ""},
    };
    for (const auto &c : cases) {
        asked.clear();
        answer = QString::fromUtf8(c.Answer);
        QString name = QString::fromUtf8(c.Initial);
        const bool result =
            c.Kind == TFileDialogKind::Open ? Ui->OpenFileDialog(name) : Ui->SaveFileDialog(name);
        EXPECT_EQ(result, c.Result) << c.Initial;
        EXPECT_EQ(name, QString::fromUtf8(c.After));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].first, c.Kind);
        EXPECT_EQ(asked[0].second, QString::fromUtf8(c.Initial));
    }
}

TEST_F(ScriptWindows, MinimizeAndRestoreTheApplicationWindows)
{
    TstForm main(QStringLiteral("TestMain"), nullptr, Qt::Window);
    TstForm maximised(QStringLiteral("TestMaximised"), nullptr, Qt::Window);
    QWidget tool(nullptr, Qt::Tool);
    QWidget hidden(nullptr, Qt::Window);
    main.show();
    maximised.showMaximized();
    tool.show();
    TDisplayWin &display = Shown(QStringLiteral("shown too"));

    Ui->Minimize();
    EXPECT_TRUE(main.isMinimized());
    EXPECT_TRUE(maximised.isMinimized());
    EXPECT_TRUE(display.isMinimized());
    EXPECT_FALSE(tool.isMinimized()) << "tool windows stay";
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_FALSE(hidden.isMinimized());

    Ui->Restore();
    EXPECT_EQ(main.windowState(), Qt::WindowNoState);
    EXPECT_EQ(maximised.windowState(), Qt::WindowMaximized);
    EXPECT_EQ(display.windowState(), Qt::WindowNoState);
    EXPECT_EQ(tool.windowState(), Qt::WindowNoState);
    EXPECT_FALSE(hidden.isVisible());
}

// A script's DISPLAY lines reach the window through the process-wide UI ("^X|" is a line break
// in a script's text).
TEST_F(ScriptWindows, ScriptDisplaysInTheWindow)
{
    TScriptExecuter E;
    const bool result =
        E.Execute(QStringLiteral("display.scr"),
                  test::ScriptLines("'$LET N, 2\n'$SET_DISPLAY_PALETTE 2\n'$DISPLAY 'Step 1'\n"
                                    "'$DISPLAY 'Step ', N, ' of 2^X|done'"),
                  nullptr, false, true);
    EXPECT_TRUE(result);
    ASSERT_NE(Ui->DisplayWindow(), nullptr);
    EXPECT_EQ(Ui->DisplayWindow()->Editor->toPlainText(), QStringLiteral("Step 2 of 2\ndone"));
    EXPECT_TRUE(Ui->DisplayWindow()->isVisible());
    // Palette 2: yellow on green.
    EXPECT_EQ(Ui->DisplayWindow()->Editor->palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(Ui->DisplayWindow()->Editor->palette().color(QPalette::Base), QColor(0, 128, 0));
}

// The tool bar button pressed while the script shows its first text ends the run there.
TEST_F(ScriptWindows, ToolBarButtonStopsARunningScript)
{
    AnswerBoxes(mbrs_Ok);
    struct TPressOnShow : QObject {
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *w = qobject_cast<TDisplayWin *>(o);
            if (w && e->type() == QEvent::Show)
                w->dxBarButton1->trigger();
            return false;
        }
    } press;
    qApp->installEventFilter(&press);
    TScriptExecuter E;
    E.Execute(QStringLiteral("stop.scr"),
              test::ScriptLines("'$DISPLAY 'first'\n'$DISPLAY 'second'\n'$LET REACHED, 1"), nullptr, false,
              true);
    qApp->removeEventFilter(&press);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("Script Beenden?"));
    ASSERT_NE(Ui->DisplayWindow(), nullptr);
    EXPECT_EQ(Ui->DisplayWindow()->Editor->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(test::VarText(E, QStringLiteral("REACHED")), QStringLiteral("<none>"));
}

// Pictures of the window for a person to look at; under Xvfb (QT_QPA_PLATFORM=xcb) the real
// window, under the offscreen platform the same widgets rendered.
TEST_F(ScriptWindows, Screenshots)
{
    const struct {
        int Palette;
        const char *Name;
    } cases[] = {{0, "display_window_palette0"}, {2, "display_window_palette2"}};
    QDir().mkpath(QStringLiteral(FW_BINARY_DIR "/screenshots"));
    for (const auto &c : cases) {
        Ui->SetDisplayPalette(c.Palette);
        TDisplayWin &w =
            Shown(QStringLiteral("Script running: step 3 of 7\r\nPort: /dev/ttyUSB0, 115200 baud\r\n"
                                 "Serial number 25060042 written.\r\nWaiting for the sensor..."));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString path = QStringLiteral(FW_BINARY_DIR "/screenshots/") + QString::fromUtf8(c.Name) +
                             QStringLiteral(".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_EQ(PaintedBackground(w), c.Palette == 0 ? QColor(0xFD, 0xE0, 0xB5) : QColor(0, 128, 0));
    }
}

} // namespace
