// Port numbers and Linux devices.

#include "comm/port_map.h"
#include "services/app_info.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;

// Standard families: ttyS n gives n+1 and ttyUSB n gives 33+n, each for n from 0 to 31. ttyACM n
// gives 65+n, and ttyACM40 giving 105 shows that ACM goes past 31.
TEST(PortMapStandard, FamiliesAndTheirLimits)
{
    struct Case {
        const char *Device;
        int Number;
    };
    const Case cases[] = {
        {"/dev/ttyS0", 1},    {"/dev/ttyS31", 32},  {"/dev/ttyUSB0", 33},   {"/dev/ttyUSB31", 64},
        {"/dev/ttyACM0", 65}, {"/dev/ttyACM7", 72}, {"/dev/ttyACM40", 105},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TPortMap::StandardPortNumber(QString::fromLatin1(c.Device)), c.Number) << c.Device;
        EXPECT_EQ(TPortMap::StandardDevicePath(c.Number), QString::fromLatin1(c.Device)) << c.Number;
    }
    // These are rejected: index 32 for S and USB, a missing index, a leading zero, an unknown
    // family, a negative index, a path without /dev, and an embedded space.
    const char *none[] = {"/dev/ttyS32",  "/dev/ttyUSB32", "/dev/ttyS", "/dev/ttyS01",
                          "/dev/ttyAMA0", "/dev/ttyUSB-1", "ttyUSB0",   "/dev/ttyS 1"};
    for (const char *d : none)
        EXPECT_EQ(TPortMap::StandardPortNumber(QString::fromLatin1(d)), 0) << d;
    // The reverse mapping is empty for 0, for negatives and for anything above MaxPortNumber.
    for (int n : {0, -1, MaxPortNumber + 1})
        EXPECT_TRUE(TPortMap::StandardDevicePath(n).isEmpty()) << n;
}

TEST(PortMapExtras, SpecEntries)
{
    TPortMap map;
    // Entries are split at ';', with spaces around number and path trimmed. Accepted are 200, 201
    // and COM5, for a count of 3. Rejected are "bad" (no '='), "=x" (no number), "300=" (empty
    // path), "0=/z" (zero) and "x7" (a prefix other than COM).
    EXPECT_EQ(map.AddFromList(QStringLiteral(
                  "200=/tmp/ttySIM; 201 = /dev/serial/by-id/usb-x ;bad;=x;300=;COM5=/dev/y;0=/z;x7=/q")),
              3);
    EXPECT_EQ(map.DevicePath(200), QStringLiteral("/tmp/ttySIM"));
    EXPECT_EQ(map.DevicePath(201), QStringLiteral("/dev/serial/by-id/usb-x"));
    // An extra entry takes over a standard number, while number 6 still maps to ttyS5.
    EXPECT_EQ(map.DevicePath(5), QStringLiteral("/dev/y")); // wins over /dev/ttyS4
    EXPECT_EQ(map.DevicePath(6), QStringLiteral("/dev/ttyS5"));
    EXPECT_FALSE(map.Extras().contains(300));
    EXPECT_EQ(map.Extras().size(), 3);
}

TEST(PortMapExtras, IniSectionOnly)
{
    TPortMap map;
    // Only the [ports] section counts, with its name and the COM keys matched in any case. The
    // section ends at the next header, and CRLF endings are handled. The comment, X212 and a bare
    // COM are skipped, so the count is 2.
    const QString ini = QStringLiteral("[Other]\r\nCOM7=/dev/wrong\r\n"
                                       "[ports]\r\n; comment\r\ncom210=/tmp/a\r\nCOM211 = /tmp/b \r\n"
                                       "X212=/tmp/c\r\nCOM=/tmp/d\r\n[Next]\r\nCOM213=/tmp/e\r\n");
    EXPECT_EQ(map.AddFromIniText(ini), 2);
    EXPECT_EQ(map.DevicePath(210), QStringLiteral("/tmp/a"));
    EXPECT_EQ(map.DevicePath(211), QStringLiteral("/tmp/b"));
    EXPECT_EQ(map.DevicePath(7), QStringLiteral("/dev/ttyS6"));
    EXPECT_EQ(map.Extras().size(), 2);
}

TEST(PortMapExtras, FirstGoodIniEntryOfANumberCounts)
{
    TPortMap map;
    // The first accepted entry for a number wins. Line numbers count from 1 and include the
    // header. The empty COM200 is rejected on its own grounds, and COM0200 is read as 200, so it
    // counts as a duplicate.
    const QString ini = QStringLiteral("[Ports]\n"
                                       "COM200=/dev/pts/3\n"
                                       "COM200=\n"
                                       "com200=/tmp/later\n"
                                       "COM0200=/tmp/zero\n"
                                       "COM201=/tmp/b\n");
    EXPECT_EQ(map.AddFromIniText(ini), 2);
    EXPECT_EQ(map.DevicePath(200), QStringLiteral("/dev/pts/3"));
    EXPECT_EQ(map.DevicePath(201), QStringLiteral("/tmp/b"));
    EXPECT_EQ(map.Rejected(),
              (QStringList{"Ports.ini line 3: COM200=",
                           "Ports.ini line 4: com200=/tmp/later (COM200 is given in line 2)",
                           "Ports.ini line 5: COM0200=/tmp/zero (COM200 is given in line 2)"}));
}

TEST(PortMapExtras, OneIniFileForEveryFrontEnd)
{
    // Whatever the title, the front ends share one Ports.ini in the flashwright folder. The title
    // and subfolder are restored afterwards.
    const QString saved = ApplicationTitle();
    QStringList files;
    for (const char *program : {"flashwright", "flashwright-cli", "Some Window Title"}) {
        SetApplicationTitle(QString::fromLatin1(program));
        SetAppSubdir(ApplicationTitle());
        files << PortsIniFile();
    }
    SetApplicationTitle(saved);
    SetAppSubdir(saved);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("/flashwright/Ports.ini"))) << files[0].toStdString();
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
}

TEST(PortMapExtras, EnvironmentWinsOverIniFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Ports.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Ports]\nCOM200=/tmp/fromIni\nCOM202=/tmp/onlyIni\n");
    f.close();
    SetPortsIniFile(ini);
    // The environment overrides the ini file number by number; COM202, given only in the file,
    // survives.
    qputenv("FLASHWRIGHT_PORTS", "200=/tmp/fromEnv");
    const TPortMap map = CurrentPortMap();
    EXPECT_EQ(map.DevicePath(200), QStringLiteral("/tmp/fromEnv"));
    EXPECT_EQ(map.DevicePath(202), QStringLiteral("/tmp/onlyIni"));
    qunsetenv("FLASHWRIGHT_PORTS");
    SetPortsIniFile();
    // With no argument, the ini path returns to its default.
    EXPECT_NE(PortsIniFile(), ini);
}

TEST(PortMapExtras, DevicePathsResolveToNumbers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("ttyTarget"));
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("by-id-link"));
    ASSERT_TRUE(QFile::link(target, link));

    TPortMap map;
    map.AddExtra(201, link);
    map.AddExtra(202, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(map.PortNumber(link), 201);
    // The map resolves symlinks, so the file behind the link also gives 201. Extra 202 overrides
    // ttyUSB0's standard 33, while ttyUSB1 keeps 34.
    EXPECT_EQ(map.PortNumber(target), 201);                         // the device behind the link
    EXPECT_EQ(map.PortNumber(QStringLiteral("/dev/ttyUSB0")), 202); // extra wins
    EXPECT_EQ(map.PortNumber(QStringLiteral("/dev/ttyUSB1")), 34);
    EXPECT_EQ(map.PortNumber(dir.filePath(QStringLiteral("unknown"))), 0);

    struct Case {
        QString Text;
        int Number;
    };
    // COM is matched in any case, with surrounding spaces and a space after COM allowed, and bare
    // digits are taken. COM0, negatives, trailing letters and empty text give 0, while paths go
    // through the map.
    const Case cases[] = {
        {QStringLiteral("COM3"), 3},
        {QStringLiteral("com12"), 12},
        {QStringLiteral(" 7 "), 7},
        {QStringLiteral("COM 4"), 4},
        {QStringLiteral("COMx"), 0},
        {QStringLiteral(""), 0},
        {QStringLiteral("COM0"), 0},
        {QStringLiteral("-3"), 0},
        {QStringLiteral("3a"), 0},
        {link, 201},
        {QStringLiteral("/dev/ttyACM2"), 67},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PortNumberFromText(c.Text, map), c.Number) << c.Text.toStdString();
}

TEST(PortMapPermission, HintNamesTheOwningGroup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dev = dir.filePath(QStringLiteral("ttyLocked"));
    QFile(dev).open(QIODevice::WriteOnly);
    const QByteArray path = QFile::encodeName(dev);
    ASSERT_EQ(::chmod(path.constData(), 0660), 0);
    // The file is handed to the group dialout; the test is skipped when that group is missing or
    // chown fails, for instance when the user is not a member.
    const group *dialout = ::getgrnam("dialout");
    if (!dialout || ::chown(path.constData(), static_cast<uid_t>(-1), dialout->gr_gid) != 0)
        GTEST_SKIP() << "cannot give the file to the group dialout";
    const QString hint = PermissionHint(dev);
    EXPECT_TRUE(hint.contains(dev));
    EXPECT_TRUE(hint.contains(QStringLiteral("\"dialout\""))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("usermod -aG dialout"))) << hint.toStdString();

    // A device that its group may not use: no group to join, the administrator has to act.
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    const QString admin = PermissionHint(dev);
    EXPECT_FALSE(admin.contains(QStringLiteral("usermod"))) << admin.toStdString();
    EXPECT_TRUE(admin.contains(dev));
}

TEST(PortMapAdHoc, DevicePathsWithoutANumberGetOneForTheProcess)
{
    QTemporaryDir dir;
    // These paths are never created; ad hoc numbers do not need an existing file.
    const QString a = dir.filePath(QStringLiteral("ttyLinkA"));
    const QString b = dir.filePath(QStringLiteral("ttyLinkB"));
    const int na = PortNumberFromText(a);
    const int nb = PortNumberFromText(b);
    // Each new path gets a distinct number from AdHocPortFirst to AdHocPortLast. The number is
    // stable for the process and is registered in CurrentPortMap in both directions.
    EXPECT_GE(na, AdHocPortFirst);
    EXPECT_LE(na, AdHocPortLast);
    EXPECT_GE(nb, AdHocPortFirst);
    EXPECT_NE(na, nb);
    EXPECT_EQ(PortNumberFromText(a), na); // stable
    EXPECT_EQ(AdHocPortNumber(b), nb);
    EXPECT_EQ(CurrentPortMap().DevicePath(na), a);
    EXPECT_EQ(CurrentPortMap().PortNumber(b), nb);
    // A path the map numbers keeps its own number; text that is no path gets none.
    EXPECT_EQ(PortNumberFromText(QStringLiteral("/dev/ttyUSB1")), 34);
    EXPECT_EQ(PortNumberFromText(QStringLiteral("COMx")), 0);
    EXPECT_EQ(AdHocPortNumber(QString()), 0);
}

TEST(PortMapRejected, MalformedEntriesAreListedAndReportedOnce)
{
    TPortMap map;
    // Only 200 is accepted. Each rejected entry is kept verbatim, prefixed with its source.
    EXPECT_EQ(map.AddFromList(QStringLiteral("200=/tmp/a;bogus;0=/tmp/b;COM5=;x7=/tmp/c")), 1);
    EXPECT_EQ(map.Rejected(), (QStringList{"FLASHWRIGHT_PORTS: bogus", "FLASHWRIGHT_PORTS: 0=/tmp/b",
                                           "FLASHWRIGHT_PORTS: COM5=", "FLASHWRIGHT_PORTS: x7=/tmp/c"}));
    TPortMap ini;
    EXPECT_EQ(ini.AddFromIniText(QStringLiteral("[Ports]\nCOM201=/tmp/d\nCOMx=/tmp/e\nCOM202=\n")), 1);
    EXPECT_EQ(ini.Rejected(), (QStringList{"Ports.ini line 3: COMx=/tmp/e", "Ports.ini line 4: COM202="}));

    QStringList warnings;
    // The handler collects warnings and uses the category when the message is empty.
    SetErrorProcLogFile([&](const TErrorInfo &i) {
        if (i.ERROR_Class == ercl_Warning && i.sMsg)
            warnings << (i.sMsg->isEmpty() && i.sCategory ? *i.sCategory : *i.sMsg);
    });
    const QByteArray saved = qgetenv("FLASHWRIGHT_PORTS");
    qputenv("FLASHWRIGHT_PORTS", "210=/tmp/f;not-an-entry-7");
    // The map is built twice, but the bad entry must be reported only once.
    CurrentPortMap();
    CurrentPortMap();
    // The saved value is restored so the environment is the same as before the test.
    qputenv("FLASHWRIGHT_PORTS", saved);
    SetErrorProcLogFile();
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("not-an-entry-7")));
}
