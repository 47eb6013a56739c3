#pragma once
// The line database on a thread of its own, for the line runs. A server that stops answering (a
// frozen server, a network cut before the keepalives notice it) must never stop a station from
// answering Ctrl+C and SIGTERM: each call runs on the database thread while the main thread waits
// for its answer serving its events (the workers' output, the signal timer). When the run is
// interrupted, the wait gives up after a short grace and the call is left to run on unseen; its
// record is kept in the pending file and its answer dropped. While a call is left running, later
// calls do not wait for it: their records are kept pending at once.
//
// Main thread: every member. The database thread: the TLineDatabase, made, used and destroyed
// there (a Qt SQL connection belongs to the thread that made it). The destructor ends the thread
// when it is idle; a thread still held by a frozen server is left behind, and the program then
// ends without tearing down what it still uses (LineDatabaseLeftBehind).

#include "app/line/line_database.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace flashwright {

class TLineDatabaseThread {
public:
    TLineDatabaseThread(TLineDbAddress address, QString programVersion,
                        QString pendingFile = DefaultLineDbPendingFile());
    ~TLineDatabaseThread();
    TLineDatabaseThread(const TLineDatabaseThread &) = delete;
    TLineDatabaseThread &operator=(const TLineDatabaseThread &) = delete;

    // Whether the run was interrupted (a signal came): a wait then ends within Grace.
    void SetInterrupted(std::function<bool()> interrupted) { FInterrupted = std::move(interrupted); }
    static constexpr std::chrono::milliseconds Grace{500};

    // As TLineDatabase's; an interrupted wait answers with the cause and keeps what it can.
    QString Open(QString &note);
    QString Reserve(int count, QStringList &numbers, QList<QPair<QString, QString>> &dropped);
    QString Finish(const QString &number, TSerialUse use, const TProductionRecord &record);

private:
    struct TShared;
    // Runs work on the database thread and waits for it; false when the wait was given up (or a
    // call left behind still runs), and work's answer is then dropped.
    bool Call(const std::function<void(TLineDatabase &)> &work);
    QString NoAnswer() const;

    struct TTask;
    TLineDbAddress FAddress;
    QString FPendingFile;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
    std::function<bool()> FInterrupted;
    std::shared_ptr<TTask> FLeft; // the call whose wait was given up, while it may still run
};

// A database call was left running on its thread when its run ended: the program ends with
// std::_Exit after flushing its output, instead of tearing down what that call still uses.
bool LineDatabaseLeftBehind();

} // namespace flashwright
