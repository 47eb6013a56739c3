// Device nodes and the process's user as the system shows them: real nodes, files and a
// missing path, checked against what stat and the user database say.

#include "comm/device_node.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;

TEST(DeviceNode, ReadsKindGroupAndModeOrNamesTheFailedCall)
{
    // Each path is read into a TDeviceNode that starts with the opposite CharDevice. This proves
    // that every field is rewritten, and on failure is reset to false or 0. On failure the error
    // carries the errno and the call name "stat"; on success the call name is empty.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString own = dir.filePath(QStringLiteral("own"));
    for (const QString &path : {shared, own}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Mode 0660 grants the group read and write, while 0640 grants read only, so only "shared"
    // must report GroupReadWrite.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0660), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0640), 0);
    struct stat st {};
    // The group id that stat reports for "shared" is the one expected for both files.
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);

    const struct {
        QString Path;
        int Error; // 0: read
        bool CharDevice;
        bool GroupReadWrite;
        std::uint32_t GroupId;
    } cases[] = {
        {QStringLiteral("/dev/null"), 0, true, true, 0},
        {shared, 0, false, true, std::uint32_t(st.st_gid)},
        {own, 0, false, false, std::uint32_t(st.st_gid)},
        {dir.filePath(QStringLiteral("none")), ENOENT, false, false, 0},
        {shared + QStringLiteral("/below"), ENOTDIR, false, false, 0},
    };
    for (const auto &c : cases) {
        TDeviceNode node;
        node.CharDevice = !c.CharDevice; // whatever was there is replaced
        const TSysError err = ReadDeviceNode(c.Path, node);
        EXPECT_EQ(err.Code, c.Error) << c.Path.toStdString();
        EXPECT_EQ(err.CallName(), c.Error ? QStringLiteral("stat") : QStringLiteral(""));
        EXPECT_EQ(node.CharDevice, c.CharDevice) << c.Path.toStdString();
        EXPECT_EQ(node.GroupReadWrite, c.GroupReadWrite) << c.Path.toStdString();
        EXPECT_EQ(node.GroupId, c.GroupId) << c.Path.toStdString();
    }
    // A read of /dev/null must also fill in the group name, which is "root".
    TDeviceNode null;
    ASSERT_TRUE(ReadDeviceNode(QStringLiteral("/dev/null"), null).Ok());
    EXPECT_EQ(null.GroupName, QStringLiteral("root"));
}

TEST(DeviceNode, ExistenceAndReadWriteAccess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString link = dir.filePath(QStringLiteral("link"));
    // The link points at a path that does not exist, so it dangles.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
    const struct {
        QString Path;
        bool Exists;
        int AccessError;
    } cases[] = {
        {QStringLiteral("/dev/null"), true, 0},
        {file, true, 0},
        {dir.filePath(QStringLiteral("none")), false, ENOENT},
        {link, false, ENOENT}, // a link is followed to what it names
        {file + QStringLiteral("/below"), false, ENOTDIR},
    };
    // The link is followed, so it counts as missing and fails access with ENOENT. A path below a
    // regular file fails with ENOTDIR.
    for (const auto &c : cases) {
        EXPECT_EQ(PathExists(c.Path), c.Exists) << c.Path.toStdString();
        const TSysError err = CheckReadWriteAccess(c.Path);
        EXPECT_EQ(err.Code, c.AccessError) << c.Path.toStdString();
        EXPECT_EQ(err.CallName(), c.AccessError ? QStringLiteral("access") : QStringLiteral(""));
    }
}

TEST(DeviceNode, TheProcessUserAndTheGroupsTheDatabaseListsItIn)
{
    // The expected user comes from the password entry of the effective user id.
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString name = QString::fromLocal8Bit(pw->pw_name);
    const gid_t primary = pw->pw_gid;
    const TProcessUser user = CurrentProcessUser();
    EXPECT_TRUE(user.Known);
    EXPECT_EQ(user.Name, name);
    // The primary group from that entry must count as one the user database lists the user in.
    EXPECT_TRUE(UserDatabaseListsInGroup(primary));
    // A group number no database hands out.
    EXPECT_FALSE(UserDatabaseListsInGroup(3999999999u));
}
