#include "services/app_info.h"
#include "services/help_and_mail.h"
#include "services/shared_data.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// The two layouts: installed (<prefix>/bin with <prefix>/share/flashwright) and the build tree
// (the files beside the programs, no share folder above them).
TEST(SharedData, FolderOfTheShippedFilesInBothLayouts)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/usr/bin")));
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/usr/share/flashwright/Help")));
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/build/bin/Help")));
    // A share folder of another program does not count.
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/opt/bin")));
    ASSERT_TRUE(QDir().mkpath(r + QStringLiteral("/opt/share/other")));
    struct Case {
        QString program;
        QString expected;
    };
    const Case cases[] = {
        {r + QStringLiteral("/usr/bin"), r + QStringLiteral("/usr/share/flashwright/")},
        {r + QStringLiteral("/usr/bin/"), r + QStringLiteral("/usr/share/flashwright/")},
        {r + QStringLiteral("/build/bin"), r + QStringLiteral("/build/bin/")},
        {r + QStringLiteral("/build/bin/"), r + QStringLiteral("/build/bin/")},
        {r + QStringLiteral("/opt/bin"), r + QStringLiteral("/opt/bin/")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SharedDataFolderFor(c.program), c.expected) << c.program.toStdString();
}

// The help pages are looked up where the language files are: beside the test program here.
TEST(SharedData, HelpFolderIsTheFolderOfTheShippedFiles)
{
    InitHelpDir();
    EXPECT_EQ(HelpDirectory, SharedDataFolder());
    EXPECT_EQ(SharedDataFolder(), GetAppInfo().ExeDirectory());
    EXPECT_TRUE(QFile::exists(HelpFile(ReadFirstHelpName(QString()))))
        << HelpFile(ReadFirstHelpName(QString())).toStdString();
}

} // namespace
