/*
 * Checks the application-information services against the running test program: version and
 * build-time texts, UTC-to-local time strings, identification and title strings, instance IDs, the
 * folder-name rules of Prepare_Dir, the user folders, and the name and folder helpers. Several
 * services keep process-wide state: the title, app subfolder, instance ID, clipboard and error
 * procedures. The AppInfoTest fixture therefore builds the info object first and resets that state
 * after each test. EnvGuard puts back any environment variables a test redirects.
 */
#include "services/app_info.h"
#include "services/clipboard.h"
#include "services/dir_and_file_utils.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

using namespace kiv;

namespace {

// Matches the printed date form: day.month.year, then hours:minutes:seconds, with leading zeros
// and always 19 characters; the build time and the time inside AppInfoWithCurrTimeStr are both
// checked with it.
const QRegularExpression DateTimeRx(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // Each call saves the variable's earlier state before overwriting it, so one guard can change
    // the same variable several times, as UserFolders does with XDG_DATA_HOME.
    void Set(const char *name, const QString &value)
    {
        // qgetenv gives an empty array for an unset and for an empty variable alike, so wasSet
        // keeps the difference that decides between restoring and unsetting.
        saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvGuard()
    {
        // Walking backwards restores a variable set more than once to its value from before the
        // first Set, because its oldest record comes last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive the guard; the tests pass string
        // literals.
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved;
};

class AppInfoTest : public ::testing::Test {
protected:
    // Making the instance sets AppSubdir from the title: do it before the tests set their own.
    void SetUp() override { GetAppInfo(); }
    // Puts the process-wide state back, so the next test starts with the program-name title, the
    // default instance and the default clipboard and error-display procedures.
    void TearDown() override
    {
        SetApplicationTitle(QString());
        SetAppSubdir(QString());
        GetAppInfo().SetInstanceID(QString());
        SetClipboardProc();
        SetDisplayErrorProc();
    }
};

} // namespace

TEST(FileVersion, Texts)
{
    // Each record holds a presence flag, four version numbers and four flags, shown as Private
    // Build (E), Beta (B), Special Build (S) and Debug (D). The long form puts two blanks before
    // the flags and joins them by "; ". A default record has no version info and gets the same
    // message in both forms.
    struct Case {
        TFileVersionInfo v;
        const char *longForm;
        const char *shortForm;
    } cases[] = {
        {{}, "Keine Versionsinfo vorhanden", "Keine Versionsinfo vorhanden"},
        {{true, 1, 0, 0, 7}, "Version: 1.0.0.7", "1.0.0.7"},
        {{true, 1, 0, 3, 17, false, true, false, true}, "Version: 1.0.3.17  Beta; Debug", "1.0.3.17 B D"},
        {{true, 2, 10, 0, 0, true, true, true, true},
         "Version: 2.10.0.0  Private Build; Beta; Special Build; Debug",
         "2.10.0.0 E B S D"},
        {{true, 3, 1, 4, 1, false, false, true, false}, "Version: 3.1.4.1  Special Build", "3.1.4.1 S"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetFileVersion(c.v), QString::fromLatin1(c.longForm));
        EXPECT_EQ(GetFileVersionS(c.v), QString::fromLatin1(c.shortForm));
    }
}

// The test program carries a four-part version, and FileVersionWithBuild is the short form behind
// "Version: "; a file without version data, here /bin/sh, gives the no-information text.
TEST(FileVersion, ProgramCarriesItsVersion)
{
    const TAppInfo &a = GetAppInfo();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Version: \\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(a.FileVersionWithBuild())
                    .hasMatch())
        << a.FileVersionWithBuild().toStdString();
    EXPECT_EQ(a.FileVersionWithBuild(), QStringLiteral("Version: ") + a.FileVersionWithBuildShort());
    EXPECT_EQ(GetFileVersion(QStringLiteral("/bin/sh")), QStringLiteral("Keine Versionsinfo vorhanden"));
    EXPECT_TRUE(DateTimeRx.match(a.FileBuildTime()).hasMatch()) << a.FileBuildTime().toStdString();
}

TEST(FileVersion, LocalTimeOfUtc)
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "XYZ-2"); // two hours east of UTC, no daylight saving
    // tzset makes the C library reread TZ after each change; restoring the old value, or unsetting
    // it, keeps later tests in the machine's zone.
    tzset();
    const QDateTime utc(QDate(2024, 2, 1), QTime(3, 4, 5), Qt::UTC);
    // 03:04:05 UTC plus two hours gives 05:04:05 on the same day, printed day first.
    EXPECT_EQ(LocalDateTimeFromUTCDateTime_s(utc), QStringLiteral("01.02.2024 05:04:05"));
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    // An invalid date-time gives a placeholder instead of a date.
    EXPECT_EQ(LocalDateTimeFromUTCDateTime_s(QDateTime()), QStringLiteral("- - -"));
}

TEST_F(AppInfoTest, IdentificationTexts)
{
    const TAppInfo &a = GetAppInfo();
    const QString program = QStringLiteral("services_unit_tests"); // the test program's file name
    // Before a title is set, the title, file name, alias and pure file name all equal the
    // program's file name.
    EXPECT_EQ(ApplicationTitle(), program); // default: the program name
    EXPECT_EQ(a.AppFileName(), program);
    EXPECT_EQ(a.AppAlias(), program);
    EXPECT_EQ(a.PureFileName(), program);
    EXPECT_EQ(a.FileRevision(), 1);
    EXPECT_TRUE(a.ExeDirectory().endsWith(QLatin1Char('/')));
    EXPECT_EQ(a.ExeDirectory() + a.AppFileName(), a.ExeFileName());
    EXPECT_EQ(a.InitialDir(), QDir::currentPath() + QLatin1Char('/'));
    EXPECT_FALSE(a.Host().isEmpty());
    EXPECT_FALSE(a.User().isEmpty());
    // Only root counts as administrator.
    EXPECT_EQ(a.IsAdministrator(), geteuid() == 0);
    EXPECT_FALSE(a.IsUACEnabled());

    SetApplicationTitle(QStringLiteral("ZR315 Updater."));
    // The title, then in parentheses the file name, version text and build time, separated by ";
    // ".
    const QString expected = QStringLiteral("ZR315 Updater. (") + program + QStringLiteral("; ") + a.FileVersionWithBuild() +
                             QStringLiteral("; ") + a.FileBuildTime() + QLatin1Char(')');
    EXPECT_EQ(AppInfoStr(), expected);
    const QString withTime = AppInfoWithCurrTimeStr();
    ASSERT_TRUE(withTime.startsWith(QStringLiteral(" at ")));
    ASSERT_TRUE(withTime.endsWith(QStringLiteral(" by ") + expected));
    // The text is " at ", the 19-character date, " by " and AppInfoStr, so mid(4, 19) picks out
    // the date.
    EXPECT_TRUE(DateTimeRx.match(withTime.mid(4, 19)).hasMatch()) << withTime.toStdString();

    CopyAppVesionToClipboard();
    // The title is quoted and joined to version and build time by bare semicolons.
    const QString clip = QStringLiteral("\"ZR315 Updater.\";") + a.FileVersionWithBuild() + QLatin1Char(';') +
                         a.FileBuildTime();
    EXPECT_EQ(ClipboardText(), clip);
    QString hooked;
    // With a clipboard procedure installed, the same text is handed to it instead.
    SetClipboardProc([&](const QString &t) { hooked = t; });
    CopyAppVesionToClipboard();
    EXPECT_EQ(hooked, clip);
}

TEST_F(AppInfoTest, InstanceId)
{
    TAppInfo &a = GetAppInfo();
    EXPECT_EQ(a.InstanceID(), QStringLiteral("Default"));
    EXPECT_EQ(a.GetInstancePath(), QString());
    a.SetInstanceID(QStringLiteral("  line 2 #x "));
    EXPECT_EQ(a.InstanceID(), QStringLiteral("LINE-2-X"));
    EXPECT_EQ(a.GetInstancePath(), QStringLiteral("LINE-2-X/"));
    // Nothing usable is left, so the ID falls back to Default.
    a.SetInstanceID(QStringLiteral("##"));
    EXPECT_EQ(a.InstanceID(), QStringLiteral("Default"));
}

TEST_F(AppInfoTest, PrepareDir)
{
    SetAppSubdir(QString::fromUtf8("Z\xc3\xa4hler \xc3\x9c"
                                   "bersicht"));
    EXPECT_EQ(AppSubdir(), QStringLiteral("Zaehler-Uebersicht"));
    // A leading "*" stands for the app subfolder, and maker true puts the maker folders in front.
    // Backslashes become slashes, end blanks are dropped, and any non-empty result gets a slash,
    // so an empty name stays empty without maker.
    struct Case {
        const char *sub;
        bool maker;
        const char *out;
    } cases[] = {
        {"*Logs", true, "Brekkel/QDKSC_II/Zaehler-Uebersicht/Logs/"},
        {"*", true, "Brekkel/QDKSC_II/Zaehler-Uebersicht/"},
        {"*\\Desktop", false, "Zaehler-Uebersicht/Desktop/"},
        {" a\\b ", false, "a/b/"},
        {"x/", false, "x/"},
        {"", false, ""},
        {"", true, "Brekkel/QDKSC_II/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Prepare_Dir(QString::fromLatin1(c.sub), c.maker), QString::fromLatin1(c.out)) << c.sub;
    // A non-default instance goes between the maker folders and the app subfolder; a plain name
    // without maker gets neither.
    GetAppInfo().SetInstanceID(QStringLiteral("lab"));
    EXPECT_EQ(Prepare_Dir(QStringLiteral("*Logs"), true),
              QStringLiteral("Brekkel/QDKSC_II/LAB/Zaehler-Uebersicht/Logs/"));
    EXPECT_EQ(Prepare_Dir(QStringLiteral("Logs"), false), QStringLiteral("Logs/"));
}

TEST_F(AppInfoTest, UserFolders)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    EnvGuard env;
    // These variables point every user folder into the temporary directory.
    env.Set("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")));
    env.Set("XDG_DOCUMENTS_DIR", tmp.filePath(QStringLiteral("docs")));
    env.Set("HOME", tmp.filePath(QStringLiteral("home")));
    SetAppSubdir(QStringLiteral("Flash"));

    // The ini folder is data home, the maker folders and the app subfolder, and the call leaves it
    // on disk.
    const QString ini = GetAppFolder_IniFiles(QStringLiteral("*"), true, true);
    EXPECT_EQ(ini, tmp.filePath(QStringLiteral("data/Brekkel/QDKSC_II/Flash/")));
    EXPECT_TRUE(QFileInfo(ini).isDir());
    EXPECT_EQ(GetAppFolder_MyDocuments(QStringLiteral("Out"), false, false),
              tmp.filePath(QStringLiteral("docs/Out/")));
    EXPECT_EQ(GetAppFolder_UserDirectory(QString(), false, false), tmp.filePath(QStringLiteral("home/")));
    EXPECT_EQ(GetAppFolder_ProfileDirectory(QStringLiteral("*Desk"), false, false),
              tmp.filePath(QStringLiteral("data/Flash/Desk/")));
    // With XDG_DATA_HOME empty, local app data falls back to HOME/.local/share, following the XDG
    // base-directory rules; an unknown folder ID gives an empty string.
    env.Set("XDG_DATA_HOME", QString());
    EXPECT_EQ(GetSpecialFolderLocation(CSIDL_LOCAL_APPDATA),
              tmp.filePath(QStringLiteral("home/.local/share/")));
    EXPECT_EQ(GetSpecialFolderLocation(99), QString());

    // a folder that cannot be made: a warning, and the initial folder instead
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file where data home should be makes any folder below it impossible to create.
    env.Set("XDG_DATA_HOME", blocker.fileName());
    QStringList categories;
    SetDisplayErrorProc([&](const TErrorInfo &info) {
        if (info.ERROR_Class == ercl_Warning && info.sCategory)
            categories << *info.sCategory;
    });
    // The failed folder's full path is named in a warning category, and the initial folder is
    // returned instead.
    EXPECT_EQ(GetAppFolder_IniFiles(QStringLiteral("sub"), true, false), GetAppInfo().InitialDir());
    EXPECT_TRUE(categories.contains(QStringLiteral("Konnte nicht erstellen Verzeichnis: ") +
                                    blocker.fileName() + QStringLiteral("/sub/")));
}

TEST(DirAndFileUtils, Names)
{
    // Runs of blanks, hyphens and line breaks become one hyphen, dots go, and underscores stay;
    // letters outside ASCII are replaced as the outputs show. If nothing is left, the default is
    // returned.
    struct Case {
        const char *in;
        const char *def;
        const char *out;
    } cases[] = {
        {"Z\xc3\xa4hler \xc3\x9c"
         "bersicht 2",
         "Applications", "Zaehler-Uebersicht-2"},
        {"\xc3\xa4\xc3\x9f", "Applications", "ae"},
        {"##", "Applications", "Applications"},
        {"  a  -  b\r\nc_d.e ", "X", "a-b-c_de"},
        {"\xc3\x84\xc3\x96\xc3\xb6\xc3\xbc", "", "AEOEoeue"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrepareForFnWithoutPt(QString::fromUtf8(c.in), QString::fromLatin1(c.def)),
                  QString::fromLatin1(c.out))
            << c.in;

    // A slash is added only to a non-empty path lacking one.
    EXPECT_EQ(AddBackSlashWhenNead(QString()), QString());
    EXPECT_EQ(AddBackSlashWhenNead(QStringLiteral("a")), QStringLiteral("a/"));
    EXPECT_EQ(AddBackSlashWhenNead(QStringLiteral("a/")), QStringLiteral("a/"));
    // The text before the first dot is kept, but a leading dot or no dot leaves the name whole.
    EXPECT_EQ(BisPoint(QStringLiteral("prog.tar.gz")), QStringLiteral("prog"));
    EXPECT_EQ(BisPoint(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
    EXPECT_EQ(BisPoint(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(DirAndFileUtils, Folders)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString deep = tmp.filePath(QStringLiteral("a/b/c"));
    // Both folder helpers return false on success and true on failure, and an existing folder
    // counts as success.
    EXPECT_FALSE(MakeDirectory_Ex(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_FALSE(MakeDirectory_Ex(deep)); // exists already

    EXPECT_FALSE(CreateDirectoryFor(tmp.filePath(QStringLiteral("x/y/file.ini"))));
    EXPECT_TRUE(QFileInfo(tmp.filePath(QStringLiteral("x/y"))).isDir());
    // A bare file name has no folder part and counts as failure.
    EXPECT_TRUE(CreateDirectoryFor(QStringLiteral("file.ini"))); // no folder part

    QFile f(tmp.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Nothing can be made below a regular file, so both calls report failure.
    EXPECT_TRUE(MakeDirectory_Ex(f.fileName() + QStringLiteral("/sub")));
    EXPECT_TRUE(CreateDirectoryFor(f.fileName() + QStringLiteral("/sub/file.ini")));

    EXPECT_FALSE(isReadOnlyFileEx(f.fileName()));
    EXPECT_FALSE(isReadOnlyFileEx(tmp.filePath(QStringLiteral("missing"))));
    // With no write bit left, the file counts as read-only; a missing file does not.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_TRUE(isReadOnlyFileEx(f.fileName()));
}
