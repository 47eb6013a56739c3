/*
 * Exercises TKIV_CustomIniFile through its public calls: parsing of key and header lines,
 * comments, typed reads and writes, key lookup and letter-case rules, text encodings, damaged
 * input, read-only files, the modes that decide whether a file is written, and the replaceable
 * factory. The fixture sends every error report into a list through SetDisplayErrorProc, so tests
 * can count reports by a part of their text, and TearDown restores the default handler. Load
 * writes bytes to a file and opens it with autosave off. A last test reads the written format back
 * with Python's configparser.
 */
#include "services/ini_file.h"
#include "services/report_errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;

namespace {

QByteArray ReadBytes(const QString &name)
{
    QFile f(name);
    // A file that cannot be opened gives an empty array, so a missing file and an empty one look
    // alike here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    // A failed ASSERT in this void helper returns only from the helper, and the calling test goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A temporary folder and the reports made while a test runs.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetDisplayErrorProc([this](const TErrorInfo &i) {
            // Each report is stored as "category|message", with an empty part where a pointer is
            // null, so ReportsWith can match either part.
            reports.append((i.sCategory ? *i.sCategory : QString()) + u'|' + (i.sMsg ? *i.sMsg : QString()));
        });
    }
    void TearDown() override { SetDisplayErrorProc(); }
    QString Path(const QString &name) const { return dir.filePath(name); }
    // A file with the given text read in the given mode.
    std::unique_ptr<TKIV_CustomIniFile> Load(const QByteArray &text, TIniFileMode mode = iForRead)
    {
        const QString name = Path(QStringLiteral("load.ini"));
        WriteBytes(name, text);
        // The option makes the name be used as given; BareNameMeansCurrentFolder shows what that
        // means for a bare name.
        auto ini = std::make_unique<TKIV_CustomIniFile>(name, mode, oi_Local_Filename_FullPath);
        // With autosave off, reading a test input never rewrites it.
        ini->SetAutoSave(false);
        return ini;
    }
    int ReportsWith(const QString &part) const
    {
        int n = 0;
        for (const QString &r : reports)
            n += r.contains(part) ? 1 : 0;
        return n;
    }
    QTemporaryDir dir;
    QStringList reports;
};

TEST_F(IniFile, ParsesKeyLines)
{
    // The input mixes CR LF, LF and lone CR line ends, a key before any header, a header repeated
    // in another letter case, text after a closing bracket, and a header with no closing bracket.
    auto ini = Load("top = 1\r\n"
                    "[Main]\n"
                    "  spaced   =   value with  inner   \n"
                    "flag\r"
                    "empty=\n"
                    "eq=a=b\n"
                    "[ Spaced Name ]trailing\n"
                    "x=1\n"
                    "[main]\n"
                    "second=2\n"
                    "[open\n"
                    "y=3");
    struct Case {
        const char *Section, *Key, *Expected;
    } cases[] = {
        {"$$$_DefaultSection_§§§", "top", "1"},
        {"Main", "spaced", "value with  inner"},
        {"Main", "flag", ""},
        {"Main", "empty", ""},
        {"Main", "eq", "a=b"},
        {"MAIN", "second", "2"},
        {" Spaced Name ", "x", "1"},
        {"open", "y", "3"},
        {"Main", "missing", "<def>"},
        {"Nowhere", "top", "<def>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini->ReadString(QString::fromUtf8(c.Section), c.Key, "<def>"),
                  QString::fromUtf8(c.Expected))
            << c.Section << "/" << c.Key;
    QStringList sections;
    ini->ReadSections(sections);
    // Both lists come back sorted, not in file order, and "flag" is listed as "flag=".
    EXPECT_EQ(sections, QStringList({" Spaced Name ", "$$$_DefaultSection_§§§", "Main", "open"}));
    QStringList values;
    ini->ReadSectionValues("Main", values);
    EXPECT_EQ(values, QStringList({"empty=", "eq=a=b", "flag=", "second=2", "spaced=value with  inner"}));
    // Reading, even when it merges the repeated header, does not mark the file as modified.
    EXPECT_FALSE(ini->Modified());
    // The repeated header is written once, holding all its keys.
    EXPECT_EQ(ini->GetStrings().filter("[Main]", Qt::CaseInsensitive).size(), 1);
}

TEST_F(IniFile, ReadModeSkipsCommentsAndHeader)
{
    // In read mode, ';' and '#!' comment lines are not kept, which leaves the header, the key and
    // a closing blank line.
    auto ini = Load("; local\n#! file comment\n[S]\n;key comment\nk=v\n", iForRead);
    EXPECT_EQ(ini->GetStrings(), QStringList({"[S]", "k=v", ""}));
    EXPECT_TRUE(ini->FileComments().isEmpty());
}

TEST_F(IniFile, ValuesWithControlCharactersAtTheirEndsAreRefused)
{
    const QString name = Path("control.ini");
    const struct {
        QString Value;
        bool Stored;
    } cases[] = {
        {"\tindented", false},   {"bell\x07", false}, {QStringLiteral("del") + QChar(0x7F), false},
        {"\x01", false},         {"in\tside", true},  {"two^N|lines", true},
        {"line\r\nbreak", true}, {"plain", true},
    };
    {
        TKIV_CustomIniFile ini(name, iForWrite, oi_Local_Filename_FullPath);
        for (int i = 0; i < int(std::size(cases)); ++i) {
            reports.clear();
            ini.WriteString("S", QStringLiteral("k%1").arg(i), cases[i].Value);
            EXPECT_EQ(ReportsWith("WriteString"), cases[i].Stored ? 0 : 1) << i;
        }
    }
    TKIV_CustomIniFile back(name, iForRead, oi_Local_Filename_FullPath);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Refused keys read as the default. A CR LF break is stored as "^N|", while "^N|" already
        // in the text stays as written.
        const QString expected = !cases[i].Stored                ? QStringLiteral("none")
                                 : cases[i].Value.contains('\r') ? QStringLiteral("line^N|break")
                                                                 : cases[i].Value;
        EXPECT_EQ(back.ReadString("S", QStringLiteral("k%1").arg(i), "none"), expected) << i;
    }
}

TEST_F(IniFile, WrittenFileReadsBackWithComments)
{
    const QString name = Path("written.ini");
    {
        TKIV_CustomIniFile ini(name, iForWrite, oi_Local_Filename_FullPath);
        // A section-less comment with false becomes a ";! " file comment. A section comment is
        // split at "^N|" into ";  " lines above the header, and a key comment goes above its key.
        ini.AddComment("about this file", false);
        ini.AddComment("Sec", "first line^N|second line", false);
        ini.WriteString("Sec", "b", "2");
        ini.WriteString("Sec", "a", "1");
        ini.AddComment("Sec", "a", "key note", false);
        ini.WriteString("Äöü", "schlüssel", "Wert ß €");
    } // the destructor writes
    const QByteArray bytes = ReadBytes(name);
    // The file starts with a UTF-8 byte order mark, every line ends in CR LF, and the text ends
    // with a blank line.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends in CR LF";
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    EXPECT_TRUE(lines.at(0).startsWith(";~----"));
    EXPECT_TRUE(lines.filter(QRegularExpression("^;~ Created at ")).size() == 1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(";~ Filename: \"" + name + "\""));
    const int sec = int(lines.indexOf("[Sec]"));
    ASSERT_GT(sec, 3);
    // Trace: a blank line, the two section comment lines, the header, the key note, then a=1
    // before b=2. Keys are written sorted, even though b was written first.
    EXPECT_EQ(lines.mid(sec - 3, 7),
              QStringList({"", ";  first line", ";  second line", "[Sec]", ";  key note", "a=1", "b=2"}));
    EXPECT_TRUE(lines.contains(";! about this file"));

    // Read-write mode keeps comments, unlike read mode, and autosave is off so the file stays as
    // written.
    TKIV_CustomIniFile back(name, iForReadWrite, oi_Local_Filename_FullPath);
    back.SetAutoSave(false);
    EXPECT_EQ(back.FileComments(), QStringList({";! about this file"}));
    EXPECT_EQ(back.SectionComments("Sec"), QStringList({";  first line", ";  second line"}));
    EXPECT_EQ(back.KeyComments("Sec", "a"), QStringList({";  key note"}));
    // Section and key lookups ignore letter case beyond ASCII as well.
    EXPECT_EQ(back.ReadString("äöü", "SCHLÜSSEL", ""), "Wert ß €");
    const QStringList again = back.GetStrings();
    // Regenerating the lines writes a fresh "Last Changes at" header in place of the old "Created"
    // lines.
    EXPECT_EQ(again.filter(QRegularExpression("^;~ Last Changes at ")).size(), 1);
    EXPECT_EQ(again.filter(QRegularExpression("^;~ Created")).size(), 0) << "old header lines are dropped";
}

TEST_F(IniFile, ReadInt64Forms)
{
    auto ini =
        Load("[N]\na=0x1F\nb=1Fh\nc=$1F\nd=abc\ne=-42\nf= 0X10 \ng=\nh=0x\ni=12x\nj=$FFFFFFFFFFFFFFFF\n");
    struct Case {
        const char *Key;
        qint64 Expected;
    } cases[] = {{"a", 31}, {"b", 31}, {"c", 31}, {"d", -7}, {"e", -42},     {"f", 16},
                 {"g", -7}, {"h", -7}, {"i", -7}, {"j", -1}, {"missing", -7}};
    for (const auto &c : cases)
        EXPECT_EQ(ini->ReadInt64("N", c.Key, -7), c.Expected) << c.Key;
    EXPECT_EQ(ini->ReadInteger("N", "c", 0), 31);
    // ReadBool is true for a nonzero number and takes the default when the text is not a number.
    EXPECT_TRUE(ini->ReadBool("N", "a", false));
    EXPECT_FALSE(ini->ReadBool("N", "d", false));
}

TEST_F(IniFile, TypedValuesRoundTrip)
{
    // iMemory with an empty name keeps everything in memory, with no file.
    TKIV_CustomIniFile ini(QString(), iMemory);
    ini.WriteInt64("T", "big", 9000000000LL);
    ini.WriteBool("T", "on", true);
    ini.WriteFloat("T", "pi", 3.25);
    ini.WriteDateTime("T", "when", QDateTime(QDate(2025, 12, 11), QTime(14, 3, 27)));
    ini.WriteStringChSp("T", "sp", " a b ");
    // WriteStringChSp stores each space as "æ", so outer spaces survive trimming, and
    // ReadStringChSp turns them back.
    EXPECT_EQ(ini.ReadString("T", "sp", ""), "æaæbæ");
    EXPECT_EQ(ini.ReadStringChSp("T", "sp", ""), " a b ");
    EXPECT_EQ(ini.ReadInt64("T", "big", 0), 9000000000LL);
    EXPECT_TRUE(ini.ReadBool("T", "on", false));
    EXPECT_EQ(ini.ReadString("T", "pi", ""), "3.25");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "pi", 0), 3.25);
    // Date and time are stored as day.month.year with a 24-hour time to the second.
    EXPECT_EQ(ini.ReadString("T", "when", ""), "11.12.2025 14:03:27");
    EXPECT_EQ(ini.ReadDateTime("T", "when", {}), QDateTime(QDate(2025, 12, 11), QTime(14, 3, 27)));
}

TEST_F(IniFile, WriteStringReplacesAndKeepsEveryKey)
{
    TKIV_CustomIniFile ini(QString(), iMemory);
    ini.WriteString("S", "Key", "abc");
    ini.SetModified(false);
    ini.WriteString("S", "key", "abc");
    // A name written in another letter case replaces the stored spelling and counts as a change.
    EXPECT_TRUE(ini.Modified()) << "the new spelling of the name is a change";
    ini.SetModified(false);
    ini.WriteString("S", "key", "abc");
    EXPECT_FALSE(ini.Modified()) << "an equal value changes nothing";
    // A value that differs only in letter case replaces the stored one.
    ini.WriteString("S", "key", "ABC");
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ini.ReadString("S", "KEY", ""), "ABC");
    ini.WriteString("S", "key", "abc");
    EXPECT_EQ(ini.ReadString("S", "key", ""), "abc");
    QStringList lines;
    ini.ReadSectionValues("S", lines);
    // After all these writes the section still holds just one line for the key.
    EXPECT_EQ(lines, QStringList({"key=abc"}));

    // Keys whose lines compare equal without regard to case all survive.
    ini.WriteString("S", "a", "x");
    ini.WriteString("S", "b", "X");
    // This key's own name holds '=', so its line "a=x=" begins with the whole line of key "a", yet
    // lookups still tell them apart.
    ini.WriteString("S", "a=x", "");
    ini.ReadSectionValues("S", lines);
    EXPECT_EQ(lines.size(), 4) << lines.join(", ").toStdString();

    // A line break in a value does not split the line.
    ini.WriteString("S", "multi", "one\r\ntwo\nthree");
    // CR LF becomes "^N|" and a lone LF becomes "^A|", so the value stays on one line.
    EXPECT_EQ(ini.ReadString("S", "multi", ""), "one^N|two^A|three");
}

TEST_F(IniFile, FindsKeysAmongSimilarNames)
{
    TKIV_CustomIniFile ini(QString(), iMemory);
    // These names are prefixes of one another, hold '=', or are empty. Each must be found by its
    // full name, and deleting "abc" must leave the others.
    const char *keys[] = {"abc!", "abc", "ABC_", "ab", "a=b", "a", "abc=d", "", "abc-"};
    int n = 0;
    for (const char *k : keys)
        ini.WriteString("S", k, QString::number(n++));
    n = 0;
    for (const char *k : keys)
        EXPECT_EQ(ini.ReadString("S", k, "-"), QString::number(n++)) << k;
    ini.DeleteKey("S", "abc");
    EXPECT_EQ(ini.ReadString("S", "abc", "-"), "-");
    EXPECT_EQ(ini.ReadString("S", "abc!", "-"), "0");
    EXPECT_EQ(ini.ReadString("S", "abc=d", "-"), "6");
}

TEST_F(IniFile, HandEditedDuplicatesAreKept)
{
    auto ini = Load("[S]\nk=abc\nK=ABC\nk=abc\n", iForReadWrite);
    QStringList lines;
    ini->ReadSectionValues("S", lines);
    // On reading, the exact duplicate "k=abc" is dropped, but "K=ABC" stays as a separate line.
    EXPECT_EQ(lines.size(), 2) << "only the identical line is dropped";
    ini->WriteString("S", "k", "new");
    ini->ReadSectionValues("S", lines);
    // Writing the key replaces both case variants with a single line.
    EXPECT_EQ(lines, QStringList({"k=new"}));
}

TEST_F(IniFile, SectionsAndKeysRemoved)
{
    TKIV_CustomIniFile ini(QString(), iMemory);
    ini.WriteString("A", "k", "1");
    ini.WriteString("B", "k", "2");
    ini.SetModified(false);
    ini.DeleteKey("A", "K");
    EXPECT_TRUE(ini.Modified());
    // Deleting the last key leaves its section in place, while EraseSection removes the whole
    // section.
    EXPECT_FALSE(ini.ValueExists("A", "k"));
    EXPECT_TRUE(ini.SectionExists("a"));
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.AddSection("a"), ini.AddSection("A")) << "an existing section is returned, not replaced";
    ini.SetModified(false);
    ini.AddComment("C", "k", "note", false);
    EXPECT_FALSE(ini.Modified()) << "comments are not changes";
    // Commenting a key that does not exist creates it with the value "null", but this still does
    // not count as a change.
    EXPECT_EQ(ini.ReadString("C", "k", ""), "null");
    ini.Clear();
    EXPECT_TRUE(ini.Modified());
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_TRUE(sections.isEmpty());
}

TEST_F(IniFile, CaseSensitiveLists)
{
    TKIV_CustomIniFile ini(QString(), iMemory);
    // Once case-sensitive, "S" and "s" are separate sections, and "k" and "K" are separate keys.
    ini.SetCaseSensitive(true);
    ini.WriteString("S", "k", "1");
    ini.WriteString("s", "K", "2");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("s", "K", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "K", "-"), "-");
}

TEST_F(IniFile, NotUtf8FallsBackToAnsiWithOneReport)
{
    auto ini = Load("[S]\nk=Gr\xF6\xDF"
                    "e \x80\n");
    // Text that is not UTF-8 is decoded with a single-byte code page in which 0x80 is "€", and
    // exactly one report is made.
    EXPECT_EQ(ini->ReadString("S", "k", ""), QString::fromUtf8("Größe €"));
    EXPECT_EQ(ReportsWith("Ini.ReadFromStream.Enc1"), 1);
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(IniFile, EncodingsByByteOrderMark)
{
    const QString text = QStringLiteral("[S]\r\nk=Wert ä\r\n");
    struct Case {
        QStringConverter::Encoding Encoding;
    } cases[] = {{QStringConverter::Utf8}, {QStringConverter::Utf16LE}, {QStringConverter::Utf16BE}};
    for (const auto &c : cases) {
        // The byte order mark alone picks UTF-8, UTF-16 LE or UTF-16 BE, and none of these cases
        // reports.
        QStringEncoder enc(c.Encoding, QStringConverter::Flag::WriteBom);
        auto ini = Load(enc.encode(text));
        EXPECT_EQ(ini->ReadString("S", "k", ""), "Wert ä") << int(c.Encoding);
    }
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(IniFile, CorruptFilesGiveDefaults)
{
    // Fills 4096 bytes from a fixed formula.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) % 256));
    struct Case {
        const char *Name;
        QByteArray Bytes;
        int Reports;
    } cases[] = {
        {"truncated in a character", QByteArray("[S]\nk=1\nx=\xC3"), 1},
        {"truncated in a header", QByteArray("[S]\nk=1\n[Oth"), 0},
        {"binary", binary, 1},
        {"nul bytes", QByteArray("[S]\nk=1\0\0\0", 11), 0},
        {"empty", QByteArray(), 0},
        {"only bom", QByteArray("\xEF\xBB\xBF"), 0},
    };
    for (const auto &c : cases) {
        reports.clear();
        auto ini = Load(c.Bytes, iForReadWrite);
        EXPECT_EQ(ini->ReadString("Missing", "k", "def"), "def") << c.Name;
        EXPECT_EQ(ini->ReadInt64("S", "x", 5), 5) << c.Name;
        // Broken characters and the generated bytes each give one report. A cut-off header, nul
        // bytes, an empty file and a lone byte order mark give none.
        EXPECT_EQ(int(reports.size()), c.Reports) << c.Name << ": " << reports.join('\n').toStdString();
        ini->GetStrings(); // writes out whatever was read without failing
    }
    // A folder where a file was expected.
    QDir(dir.path()).mkdir("folder.ini");
    // A folder at the file's path still yields defaults.
    TKIV_CustomIniFile ini(Path("folder.ini"), iForRead, oi_Local_Filename_FullPath);
    EXPECT_EQ(ini.ReadString("S", "k", "def"), "def");
}

TEST_F(IniFile, ReadOnlyFileIsNotWritten)
{
    const QString name = Path("ro.ini");
    WriteBytes(name, "[S]\nk=1\n");
    // With the file read-only, UpdateFile below fails. Modified stays true, two reports are made,
    // and the bytes are unchanged.
    QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    {
        TKIV_CustomIniFile ini(name, iForReadWrite, oi_Local_Filename_FullPath);
        ini.SetAutoSave(false);
        ini.WriteString("S", "k", "2");
        ini.UpdateFile();
        EXPECT_TRUE(ini.Modified());
        EXPECT_EQ(ReportsWith("File is Read-Only Mode : " + name), 1);
        EXPECT_EQ(ReportsWith("UpdateIniFile"), 1);
        EXPECT_EQ(ReadBytes(name), "[S]\nk=1\n");

        // The copy goes to a writable target although the own file is read-only.
        const QString copy = Path("sub/dir/copy.ini");
        // SaveAs returns false when the copy is written, and it creates the missing folders on the
        // way.
        EXPECT_FALSE(ini.SaveAs(copy));
        TKIV_CustomIniFile back(copy, iForRead, oi_Local_Filename_FullPath);
        EXPECT_EQ(back.ReadString("S", "k", ""), "2");

        // A read-only target, or a folder that cannot be made, fails.
        const QString roTarget = Path("ro-target.ini");
        WriteBytes(roTarget, "x");
        QFile::setPermissions(roTarget, QFile::ReadOwner);
        EXPECT_TRUE(ini.SaveAs(roTarget));
        EXPECT_EQ(ReadBytes(roTarget), "x");
        // It returns true for a read-only target, a path below an existing file, and an empty
        // name, and the target keeps its old bytes.
        EXPECT_TRUE(ini.SaveAs(Path("ro.ini/below/x.ini")));
        EXPECT_TRUE(ini.SaveAs(QString()));
    }
}

TEST_F(IniFile, UpdateFileByMode)
{
    struct Case {
        TIniFileMode Mode;
        bool Written;
    } cases[] = {{iMemory, false}, {iForRead, false}, {iForReadWrite, true}, {iForWrite, true}};
    for (const auto &c : cases) {
        const QString name = Path(QStringLiteral("mode%1.ini").arg(int(c.Mode)));
        {
            TKIV_CustomIniFile ini(name, c.Mode, oi_Local_Filename_FullPath);
            ini.WriteString("S", "k", "v");
            ini.UpdateFile();
            // UpdateFile clears Modified in every mode, but only iForReadWrite and iForWrite
            // create the file.
            EXPECT_FALSE(ini.Modified()) << int(c.Mode);
        }
        EXPECT_EQ(QFile::exists(name), c.Written) << int(c.Mode);
    }
    // An unmodified file is not rewritten.
    const QString name = Path("untouched.ini");
    WriteBytes(name, "[S]\nk=v\n");
    {
        TKIV_CustomIniFile ini(name, iForReadWrite, oi_Local_Filename_FullPath);
    }
    // A file that is opened read-write and closed unmodified keeps its bytes exactly.
    EXPECT_EQ(ReadBytes(name), "[S]\nk=v\n");
}

TEST_F(IniFile, BareNameMeansCurrentFolder)
{
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        TKIV_CustomIniFile ini("bare.ini", iForWrite, oi_Local_Filename_FullPath);
        EXPECT_EQ(ini.FileName(), "bare.ini");
        ini.WriteString("S", "k", "v");
        ini.UpdateFile();
        EXPECT_FALSE(ini.Modified());
        EXPECT_FALSE(ini.SaveAs("bare-copy.ini"));
        TKIV_CustomIniFile full("full.ini", iForWrite, oi_Local_Filename_IniDirectory);
        // With oi_Local_Filename_IniDirectory the name becomes an absolute path, while the
        // FullPath option keeps "bare.ini" as given.
        EXPECT_EQ(full.FileName(), QDir(dir.path()).absoluteFilePath("full.ini"));
    }
    QDir::setCurrent(old);
    EXPECT_TRUE(QFile::exists(Path("bare.ini")));
    EXPECT_TRUE(QFile::exists(Path("bare-copy.ini")));
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(IniFile, FactoryCanBeReplaced)
{
    int calls = 0;
    // The replacement factory builds a local file and adds one key, so its use can be seen.
    // Calling SetCreateIniFileProc with no argument restores the default, which leaves calls at 1.
    SetCreateIniFileProc([&](const QString &n, TIniFileMode m, TIniFileOptimization o) {
        ++calls;
        auto ini = CreateLocalIniFile(n, m, o);
        ini->WriteString("From", "factory", "yes");
        return ini;
    });
    EXPECT_EQ(CreateIniFileProc(QString(), iMemory, DefaultIniOption)->ReadString("From", "factory", ""),
              "yes");
    SetCreateIniFileProc();
    EXPECT_EQ(CreateIniFileProc(QString(), iMemory, DefaultIniOption)->ReadString("From", "factory", "no"),
              "no");
    EXPECT_EQ(calls, 1);
}

TEST_F(IniFile, WriteToStreamIsNotReady)
{
    TKIV_CustomIniFile ini(QString(), iMemory);
    QBuffer buffer;
    try {
        ini.WriteToStream(buffer, QStringConverter::Utf8);
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Function is not ready: \"TKIV_CustomIniFile.WriteToStream\"");
    }
}

// Another reader of the format: Python's configparser finds the same sections, keys and values.
TEST_F(IniFile, ConfigParserReadsTheSameContent)
{
    const QString name = Path("python.ini");
    {
        TKIV_CustomIniFile ini(name, iForWrite, oi_Local_Filename_FullPath);
        // AppendStrings adds raw lines, including a key before any header and a line without '='.
        ini.AppendStrings({"early=before any section", "[Main]", "; a comment", "COM=3", "flag",
                           "Title=Größe € ü", "[Other Section]", "path = C:\\x\\y.ini", "hex=0x1F",
                           "empty="});
        ini.AddComment("file note", false);
        ini.AddComment("Main", "two^N|lines", false);
    }
    // Python reads the file with strict=False, no interpolation and keys in their own letter case.
    // The "utf-8-sig" encoding skips the byte order mark, and the script prints every section as
    // JSON.
    const char *script = R"PY(
import configparser, json, sys
p = configparser.ConfigParser(strict=False, interpolation=None)
p.optionxform = str  # keep the keys' letter case
p.read(sys.argv[1], encoding='utf-8-sig')
print(json.dumps({s: dict(p.items(s)) for s in p.sections()}))
)PY";
    QProcess py;
    py.start("python3", {"-c", script, name});
    // The test waits up to 20 seconds, and a nonzero exit fails with Python's error output.
    ASSERT_TRUE(py.waitForFinished(20000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(py.readAllStandardOutput()).object();

    TKIV_CustomIniFile ini(name, iForRead, oi_Local_Filename_FullPath);
    QStringList sections;
    ini.ReadSections(sections);
    QStringList pySections = parsed.keys();
    std::sort(sections.begin(), sections.end());
    std::sort(pySections.begin(), pySections.end());
    EXPECT_EQ(sections, pySections);
    for (const QString &s : sections) {
        QStringList keys;
        ini.ReadSection(s, keys);
        const QJsonObject pk = parsed.value(s).toObject();
        // Every section must hold the same number of keys in both readers, with equal values for
        // each key.
        EXPECT_EQ(keys.size(), pk.size()) << s.toStdString();
        for (const QString &k : keys)
            EXPECT_EQ(pk.value(k).toString(), ini.ReadString(s, k, "<missing>"))
                << s.toStdString() << "/" << k.toStdString();
    }
    EXPECT_EQ(parsed.value("Main").toObject().value("Title").toString(), "Größe € ü");
    // The keys before any header appear to configparser as a section under the default section's
    // name.
    EXPECT_EQ(parsed.value("$$$_DefaultSection_§§§").toObject().value("early").toString(),
              "before any section");
}

} // namespace
