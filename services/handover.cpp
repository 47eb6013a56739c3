#include "services/handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kiv {

namespace {

struct Job {
    std::function<void()> Fn;
    std::exception_ptr Error;
    // Set by the main thread once Fn has run; its worker waits on it alone, so that the
    // worker's wait does not contend with the main thread for the queue's lock.
    std::atomic<bool> Done{false};
};

std::mutex QueueMutex;
std::condition_variable Arrived; // a job was queued (the main thread waits on it)
std::deque<std::shared_ptr<Job>> Queue;

// The main thread blocks in WaitAndServeHandOvers (guarded by QueueMutex): a job queued
// meanwhile wakes it through Arrived and is served when the wait returns, so the event loop
// need not be woken for it.
bool MainWaiting = false;

std::atomic<std::thread::id> MainThreadId{};
// One wake-up event at a time is enough: it serves everything queued when it runs.
std::atomic<bool> WakePending{false};

std::thread::id MainId()
{
    // Without an application object, the first thread that asks counts as the main thread.
    std::thread::id id = MainThreadId.load();
    if (id == std::thread::id()) {
        std::thread::id expected{};
        MainThreadId.compare_exchange_strong(expected, std::this_thread::get_id());
        id = MainThreadId.load();
    }
    return id;
}

// Wakes an idle main thread: an event posted to the application object makes its event loop
// serve the queue.
class WakeEvent : public QEvent {
public:
    WakeEvent() : QEvent(Type()) {}
    static QEvent::Type Type()
    {
        static const int t = QEvent::registerEventType();
        return static_cast<QEvent::Type>(t);
    }
};

class Waker : public QObject {
public:
    ~Waker() override;
    bool event(QEvent *e) override
    {
        if (e->type() == WakeEvent::Type()) {
            WakePending = false;
            try {
                ServeHandOvers();
            } catch (...) {
                // Jobs carry their own failures back to their worker; nothing escapes here.
            }
            return true;
        }
        return QObject::event(e);
    }
};

// The waker is created and destroyed on the main thread; workers post to it under this lock,
// so it never goes away while an event is being posted to it.
std::mutex WakerMutex;
Waker *TheWaker = nullptr;

Waker::~Waker()
{
    // Destroyed with the application object when nobody removed it first.
    std::lock_guard lock(WakerMutex);
    if (TheWaker == this)
        TheWaker = nullptr;
}

void PostWake()
{
    std::lock_guard lock(WakerMutex);
    if (!TheWaker || WakePending.exchange(true))
        return; // no event loop to wake, or the pending event serves this hand-over too
    QCoreApplication::postEvent(TheWaker, new WakeEvent);
}

} // namespace

bool IsMainThread()
{
    if (auto *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == MainId();
}

void SetMainThreadToCurrent() { MainThreadId.store(std::this_thread::get_id()); }

void InstallHandOverWaker()
{
    auto *app = QCoreApplication::instance();
    if (!app || !IsMainThread())
        return;
    std::lock_guard lock(WakerMutex);
    if (TheWaker)
        return;
    TheWaker = new Waker;
    TheWaker->setParent(app);
    WakePending = false;
}

void RemoveHandOverWaker()
{
    if (!IsMainThread())
        return;
    Waker *old = nullptr;
    {
        std::lock_guard lock(WakerMutex);
        old = std::exchange(TheWaker, nullptr);
        WakePending = false;
    }
    delete old; // its pending wake-up event goes with it; queued jobs wait for the next serve
}

void SynchronizeWithMain(const std::function<void()> &fn)
{
    if (IsMainThread()) {
        fn();
        return;
    }
    auto job = std::make_shared<Job>();
    job->Fn = fn;
    bool mainWaits = false; // the main thread's wait serves the job when Arrived wakes it
    {
        std::lock_guard lock(QueueMutex);
        Queue.push_back(job);
        mainWaits = MainWaiting;
    }
    Arrived.notify_all();
    if (!mainWaits)
        PostWake();
    job->Done.wait(false, std::memory_order_acquire);
    if (job->Error)
        std::rethrow_exception(job->Error);
}

int ServeHandOvers()
{
    if (!IsMainThread())
        return 0;
    int served = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard lock(QueueMutex);
            if (Queue.empty())
                break;
            job = Queue.front();
            Queue.pop_front();
        }
        try {
            job->Fn();
        } catch (...) {
            job->Error = std::current_exception();
        }
        job->Done.store(true, std::memory_order_release);
        job->Done.notify_one();
        ++served;
    }
    return served;
}

bool WaitAndServeHandOvers(std::chrono::milliseconds timeout)
{
    if (!IsMainThread()) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    {
        std::unique_lock lock(QueueMutex);
        MainWaiting = true;
        Arrived.wait_for(lock, timeout, [] { return !Queue.empty(); });
        MainWaiting = false;
    }
    return ServeHandOvers() > 0;
}

void ServeHandOversUntil(const std::function<bool()> &done)
{
    while (!done())
        WaitAndServeHandOvers(std::chrono::milliseconds(2));
}

} // namespace kiv
