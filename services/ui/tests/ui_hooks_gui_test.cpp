// The hook installer: busy cursor and highlighted control, the message box and process box
// hooks, and the end-of-unit step that stores the desktop once.

#include "services/clipboard.h"
#include "services/desktop_storage.h"
#include "services/hour_glass.h"
#include "services/message_box.h"
#include "services/process_box.h"
#include "services/ui/process_box_window.h"
#include "services/ui/std_form.h"
#include "services/ui/tests/test_gui_helpers.h"
#include "services/ui/ui_hooks.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

TEST(UiHooks, BusyCursorAndHighlightedControl)
{
    InstallUiHooks();
    QLineEdit edit;
    const QColor before = edit.palette().color(QPalette::Base);
    int notAWidget = 0;
    ProcessBegin(&notAWidget, false); // not a control: nothing highlighted, but busy
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ProcessEnd(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ProcessBegin(&edit, false);
    ProcessBegin(nullptr, false);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(0, 255, 0));
    ProcessEnd(false);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(0, 255, 0)); // still busy
    ProcessEnd(false);
    EXPECT_EQ(edit.palette().color(QPalette::Base), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    RemoveUiHooks();
}

TEST(UiHooks, InstalledAndRemoved)
{
    InstallUiHooks();
    EXPECT_NE(ProcessBoxWindowView(), nullptr);
    ShowProcessBox(true, false);
    EXPECT_NE(ProcessBoxWindowView()->Window(), nullptr);
    HideProcessBox();
    WhenModalShown([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(MessageBox(QStringLiteral("shown"), {}, 0x100, 0), mbrs_Cancel); // a window answered
    RemoveUiHooks();
    EXPECT_EQ(ProcessBoxWindowView(), nullptr);
    EXPECT_EQ(MessageBox(QStringLiteral("headless"), {}, 0x100, 0), mbrs_Ok); // the default answers
}

// Texts put on the clipboard reach the system's clipboard (the About box's version, the message
// log of debug mode), and only while the hooks are installed.
TEST(UiHooks, ClipboardReachesTheSystem)
{
    QGuiApplication::clipboard()->clear();
    InstallUiHooks();
    SetClipboardText(QStringLiteral("\"Flashwright\";1.0.0.0"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\"Flashwright\";1.0.0.0"));
    RemoveUiHooks();
    SetClipboardText(QStringLiteral("headless"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\"Flashwright\";1.0.0.0"));
    EXPECT_EQ(ClipboardText(), QStringLiteral("headless"));
}

TEST(UiHooks, EndOfUnitStoresTheDesktopOnce)
{
    QTemporaryDir dir;
    SetDskIniDir(dir.path());
    SetDesktopProgramName(QStringLiteral("fwhooks"));
    InstallUiHooks();
    TstForm main(QStringLiteral("Main"));
    main.show();
    RestoreDesktopOnStart();
    EXPECT_TRUE(DesktopStorageIsActive());
    RemoveUiHooks();
    const QString desk = dir.filePath(QStringLiteral("SavedState_fwhooks_Desktop.D.dsk"));
    EXPECT_TRUE(QFile::exists(desk));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("SavedState_fwhooks_Main.F.dsk"))));
    EXPECT_FALSE(DesktopStorageIsActive());
    QFile::remove(desk);
    RemoveUiHooks();
    main.hide();
    EXPECT_FALSE(QFile::exists(desk));
    SetDskIniDir();
    SetDesktopProgramName();
}

} // namespace
