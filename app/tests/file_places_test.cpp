// Where the programs read their files: the settings of the system (/etc/flashwright), the
// user's settings ($XDG_CONFIG_HOME/flashwright), the saved window state and the line's pending
// records ($XDG_STATE_HOME/flashwright), and the places of earlier versions, still read while
// the new place has none.

#include "app/line/line_database.h"
#include "comm/port_map.h"
#include "services/app_info.h"
#include "services/desktop_storage.h"
#include "services/report_errors.h"
#include "services/syslog_client.h"
#include "services/tests/test_application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kiv;
using flashwright::testing::App;

namespace {

// Every variable the fixture points into its own folder; SetUp saves each one and TearDown
// restores it.
const char *const PlaceVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                                      SystemConfigFolderVariable};

// Every base folder in a temporary folder of the test's own; the reports of warnings collected.
class FilePlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(root.isValid());
        for (const char *v : PlaceVariables)
            saved.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        Set("HOME", "home");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_STATE_HOME", "state");
        Set("XDG_DATA_HOME", "data");
        Set(SystemConfigFolderVariable, "etc");
        GetAppInfo(); // made first: making it sets the sub-folder from the title
        savedSubdir = AppSubdir();
        // The sub-folder and program name are both "fwplaces", which is why the expected file
        // names contain it.
        SetAppSubdir(QStringLiteral("fwplaces"));
        SetDesktopProgramName(QStringLiteral("fwplaces"));
        // Called without arguments, so the lookups search the places instead of using a path fixed
        // by another test.
        SetPortsIniFile();
        SetDskIniDir();
        // Only warnings that carry a category are collected; the category text is the note the
        // tests compare.
        SetDisplayErrorProc([this](const TErrorInfo &info) {
            if (info.ERROR_Class == ercl_Warning && info.sCategory)
                warnings << *info.sCategory;
        });
    }
    void TearDown() override
    {
        SetDisplayErrorProc();
        SetDesktopProgramName();
        SetAppSubdir(savedSubdir);
        for (const Saved &s : saved) {
            if (s.WasSet)
                qputenv(s.Name, s.Value);
            else
                qunsetenv(s.Name);
        }
    }
    // The folder under root is named but not created; Make or the code under test creates what is
    // needed.
    void Set(const char *variable, const char *folder) { qputenv(variable, Path(folder).toLocal8Bit()); }
    QString Path(const QString &relative) const { return root.filePath(relative); }
    void Make(const QString &relative)
    {
        const QString path = Path(relative);
        // Parent folders are made first, because the nested old places do not exist yet.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    struct Saved {
        const char *Name;
        QByteArray Value;
        bool WasSet;
    };
    QTemporaryDir root;
    std::vector<Saved> saved;
    QString savedSubdir;
    QStringList warnings;
};

struct PlaceCase {
    const char *File;
    std::function<QString(const QString &root)> Read;
    const char *NewPlace; // below the test's folder
    const char *OldPlace;
};

const PlaceCase PlaceCases[] = {
    {"SysLog.ini", [](const QString &root) { return StdSysLogIniFileName(root + "/bin"); },
     "etc/SysLog.ini", "bin/SysLog.ini"},
    {"Ports.ini", [](const QString &) { return PortsIniFile(); }, "config/flashwright/Ports.ini",
     "data/Brekkel/QDKSC_II/flashwright/Ports.ini"},
    {"saved desktop", [](const QString &) { return DskFileToRead(DesktopFileName()); },
     "state/flashwright/SavedState_fwplaces_Desktop.D.dsk",
     "data/Brekkel/QDKSC_II/fwplaces/Desktop/SavedState_fwplaces_Desktop.D.dsk"},
    {"saved window state", [](const QString &) { return DskFileToRead(FormStateFileName("Main")); },
     "state/flashwright/SavedState_fwplaces_Main.F.dsk",
     "data/Brekkel/QDKSC_II/fwplaces/Desktop/SavedState_fwplaces_Main.F.dsk"},
    {"line-db-pending.jsonl", [](const QString &) { return flashwright::DefaultLineDbPendingFile(); },
     "state/flashwright/line-db-pending.jsonl", "data/flashwright/line-db-pending.jsonl"},
};

// For each file: new place only, old place only (read, with a note naming the new place), both
// (the new one), none (the new one, where it is made).
TEST_F(FilePlaces, NewPlaceFirstOldPlaceWhileTheNewHasNone)
{
    struct Layout {
        const char *Name;
        bool New, Old;
        bool ReadsOld;
    };
    const Layout layouts[] = {
        {"new only", true, false, false},
        {"old only", false, true, true},
        {"both", true, true, false},
        {"none", false, false, false},
    };
    for (const PlaceCase &c : PlaceCases) {
        for (const Layout &l : layouts) {
            SCOPED_TRACE(std::string(c.File) + ", " + l.Name);
            // Each layout starts with every place empty; the home folder is left as it is.
            QDir(Path("etc")).removeRecursively();
            for (const char *folder : {"bin", "config", "state", "data"})
                QDir(Path(folder)).removeRecursively();
            if (l.New)
                Make(c.NewPlace);
            if (l.Old)
                Make(c.OldPlace);
            warnings.clear();
            const QString read = c.Read(root.path());
            // For "none" the expected path is the new place, even though no file exists there.
            EXPECT_EQ(read.toStdString(), Path(l.ReadsOld ? c.OldPlace : c.NewPlace).toStdString());
            // The note is expected only when the old place is the one read, and it names both
            // paths.
            const QStringList note =
                l.ReadsOld ? QStringList{Path(c.OldPlace) +
                                         " is read from an earlier place of this file: move it to " +
                                         Path(c.NewPlace)}
                           : QStringList{};
            EXPECT_EQ(warnings.join(u'\n').toStdString(), note.join(u'\n').toStdString());
        }
    }
}

// Ports.ini: the user's own file, then the one of the earlier place, then the system's.
TEST_F(FilePlaces, PortsIniOfTheUserBeforeTheSystem)
{
    // The later a case's list gets, the higher the place that must win: the old user place beats
    // the system file, and the user's config file beats it.
    const struct {
        std::vector<const char *> Present;
        const char *Read;
    } cases[] = {
        {{"etc/Ports.ini"}, "etc/Ports.ini"},
        {{"etc/Ports.ini", "data/Brekkel/QDKSC_II/flashwright/Ports.ini"},
         "data/Brekkel/QDKSC_II/flashwright/Ports.ini"},
        {{"etc/Ports.ini", "config/flashwright/Ports.ini"}, "config/flashwright/Ports.ini"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Read);
        for (const char *folder : {"etc", "config", "data"})
            QDir(Path(folder)).removeRecursively();
        for (const char *p : c.Present)
            Make(p);
        // The mapped ini path is looked up again for each case, so removing and creating files
        // between cases changes the result.
        EXPECT_EQ(PortsIniFile().toStdString(), Path(c.Read).toStdString());
    }
}

// The folders themselves: the variables when they hold absolute paths, else the defaults.
TEST_F(FilePlaces, FoldersFromTheEnvironmentOrTheirDefaults)
{
    // With absolute paths in the variables, each folder is the variable's value, plus the
    // program's sub-folder for the user folders, ending with a slash.
    EXPECT_EQ(SystemConfigFolder().toStdString(), (Path("etc") + "/").toStdString());
    EXPECT_EQ(UserConfigFolder().toStdString(), Path("config/flashwright/").toStdString());
    EXPECT_EQ(UserStateFolder().toStdString(), Path("state/flashwright/").toStdString());
    qunsetenv(SystemConfigFolderVariable);
    // A relative XDG_CONFIG_HOME is ignored, just like an unset one.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(SystemConfigFolder().toStdString(), "/etc/flashwright/");
    // The fallbacks are $HOME/.config and $HOME/.local/state, each with the program's sub-folder.
    EXPECT_EQ(UserConfigFolder().toStdString(), Path("home/.config/flashwright/").toStdString());
    EXPECT_EQ(UserStateFolder().toStdString(), Path("home/.local/state/flashwright/").toStdString());
}

} // namespace
