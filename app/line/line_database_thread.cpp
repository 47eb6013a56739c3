/*
 * Runs every TLineDatabase call on one worker thread, which makes, uses and destroys the database
 * itself, while the main thread waits in a Qt event loop that keeps serving its events. Calls
 * travel as TTask objects through the queue in TShared, under its mutex and condition variable.
 * Call queues one task, checks its Done flag every WaitStep, and after an interruption gives up
 * Grace later, keeping the task in FLeft so later calls fail at once until it ends. Open, Reserve
 * and Finish get their answers through heap objects that the task shares. The destructor joins an
 * idle thread or detaches a busy one.
 */
#include "app/line/line_database_thread.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace flashwright {

namespace {

// Set when a destructor detaches a thread that is still running a call; LineDatabaseLeftBehind
// reads it.
std::atomic<bool> LeftBehind{false};

// How often a waiting main thread looks at the call and at the interruption.
constexpr std::chrono::milliseconds WaitStep{10};

} // namespace

bool LineDatabaseLeftBehind() { return LeftBehind.load(); }

struct TLineDatabaseThread::TTask {
    std::function<void(TLineDatabase &)> Work;
    // Atomic because the worker sets it while the main thread's timer reads it without taking the
    // mutex.
    std::atomic<bool> Done{false};
};

struct TLineDatabaseThread::TShared {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::deque<std::shared_ptr<TTask>> Tasks;
    // Stop lets the worker end once the queue is empty; Busy is true from taking a task until
    // finishing it, so the destructor can tell whether a join would wait on a running call.
    bool Stop = false;
    bool Busy = false;
};

TLineDatabaseThread::TLineDatabaseThread(TLineDbAddress address, QString programVersion, QString pendingFile)
        : FAddress(address), FPendingFile(pendingFile), FShared(std::make_shared<TShared>())
{
    // The thread keeps what it uses alive by itself: it may outlive this object.
    FThread = std::thread([shared = FShared, address, programVersion, pendingFile] {
        auto database = std::make_unique<TLineDatabase>(address, pendingFile);
        database->SetProgramVersion(programVersion);
        for (;;) {
            std::shared_ptr<TTask> task;
            {
                std::unique_lock lock(shared->Mutex);
                // Sleeps until a task arrives or Stop is set; the predicate also covers spurious
                // wakeups and a notify sent before the wait began.
                shared->Wake.wait(lock, [&] { return shared->Stop || !shared->Tasks.empty(); });
                // The wait returns only with a task or with Stop set, so an empty queue here means
                // Stop.
                if (shared->Tasks.empty())
                    break;
                task = shared->Tasks.front();
                shared->Tasks.pop_front();
                shared->Busy = true;
            }
            // Runs outside the lock, so the main thread can queue, read Busy or stop in the
            // meantime.
            task->Work(*database);
            // Busy and Done change together under the mutex, so the destructor never sees a
            // finished task as still busy.
            std::lock_guard lock(shared->Mutex);
            shared->Busy = false;
            task->Done = true;
        }
        database.reset(); // the connection closes on the thread that made it
    });
}

TLineDatabaseThread::~TLineDatabaseThread()
{
    bool busy;
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Stop = true;
        // A given-up call that is still queued is dropped rather than run.
        FShared->Tasks.clear();
        busy = FShared->Busy;
    }
    FShared->Wake.notify_one();
    if (busy) {
        // Held by a server that does not answer: the program ends without it.
        LeftBehind = true;
        FThread.detach();
    } else {
        FThread.join();
    }
}

bool TLineDatabaseThread::Call(const std::function<void(TLineDatabase &)> &work)
{
    // While the given-up call still runs, nothing new is queued; the caller fails at once, and
    // Finish then keeps its record pending.
    if (FLeft && !FLeft->Done)
        return false;
    // Once the given-up call has finished, it is forgotten and calls reach the database again.
    FLeft.reset();
    auto task = std::make_shared<TTask>();
    task->Work = work;
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Tasks.push_back(task);
    }
    FShared->Wake.notify_one();
    QEventLoop loop;
    QTimer step;
    // Unset until the first tick that sees the interruption. Example: seen at 1000 ms, the loop
    // quits at the first tick at or after 1500 ms.
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    // Runs on the main thread every WaitStep; the loop is quit only from here, so it never
    // outlasts the tick after Done is set.
    QObject::connect(&step, &QTimer::timeout, &loop, [&] {
        if (task->Done) {
            loop.quit();
        } else if (FInterrupted && FInterrupted()) {
            const auto now = std::chrono::steady_clock::now();
            if (!giveUpAt)
                giveUpAt = now + Grace;
            else if (now >= *giveUpAt)
                loop.quit();
        }
    });
    step.start(WaitStep);
    // A fast call may already be done, and then exec is skipped.
    if (!task->Done)
        loop.exec();
    if (task->Done)
        return true;
    // The worker's own shared_ptr and FLeft keep the task alive, so its later Done write lands in
    // memory that is still valid.
    FLeft = task;
    return false;
}

QString TLineDatabaseThread::NoAnswer() const
{
    return QStringLiteral("The line database at %1 did not answer before the run was interrupted").arg(FAddress.Shown());
}

QString TLineDatabaseThread::Open(QString &note)
{
    note.clear();
    // The answers live on the heap: a call that is given up writes them later, unread.
    struct TAnswer {
        QString Problem;
        int Replayed = 0, Waiting = 0;
    };
    auto answer = std::make_shared<TAnswer>();
    if (!Call([answer](TLineDatabase &db) {
            answer->Problem = db.Open();
            answer->Replayed = db.Replayed();
            answer->Waiting = db.WaitingForOthers();
        }))
        return NoAnswer();
    QStringList parts;
    // Example: 3 replayed and 0 waiting give the note "3 pending record(s) stored"; both counts at
    // zero give an empty note.
    if (answer->Replayed > 0)
        parts << QStringLiteral("%1 pending record(s) stored").arg(answer->Replayed);
    if (answer->Waiting > 0)
        parts << QStringLiteral("%1 pending record(s) wait for another database").arg(answer->Waiting);
    note = parts.join(QStringLiteral("; "));
    return answer->Problem;
}

QString TLineDatabaseThread::Reserve(int count, QStringList &numbers, QList<QPair<QString, QString>> &dropped)
{
    numbers.clear();
    dropped.clear();
    struct TAnswer {
        QString Problem;
        QStringList Numbers;
        QList<QPair<QString, QString>> Dropped;
    };
    auto answer = std::make_shared<TAnswer>();
    // count and answer are captured by value, so a given-up lambda uses nothing from this call's
    // stack.
    if (!Call([answer, count](TLineDatabase &db) { answer->Problem = db.Reserve(count, answer->Numbers, answer->Dropped); }))
        return NoAnswer();
    numbers = answer->Numbers;
    dropped = answer->Dropped;
    return answer->Problem;
}

QString TLineDatabaseThread::Finish(const QString &number, TSerialUse use, const TProductionRecord &record)
{
    auto answer = std::make_shared<QString>();
    if (!Call([answer, number, use, record](TLineDatabase &db) { *answer = db.Finish(number, use, record); }))
        return KeepLineDbRecord(FPendingFile, FAddress, number, use, record, NoAnswer());
    return *answer;
}

} // namespace flashwright
