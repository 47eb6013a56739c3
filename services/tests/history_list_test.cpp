/*
 * Checks the global history list: entries are grouped by history number and kept newest first, the
 * list has a size cap, and it is written to and read back from an ini section under a key prefix.
 * Keys take the form prefix, index, then "_V" for the number and "_S" for the text, and prefix
 * plus "_C" holds the count. The tests also cover gathering entries from recorder objects in a
 * QObject tree and carrying the history along with the desktop file. Each test gets a fresh
 * temporary folder for its files.
 */
#include "services/desktop_storage.h"
#include "services/history_list.h"
#include "services/ini_file.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AddHistory and its siblings are free functions that work on one shared list, so it is
        // cleared here and in TearDown to keep one test's entries out of the next.
        ClearHistory();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { ClearHistory(); }
    // Joins a Latin-1 file name onto the temporary folder, which SetUp has already checked is
    // valid.
    QString File(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(History, NewestFirstAndOneEntryPerText)
{
    AddHistory(5, QStringLiteral("a"));
    AddHistory(5, QStringLiteral("b"));
    AddHistory(6, QStringLiteral("a"));
    AddHistory(5, QStringLiteral("a")); // again: moves to the top, no duplicate
    AddHistory(0, QStringLiteral("x")); // no history number
    AddHistory(5, QString());           // empty text
    // Trace: the list ends as a/5, a/6, b/5, because the second a/5 moved to the top and the zero
    // number and the empty text were dropped. The same text can stand once under each number.
    EXPECT_EQ(GetHistory(5), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(GetHistory(6), QStringList{QStringLiteral("a")});
    EXPECT_EQ(HistoryEntries().size(), 3);
}

TEST_F(History, NeverMoreThan4002Entries)
{
    for (int i = 0; i < 5000; ++i)
        AddHistory(1, QString::number(i));
    // The oldest entries fall off the end. With the 4002 of the test's name, 4999 is kept first
    // and 998 last.
    EXPECT_EQ(HistoryEntries().size(), HistoryMaxIndex + 2);
    EXPECT_EQ(HistoryEntries().first().Text, QStringLiteral("4999"));
    EXPECT_EQ(HistoryEntries().last().Text, QString::number(5000 - (HistoryMaxIndex + 2)));
}

TEST_F(History, WritesWithoutGapsAndCountsWhatItWrote)
{
    AddHistory(7, QStringLiteral("first"));
    // Numbers from HistoryIDBase upward are kept in memory but left out of WriteHistory's output.
    AddHistory(HistoryIDBase + 1, QStringLiteral("memory only"));
    AddHistory(8, QStringLiteral("second"));
    TKIV_CustomIniFile ini(File("d.dsk"), iForWrite);
    ini.SetWriteAppInfo(false);
    // WriteHistory removes this leftover key, since the expected keys below no longer hold H9_S.
    ini.WriteString(QStringLiteral("History"), QStringLiteral("H9_S"), QStringLiteral("stale"));
    WriteHistory(ini, QStringLiteral("History"), QStringLiteral("H"));
    QStringList keys;
    ini.ReadSectionValues(QStringLiteral("History"), keys);
    keys.sort();
    // Index 0 is the newest entry, and the indexes run on without a gap over the memory-only
    // entry. Sorting puts H_C last because '_' sorts after the digits.
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("H0_S=second"), QStringLiteral("H0_V=8"),
                           QStringLiteral("H1_S=first"), QStringLiteral("H1_V=7"), QStringLiteral("H_C=2")}));
}

TEST_F(History, RoundTripThroughAFile)
{
    AddHistory(3, QStringLiteral("COM7"));
    AddHistory(3, QStringLiteral("COM 8 = with spaces"));
    AddHistory(4, QStringLiteral("üñí"));
    {
        TKIV_CustomIniFile ini(File("rt.dsk"), iForWrite);
        WriteHistory(ini, QStringLiteral("History"), QStringLiteral("H"));
        // The inner scope ends this writer before the same file is opened for reading.
        ASSERT_TRUE(ini.WriteToFile());
    }
    const QList<THistoryEntry> before = HistoryEntries();
    ClearHistory();
    TKIV_CustomIniFile ini(File("rt.dsk"), iForRead);
    ReadHistory(ini, QStringLiteral("History"), QStringLiteral("H"));
    // The comparison covers order and numbers, along with texts holding spaces, '=' and non-ASCII
    // letters.
    EXPECT_EQ(HistoryEntries(), before);
}

TEST_F(History, OldFileWithGapsReadsWithoutEmptyEntries)
{
    // Written by an earlier version: the count includes a skipped entry, whose keys are missing.
    QFile f(File("old.dsk"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Trace: H_C says 4, H1 is missing and H3 has an empty text, so reading keeps only H0 and H2.
    f.write("[History]\nH_C=4\nH0_V=2\nH0_S=newest\nH2_V=2\nH2_S=older\nH3_V=9\nH3_S=\n");
    f.close();
    AddHistory(1, QStringLiteral("replaced"));
    TKIV_CustomIniFile ini(File("old.dsk"), iForRead);
    ReadHistory(ini, QStringLiteral("History"), QStringLiteral("H"));
    EXPECT_EQ(HistoryEntries(),
              (QList<THistoryEntry>{{QStringLiteral("newest"), 2}, {QStringLiteral("older"), 2}}));
}

namespace {
// Being a QObject lets RecordHistory find it in the form's child tree, and being a
// THistoryRecorder lets RecordHistory ask it to add its text under number 11.
class HistoryRecorder : public QObject, public THistoryRecorder {
public:
    explicit HistoryRecorder(QObject *parent, QString text) : QObject(parent), FText(std::move(text)) {}
    void RecordHistory() override { AddHistory(11, FText); }
    QString FText;
};
} // namespace

TEST_F(History, RecordHistoryAsksEveryRecorderOfTheForm)
{
    QObject form;
    auto *inner = new QObject(&form);
    new HistoryRecorder(&form, QStringLiteral("one"));
    new HistoryRecorder(inner, QStringLiteral("two"));
    // The second recorder is a grandchild of the form, so the search reaches past direct children.
    // Sorting keeps the visiting order out of the check.
    RecordHistory(form);
    QStringList got = GetHistory(11);
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(History, TravelsWithTheDesktop)
{
    InstallDesktopHistory();
    AddHistory(3, QStringLiteral("COM7"));
    AddHistory(HistoryIDBase + 5, QStringLiteral("script only"));
    AddHistory(4, QStringLiteral("12345678"));
    {
        TKIV_CustomIniFile ini(File("x.D.dsk"), iForWrite);
        WriteDesktopExtras(ini);
        // The count is 2 because the entry numbered HistoryIDBase + 5 is not written.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("History"), QStringLiteral("H_C"), -1), 2);
        ASSERT_TRUE(ini.WriteToFile());
    }
    ClearHistory();
    {
        TKIV_CustomIniFile ini(File("x.D.dsk"), iForRead);
        ReadDesktopExtras(ini);
    }
    RemoveDesktopHistory();
    EXPECT_EQ(HistoryEntries(),
              (QList<THistoryEntry>{{QStringLiteral("12345678"), 4}, {QStringLiteral("COM7"), 3}}));
}

TEST_F(History, ADamagedCountCostsOnlyTheEntriesPresent)
{
    // A count of two billion with two entries: reading walks the keys present, not the count
    // (before, start-up with RD looped two billion times).
    QFile f(File("damaged.dsk"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[History]\nH_C=2000000000\nH0_V=3\nH0_S=COM7\nH1999999999_V=4\nH1999999999_S=last\n"
            "H2000000000_V=5\nH2000000000_S=beyond the count\nHx_V=6\nH-1_V=7\n");
    f.close();
    TKIV_CustomIniFile ini(File("damaged.dsk"), iForRead);
    ReadHistory(ini, QStringLiteral("History"), QStringLiteral("H"));
    // Trace: H0 and H1999999999 lie below the count and are kept. H2000000000 is not below it, and
    // Hx and H-1 give no usable index, so all three are dropped.
    EXPECT_EQ(HistoryEntries(),
              (QList<THistoryEntry>{{QStringLiteral("COM7"), 3}, {QStringLiteral("last"), 4}}));
}
