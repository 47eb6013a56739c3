#include "app/line_files.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0)
        return Failure("open", errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        return S_ISREG(st.st_mode) ? Failure("fstat", error)
                                   : QStringLiteral("%1 is no regular file").arg(path);
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return Failure("flock", error);
        }
    }
    FHandle = fd;
    return QString();
}

QString TLockedFile::ReadAll(QByteArray &data)
{
    data.clear();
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
        if (n == 0)
            return QString();
        data.append(buffer, n);
    }
}

QString TLockedFile::Replace(const QByteArray &data)
{
    const int fd = int(FHandle);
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
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return Failure("lseek", errno);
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

QString StationHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("localhost");
    return QString::fromLocal8Bit(name);
}

qint64 CurrentProcessId() { return qint64(::getpid()); }

bool ProcessIsRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString TerminateWithParent(qint64 parent)
{
    // Writes into the pipes of a parent that is gone fail instead of ending the process: the
    // cancel runs to its end.
    ::signal(SIGPIPE, SIG_IGN);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return QStringLiteral("prctl(PR_SET_PDEATHSIG) failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // The parent may have ended before the request was made.
    if (qint64(::getppid()) != parent)
        ::raise(SIGTERM);
    return QString();
}

} // namespace flashwright
