#pragma once
// Files that the stations of a production line share: the production log and the serial
// counter. Every read and change happens under an exclusive lock, so that appends from parallel
// workers and from other processes never interleave and a counter is never read by two at once;
// the counter is replaced whole (TReplacedFile). Any thread; the calls block (Open waits for the lock's holder).
// Failures come back as one sentence naming the file, the system call and the system's message.
// One implementation per platform: line_files_posix.cpp (flock, rename); a Windows build supplies
// line_files_win.cpp (LockFileEx on the whole file, MoveFileEx with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH, OpenProcess for ProcessIsRunning).

#include <QByteArray>
#include <QString>

namespace flashwright {

class TLockedFile {
public:
    TLockedFile() = default;
    ~TLockedFile(); // unlocks and closes
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    // Opens the file for reading and writing (create: made when missing, else a missing file is
    // a failure) and waits for its exclusive lock. Empty on success, else the failure.
    QString Open(const QString &path, bool create);
    // The whole content.
    QString ReadAll(QByteArray &data);
    // Replaces the content by data and flushes it to the disk.
    QString Replace(const QByteArray &data);
    // Adds data at the end in one write and flushes it to the disk; an empty file gets
    // headerWhenEmpty in front, in the same write.
    QString Append(const QByteArray &data, const QByteArray &headerWhenEmpty = QByteArray());

    // The failure of a system call on the file: "<path>: <call> failed: <message>".
    QString Failure(const char *call, int error) const;

private:
    QString FPath;
    long long FHandle = -1; // the descriptor (a HANDLE on Windows)
};

// A file that others read, changed only as a whole: read and replaced under the exclusive lock of
// a lock file beside it (the file's name and ".lock", made when missing), and replaced by a new
// file in the same folder that is flushed to the disk and then renamed over the old one. A reader
// sees the old content or the new, never a part; a write that fails (a full disk) or a process
// killed on the way leaves the old content as it was. The lock is not on the file itself, since
// the rename puts another file in its place.
class TReplacedFile {
public:
    TReplacedFile() = default;
    ~TReplacedFile(); // unlocks
    TReplacedFile(const TReplacedFile &) = delete;
    TReplacedFile &operator=(const TReplacedFile &) = delete;

    // Waits for the lock. Unless missingIsEmpty, a missing file is a failure (after locking).
    QString Open(const QString &path, bool missingIsEmpty);
    QString ReadAll(QByteArray &data);
    QString Replace(const QByteArray &data);
    // Adds data at the end in one write (the file is made when missing) and flushes it to the disk.
    QString Append(const QByteArray &data);
    // Whether a new file can be made in the file's folder (checked before a run touches a sensor).
    QString CheckWritable();

private:
    QString FPath;
    TLockedFile FLock;
    bool FMissingIsEmpty = false;
};

// This machine's name, as the production records name the station.
QString StationHostName();
// The login name this process runs under (the station's operator).
QString LoginName();
// This process's ID.
qint64 CurrentProcessId();
// A process of this machine with the ID is running.
bool ProcessIsRunning(qint64 pid);
// Has the system send this process SIGTERM when its parent, the process `parent`, ends (at once
// when it has ended already), and ignores SIGPIPE: a worker whose parent was killed cancels as
// on Ctrl+C and lets its port go, instead of running on unseen or dying at its next write in
// the middle of an upload. Empty, or the failed call and the system's message.
QString TerminateWithParent(qint64 parent);
// The process `parent` is no longer this process's parent (it ended).
bool ParentEnded(qint64 parent);

} // namespace flashwright
