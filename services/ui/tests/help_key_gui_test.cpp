/*
 * Checks that F1 in a window given InstallHelpKey opens a help page through the shell opener: a
 * window installed without a page opens the application's help file, and one installed with a page
 * opens that page. The opener is set to a shell script that records its arguments in a file, and
 * message boxes are collected instead of shown, so the test can require that none appeared.
 */
#include "services/help_and_mail.h"
#include "services/message_box.h"
#include "services/shell_exec.h"
#include "services/tests/test_qstring_print.h"
#include "services/ui/help_key.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

using namespace kiv;


namespace {

TEST(HelpKey, F1OpensTheWindowsPageOrTheApplicationsHelpFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    const QString opener = dir.filePath(QStringLiteral("opener.sh"));
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its arguments one per line into a temporary file and renames it, so
        // recorded() never reads a half-written file.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(record) + ".tmp\" && mv \"" +
                QFile::encodeName(record) + ".tmp\" \"" + QFile::encodeName(record) + "\"\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    SetShellOpener(opener);
    QStringList boxes;
    SetMessageBoxProc([&](const QString &text, std::uint32_t, int) {
        boxes << text;
        return mbrs_Ok;
    });
    // Waits up to 10 seconds for the record, returns empty if none appears, which fails the
    // comparison, and removes the file so the next case waits for a fresh one.
    const auto recorded = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!QFile::exists(record) && std::chrono::steady_clock::now() < end)
            QThread::msleep(10);
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QString line = QString::fromUtf8(f.readAll()).trimmed();
        f.remove();
        return line;
    };
    const QString saved = HelpDirectory;
    HelpDirectory = dir.path() + u'/';
    QDir().mkpath(dir.filePath(QStringLiteral("Help")));
    for (const char *page : {"Help/ReadFirst.html", "Help/Other.html"}) {
        QFile f(dir.filePath(QLatin1String(page)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Pages are named without extension: with HelpDirectory set to the temporary directory plus
    // '/', Help/ReadFirst is expected to open as that directory's Help/ReadFirst.html.
    SetApplicationHelpFile(QStringLiteral("Help/ReadFirst"));

    QWidget main;
    InstallHelpKey(&main);
    QWidget other;
    InstallHelpKey(&other, QStringLiteral("Help/Other"));
    const struct {
        QWidget *window;
        QString page;
    } cases[] = {{&main, dir.filePath(QStringLiteral("Help/ReadFirst.html"))},
                 {&other, dir.filePath(QStringLiteral("Help/Other.html"))}};
    for (const auto &c : cases) {
        c.window->show();
        c.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        QTest::keyClick(c.window, Qt::Key_F1);
        EXPECT_EQ(recorded(), c.page);
    }
    // Puts back the opener, the message box handler, the help file and the help directory so later
    // tests find them as before.
    SetShellOpener(QString());
    SetMessageBoxProc();
    SetApplicationHelpFile(QString());
    HelpDirectory = saved;
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
