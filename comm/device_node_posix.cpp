// Device nodes and the process's user on POSIX.

#include "comm/device_node.h"

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace kiv {

namespace {

// Room for the supplementary groups of a user at the first try; getgrouplist tells more.
constexpr int UsualGroupCount = 64;

} // namespace

TSysError ReadDeviceNode(const QString &path, TDeviceNode &node)
{
    // node is reset first, so after a failed stat the caller gets a default node along with the
    // error.
    node = TDeviceNode{};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return TSysError::FromErrno("stat");
    node.CharDevice = S_ISCHR(st.st_mode);
    node.GroupId = st.st_gid;
    // A group missing from the group database leaves GroupName empty without failing.
    if (const struct group *gr = ::getgrgid(st.st_gid))
        node.GroupName = QString::fromLocal8Bit(gr->gr_name);
    // Both group bits must be set: mode 0640, readable but not writable by the group, gives false.
    node.GroupReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return TSysError{};
}

std::optional<TCharDevice> CharacterDeviceAt(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    // st_rdev is the device number of the node itself, split with the major and minor macros.
    return TCharDevice{major(st.st_rdev), minor(st.st_rdev)};
}

bool PathExists(const QString &path) { return ::access(QFile::encodeName(path).constData(), F_OK) == 0; }

TSysError CheckReadWriteAccess(const QString &path)
{
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0)
        return TSysError::FromErrno("access");
    return TSysError{};
}

TProcessUser CurrentProcessUser()
{
    TProcessUser user;
    // The effective user is used, the one whose rights access checks.
    if (const passwd *pw = ::getpwuid(::geteuid())) {
        user.Known = true;
        user.Name = QString::fromLocal8Bit(pw->pw_name);
    }
    return user;
}

bool UserDatabaseListsInGroup(std::uint32_t group)
{
    const passwd *pw = ::getpwuid(::geteuid());
    if (!pw)
        return false;
    int count = UsualGroupCount;
    std::vector<gid_t> groups(count);
    // A negative result means the buffer was too small and count now holds the needed size; the
    // list is fetched again into a buffer of that size.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count);
    }
    // Bounded by both count and the buffer size.
    for (int i = 0; i < count && i < static_cast<int>(groups.size()); ++i)
        if (groups[i] == group)
            return true;
    return false;
}

} // namespace kiv
