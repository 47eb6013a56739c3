#include "services/app_info.h"
#include "services/help_and_mail.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/shell_exec.h"
#include "services/tests/test_qstring_print.h"
#include "services/tests/test_recording_opener.h"
#include "services/text_catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace kiv;


namespace {

// A recording opener: writes each argument it gets on a line of its own.
class HelpAndMail : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        opener.emplace(dir.path());
        ASSERT_TRUE(opener->Ready());
        SetShellOpener(opener->Program());
        SetMessageBoxProc([this](const QString &text, std::uint32_t, int) {
            boxes << text;
            return mbrs_Ok;
        });
        savedDir = HelpDirectory;
        savedAlt = HelpDirectoryAlt;
        SetApplicationTitle(QStringLiteral("Fw Test"));
    }
    void TearDown() override
    {
        SetShellOpener(QString());
        SetMessageBoxProc();
        HelpDirectory = savedDir;
        HelpDirectoryAlt = savedAlt;
        SetApplicationHelpFile(QString());
        LngSubFolder.clear();
        _DoneTranslation();
    }
    QString record() const { return opener->RecordFile(); }
    // The arguments the opener got (it runs detached: wait until it has written them).
    QStringList Recorded() { return opener->Recorded(); }
    QString MakePage(const QString &relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
        return path;
    }
    QTemporaryDir dir;
    std::optional<kiv::testing::TRecordingOpener> opener;
    QStringList boxes;
    QString savedDir, savedAlt;
};

TEST_F(HelpAndMail, ExpandFileNameTable)
{
    struct Case {
        QString dir, alt, name, expected;
    };
    const Case cases[] = {
        {"/opt/fw/", "/alt/", "Help/ReadFirst", "/opt/fw/Help/ReadFirst.html"},
        {"/opt/fw", "/alt", "*Guide", "/alt/Guide.html"},
        {"/opt/fw/", "/alt/", "Help\\Deutsch\\ReadFirst", "/opt/fw/Help/Deutsch/ReadFirst.html"},
        {"HTTP:\\\\docs.example.org\\fw\\", "/alt/", "a\\b", "HTTP://docs.example.org/fw/a/b.html"},
        {"/opt/fw/", "ftp://files.example.org/", "*x\\y", "ftp://files.example.org/x/y.html"},
        {"/opt/fw/", "/alt/", "", "/opt/fw/.html"},
    };
    for (const Case &c : cases) {
        HelpDirectory = c.dir;
        HelpDirectoryAlt = c.alt;
        QString name = c.name;
        Expand_File_Name(name);
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
    }
}

TEST_F(HelpAndMail, HelpFileAndStartPageNames)
{
    InitHelpDir();
    EXPECT_EQ(HelpDirectory, GetAppInfo().ExeDirectory());
    EXPECT_EQ(HelpDirectoryAlt, HelpDirectory);
    HelpDirectory = QStringLiteral("/p/");
    SetApplicationHelpFile(QStringLiteral("Help/ReadFirst"));
    EXPECT_EQ(HelpFile(QString()), QStringLiteral("/p/Help/ReadFirst.html"));
    EXPECT_EQ(HelpFile(QStringLiteral("Other")), QStringLiteral("/p/Other.html"));
    EXPECT_EQ(ReadFirstHelpName(QString()), QStringLiteral("Help/ReadFirst"));
    EXPECT_EQ(ReadFirstHelpName(QStringLiteral("  ")), QStringLiteral("Help/ReadFirst"));
    EXPECT_EQ(ReadFirstHelpName(QStringLiteral("Deutsch")), QStringLiteral("Help/Deutsch/ReadFirst"));
}

TEST_F(HelpAndMail, StartPageOfTheLanguageGoesToTheOpener)
{
    HelpDirectory = dir.path() + u'/';
    const QString english = MakePage(QStringLiteral("Help/ReadFirst.html"));
    const QString german = MakePage(QStringLiteral("Help/Deutsch/ReadFirst.html"));
    LngSubFolder = QStringLiteral("Deutsch");
    EXPECT_FALSE(ShowReadFirstHelp());
    EXPECT_EQ(Recorded(), QStringList{german});
    LngSubFolder.clear();
    EXPECT_FALSE(ShowReadFirstHelp());
    EXPECT_EQ(Recorded(), QStringList{english});
    SetApplicationHelpFile(QStringLiteral("Help/ReadFirst"));
    EXPECT_TRUE(RestartWinHelp());
    EXPECT_EQ(Recorded(), QStringList{english});
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(HelpAndMail, MissingPageIsAFailureWithABox)
{
    HelpDirectory = dir.path() + u'/';
    LngSubFolder = QStringLiteral("Nowhere");
    EXPECT_TRUE(ShowReadFirstHelp());
    EXPECT_EQ(boxes.size(), 1);
    HelpViewerEnabled = false;
    SetApplicationHelpFile(QStringLiteral("Help/ReadFirst"));
    EXPECT_FALSE(RestartWinHelp());
    HelpViewerEnabled = true;
}

TEST_F(HelpAndMail, MailToUrlEncodesEveryFieldAsAWhole)
{
    struct Case {
        QString address, subject, body, expected;
    };
    const Case cases[] = {
        {"support@x.org", "A?b&cc=evil@x.org#f", "l1\r\nx=1&bcc=y%20",
         "mailto:support@x.org?subject=A%3Fb%26cc%3Devil%40x.org%23f&body=l1%0D%0Ax%3D1%26bcc%3Dy%2520"},
        {"a?cc=b@c.org", "", "", "mailto:a%3Fcc%3Db@c.org"},
        {" support@x.org ", "Fw;Title;Version: 1.0", "",
         "mailto:support@x.org?subject=Fw%3BTitle%3BVersion%3A%201.0"},
        {"s@x.org", "Ä ö", "", "mailto:s@x.org?subject=%C3%84%20%C3%B6"},
    };
    for (const Case &c : cases) {
        const QString url = MailToUrl(c.address, c.subject, c.body);
        EXPECT_EQ(url, c.expected);
        // Whatever the texts hold, the address carries exactly the fields given.
        const QUrlQuery query(QUrl(url).query());
        QStringList keys;
        for (const auto &item : query.queryItems())
            keys << item.first;
        QStringList expectedKeys;
        if (!c.subject.isEmpty())
            expectedKeys << QStringLiteral("subject");
        if (!c.body.isEmpty())
            expectedKeys << QStringLiteral("body");
        EXPECT_EQ(keys, expectedKeys);
        if (!c.body.isEmpty()) {
            EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), c.body);
        }
    }
}

TEST_F(HelpAndMail, MailBodyFrameLineByLine)
{
    const QString version = GetAppInfo().FileVersionWithBuild();
    const QString hashes(20, u'#');
    const QStringList expected{QString(),
                               QString(),
                               hashes,
                               "Weiteres nicht bearbeiten !!!",
                               "Do not edit Others!!!",
                               "D'autres ne modifiez pas !!!",
                               hashes,
                               "$#$AP$#$:Fw Test",
                               "$#$FV$#$:" + version,
                               QString(20, u'-'),
                               "the text",
                               QString(),
                               hashes,
                               hashes};
    const QString body = MailBody(QStringLiteral("the text"));
    EXPECT_EQ(body.split(QStringLiteral("\r\n")), expected);
    EXPECT_FALSE(body.endsWith(u'\n'));
    // An empty text still gives the whole frame.
    EXPECT_EQ(MailBody(QString()).split(QStringLiteral("\r\n")).size(), expected.size());
}

TEST_F(HelpAndMail, MailToOpensThePreparedMail)
{
    EXPECT_EQ(MailTo(QStringLiteral("support@flashwright.example.org"), QStringLiteral("a&b")), MailSuccess);
    const QStringList args = Recorded();
    ASSERT_EQ(args.size(), 1);
    const QUrl url(args.first());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@flashwright.example.org"));
    const QUrlQuery query(url.query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Flashwright project;Fw Test;") + GetAppInfo().FileVersionWithBuild());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              MailBody(QStringLiteral("a&b")));
    EXPECT_EQ(query.queryItems().size(), 2);
}

TEST_F(HelpAndMail, MailFailures)
{
    EXPECT_EQ(SendMailMAPI(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("/tmp/file.txt"),
                           QStringLiteral("a@b.org"), QString(), QString(), QString()),
              MailNotSupported);
    SetShellOpener(dir.filePath(QStringLiteral("no-such-opener")));
    EXPECT_EQ(MailTo(QStringLiteral("a@b.org"), QString()), MailNoMailProgram);
}

TEST_F(HelpAndMail, ContactDataFromTheLanguageFileElseTheDefaults)
{
    EXPECT_EQ(MakerWebsite(), QStringLiteral("https://flashwright.example.org"));
    EXPECT_EQ(MakerEMail(), QStringLiteral("support@flashwright.example.org"));
    EXPECT_EQ(MakerCompany(), QStringLiteral("Flashwright project"));
    _InitTranslation();
    TranslationFile.Path = dir.path() + u'/';
    TranslationFile.Prefix = QStringLiteral("app_");
    QFile f(dir.filePath(QStringLiteral("app_x.lng")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[LngTranslation]\nTitle=X\n[Contact]\nWebsite=https://other.example.net\nEMail=  \n");
    f.close();
    GetValidLanguages();
    SetLanguage(QStringLiteral("X"));
    ASSERT_NE(LanguageFile, nullptr);
    EXPECT_EQ(MakerWebsite(), QStringLiteral("https://other.example.net"));
    EXPECT_EQ(MakerEMail(), QStringLiteral("support@flashwright.example.org")); // blank: the default
}

// The language files and help pages this project ships: each language's page lies where the
// lookup goes (a blank SubFolder takes the language's Title), and the start page of F1 leads to
// every language's page.
TEST(ShippedFiles, EveryLanguageHasItsHelpPageAndNoMessageLogText)
{
    const QDir lang(QStringLiteral(FW_SOURCE_DIR "/lang"));
    const QStringList files = lang.entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    QStringList folders;
    for (const QString &name : files) {
        TKIV_CustomIniFile ini(lang.filePath(name), iForRead, oi_Local_Filename_FullPath);
        QString sub = ini.ReadString(QStringLiteral("LngTranslation"), QStringLiteral("SubFolder"), QString())
                          .trimmed();
        if (sub.isEmpty())
            sub = ini.ReadString(QStringLiteral("LngTranslation"), QStringLiteral("Title"), QString())
                      .trimmed();
        folders << sub;
        const QString page = ReadFirstHelpName(sub) + QStringLiteral(".html");
        EXPECT_TRUE(QFile::exists(QStringLiteral(FW_SOURCE_DIR "/help/") + page.mid(5)))
            << name.toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral(FW_BINARY_DIR "/bin/") + page)) << name.toStdString();
        // A "Txt" entry would replace the message log's contents at every language switch.
        for (const QString &section : {QStringLiteral("MainForm"), QStringLiteral("Common_FORMS")})
            EXPECT_FALSE(ini.ValueExists(section, QStringLiteral("Memo_Msg_Txt"))) << name.toStdString();
    }
    EXPECT_EQ(folders, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English")}));
    QFile start(QStringLiteral(FW_BINARY_DIR "/bin/Help/ReadFirst.html"));
    ASSERT_TRUE(start.open(QIODevice::ReadOnly));
    const QString links = QString::fromUtf8(start.readAll());
    for (const QString &folder : folders) {
        const QString page = folder + QStringLiteral("/ReadFirst.html");
        EXPECT_TRUE(links.contains(QStringLiteral("href=\"") + page + u'"')) << page.toStdString();
        QFile f(QStringLiteral(FW_SOURCE_DIR "/help/") + page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        for (const char *needle :
             {"dialout", "usermod -aG", "ID_MM_DEVICE_IGNORE", "FLASHWRIGHT_PORTS", "Ports.ini", "T!BG",
              "WRSN", "RD", "COM=", "FILE=", "flashwright-cli", "COM33", "COM65", "[Contact]"})
            EXPECT_TRUE(html.contains(QLatin1String(needle))) << page.toStdString() << ": " << needle;
    }
}

} // namespace
