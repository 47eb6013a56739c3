#pragma once
// Files that the stations of a production line share: the production log and the serial
// counter. Every read and change happens under an exclusive lock of the whole file, so that
// appends from parallel workers and from other processes never interleave and a counter is
// never read by two at once. Any thread; the calls block (Open waits for the lock's holder).
// Failures come back as one sentence naming the file, the system call and the system's message.
// One implementation per platform: line_files_posix.cpp (flock); a Windows build supplies
// line_files_win.cpp (LockFileEx on the whole file, OpenProcess for ProcessIsRunning).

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

private:
    QString Failure(const char *call, int error) const;
    QString FPath;
    long long FHandle = -1; // the descriptor (a HANDLE on Windows)
};

// This machine's name, as the production records name the station.
QString StationHostName();
// This process's ID.
qint64 CurrentProcessId();
// A process of this machine with the ID is running.
bool ProcessIsRunning(qint64 pid);
// Has the system send this process SIGTERM when its parent, the process `parent`, ends (at once
// when it has ended already), and ignores SIGPIPE: a worker whose parent was killed cancels as
// on Ctrl+C and lets its port go, instead of running on unseen or dying at its next write in
// the middle of an upload. Empty, or the failed call and the system's message.
QString TerminateWithParent(qint64 parent);

} // namespace flashwright
