/*
 * Implements the shared line files on POSIX. The production log uses flock-locked descriptors;
 * other files are replaced whole under a lock on "<name>.lock", through a sibling made by
 * mkostemp, fsync and rename. TLockedFile holds one open, locked descriptor for its lifetime,
 * while TReplacedFile holds such a lock on its lock file and opens the data file anew for each
 * read or append. Every write goes through WriteWhole, and each failure becomes a sentence with
 * the path, the call and strerror's text. The remaining functions answer process questions: host
 * and login name, process IDs, and the parent-death signal for workers.
 */
#include "app/line/line_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace flashwright {

namespace {

// Writes all bytes; EINTR and short writes continue with the rest. 0 or the errno.
int WriteWhole(int fd, const char *data, qint64 size)
{
    // Example: 10000 bytes of which write accepts 4096 go on with the remaining 5904 from the
    // advanced pointer; a zero size writes nothing and returns 0.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

} // namespace

TLockedFile::~TLockedFile()
{
    // A failed or missing Open leaves FHandle at -1, so nothing is unlocked or closed.
    if (FHandle >= 0) {
        ::flock(int(FHandle), LOCK_UN);
        ::close(int(FHandle));
    }
}

QString TLockedFile::Failure(const char *call, int error) const
{
    return QStringLiteral("%1: %2 failed: %3")
        .arg(FPath, QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(error)));
}

QString TLockedFile::Open(const QString &path, bool create)
{
    FPath = path;
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes; mode 0644
    // applies only when O_CREAT makes the file.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0)
        return Failure("open", errno);
    struct stat st {};
    // Only regular files are accepted, and the descriptor is closed before returning either
    // failure.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        return S_ISREG(st.st_mode) ? Failure("fstat", error)
                                   : QStringLiteral("%1 is no regular file").arg(path);
    }
    // Blocks until every other holder lets go; a signal that interrupts the wait only makes it
    // retry.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return Failure("flock", error);
        }
    }
    // The other members use FHandle without checking it, so they need a successful Open first.
    FHandle = fd;
    return QString();
}

QString TLockedFile::ReadAll(QByteArray &data)
{
    data.clear();
    // Reads from the start, wherever earlier appends or replaces left the offset.
    if (::lseek(int(FHandle), 0, SEEK_SET) < 0)
        return Failure("lseek", errno);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(int(FHandle), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Failure("read", errno);
        }
        // End of file; an empty file gives empty data and no failure.
        if (n == 0)
            return QString();
        data.append(buffer, n);
    }
}

QString TLockedFile::Replace(const QByteArray &data)
{
    const int fd = int(FHandle);
    // Truncating does not move the offset, hence the seek back to 0 before writing.
    if (::ftruncate(fd, 0) != 0)
        return Failure("ftruncate", errno);
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return Failure("lseek", errno);
    if (const int error = WriteWhole(fd, data.constData(), data.size()))
        return Failure("write", error);
    if (::fsync(fd) != 0)
        return Failure("fsync", errno);
    return QString();
}

QString TLockedFile::Append(const QByteArray &data, const QByteArray &headerWhenEmpty)
{
    const int fd = int(FHandle);
    // The end before writing is both the test for an empty file and the length to cut back to.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return Failure("lseek", errno);
    // Example: an empty log gets headerWhenEmpty followed by data in one write, so no other
    // process's line can land between them.
    const QByteArray bytes = end == 0 ? headerWhenEmpty + data : data;
    if (const int error = WriteWhole(fd, bytes.constData(), bytes.size())) {
        // A part written before a full disk stopped the write must not glue itself to the next
        // line: it is cut off again (when that fails too, the write's failure is the one to tell).
        [[maybe_unused]] const int cut = ::ftruncate(fd, end);
        return Failure("write", error);
    }
    if (::fsync(fd) != 0)
        return Failure("fsync", errno);
    return QString();
}

TReplacedFile::~TReplacedFile() = default;

QString TReplacedFile::Open(const QString &path, bool missingIsEmpty)
{
    FPath = path;
    FMissingIsEmpty = missingIsEmpty;
    // A mistyped path leaves no lock file behind.
    struct stat st {};
    // Only a required file is checked; with missingIsEmpty only the lock file is made.
    if (!missingIsEmpty) {
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return QStringLiteral("%1: stat failed: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("%1 is no regular file").arg(path);
    }
    // Locks "<path>.lock", made when missing, rather than the data file, which Replace swaps for
    // another file.
    return FLock.Open(path + QStringLiteral(".lock"), true);
}

QString TReplacedFile::ReadAll(QByteArray &data)
{
    data.clear();
    const auto failure = [&](const char *call, int error) {
        return QStringLiteral("%1: %2 failed: %3")
            .arg(FPath, QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(error)));
    };
    // A fresh descriptor on each read sees whatever file the latest rename put in place.
    const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT && FMissingIsEmpty ? QString() : failure("open", errno);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved before close can change it; n == 0 is end of file and keeps the data
            // read.
            const int error = errno;
            ::close(fd);
            return n < 0 ? failure("read", error) : QString();
        }
        data.append(buffer, n);
    }
}

namespace {

// The new file beside path: "<folder>/.<name>.XXXXXX", made by mkstemp. Its descriptor, or -1.
int MakeSibling(const QString &path, QByteArray &name)
{
    const QFileInfo info(path);
    // Example: /line/serial.txt gives /line/.serial.txt.XXXXXX, whose six X's mkostemp replaces;
    // the same folder keeps the later rename within one file system.
    name = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::fchmod(fd, 0644);
    return fd;
}

} // namespace

QString TReplacedFile::Replace(const QByteArray &data)
{
    const auto failure = [&](const char *call, int error) {
        return QStringLiteral("%1: %2 failed: %3 (the file is as it was)")
            .arg(FPath, QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(error)));
    };
    QByteArray name;
    const int fd = MakeSibling(FPath, name);
    if (fd < 0)
        return failure("mkstemp", errno);
    const char *call = nullptr;
    int error = 0;
    // Keeps only the first failing call and its errno, so a later step's failure never hides the
    // cause.
    const auto step = [&](const char *name, bool ok) {
        if (call == nullptr && !ok) {
            call = name;
            error = errno;
        }
    };
    if (const int written = WriteWhole(fd, data.constData(), data.size()); written != 0) {
        call = "write";
        error = written;
    }
    // The data reaches the disk before the rename, so the name never points at a file whose
    // content is still unwritten.
    step("fsync", ::fsync(fd) == 0);
    step("close", ::close(fd) == 0);
    // After an earlier failure the rename is skipped (the true is passed in unrecorded), so the
    // old file stays in place.
    step("rename", call != nullptr || ::rename(name.constData(), QFile::encodeName(FPath).constData()) == 0);
    // On any failure the temporary file is removed.
    if (call != nullptr) {
        ::unlink(name.constData());
        return failure(call, error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(FPath).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder's fsync is best effort: the rename has already happened, so a folder that cannot
    // be opened or synced does not fail the replace.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
}

QString TReplacedFile::Append(const QByteArray &data)
{
    const auto failure = [&](const char *call, int error) {
        return QStringLiteral("%1: %2 failed: %3")
            .arg(FPath, QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(error)));
    };
    // O_APPEND puts each write at the current end even when another writer has grown the file.
    const int fd = ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return failure("open", errno);
    // Taken only as the length to cut back to; a failed lseek leaves a partial write uncut.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    QString problem;
    if (const int error = WriteWhole(fd, data.constData(), data.size())) {
        // A part written before a full disk stopped the write is cut off again.
        if (end >= 0) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, end);
        }
        problem = failure("write", error);
    } else if (::fsync(fd) != 0) {
        problem = failure("fsync", errno);
    }
    ::close(fd);
    return problem;
}

QString TReplacedFile::CheckWritable()
{
    QByteArray name;
    // Makes a real sibling and removes it at once, testing the same mkostemp step that Replace
    // needs.
    const int fd = MakeSibling(FPath, name);
    if (fd < 0)
        return QStringLiteral("%1: cannot make a new file beside it: mkstemp failed: %2")
            .arg(FPath, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    ::unlink(name.constData());
    return QString();
}

QString StationHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zeroed and one byte held back, so a truncated name still ends in a terminator.
    if (::gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("localhost");
    return QString::fromLocal8Bit(name);
}

QString LoginName()
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    // Names the effective user; when the passwd lookup fails or finds nothing, the USER variable
    // is used, which may be empty.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

qint64 CurrentProcessId() { return qint64(::getpid()); }

bool ProcessIsRunning(qint64 pid)
{
    // kill with 0 or a negative ID would address process groups, so these count as no running
    // process.
    if (pid <= 0)
        return false;
    // Signal 0 checks only that the process exists; EPERM means it exists but may not be signalled
    // by this one.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString TerminateWithParent(qint64 parent)
{
    // Writes into the pipes of a parent that is gone fail instead of ending the process: the
    // cancel runs to its end.
    ::signal(SIGPIPE, SIG_IGN);
    // The kernel sends SIGTERM to this process when its parent ends.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return QStringLiteral("prctl(PR_SET_PDEATHSIG) failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // The parent may have ended before the request was made.
    if (qint64(::getppid()) != parent)
        ::raise(SIGTERM);
    return QString();
}

// A process whose parent has ended is adopted by another, and getppid then reports that one, so
// any mismatch with parent means it ended.
bool ParentEnded(qint64 parent) { return qint64(::getppid()) != parent; }

} // namespace flashwright
