/*
 * Waits a given number of milliseconds in short steps. On the main thread the steps alternate
 * between serving workers' hand-overs and processing Qt events, and the wait can end early on an
 * abort. Other threads simply sleep until the end time.
 */
#include "services/delays.h"

#include "services/handover.h"
#include "services/op_abort.h"
#include "services/scope_guard.h"

#include <QCoreApplication>
#include <thread>

namespace kiv {

namespace {
void Pump() { QCoreApplication::processEvents(); }
} // namespace

void Delay(std::uint32_t ms, bool processMsgs, bool checkAbort)
{
    if (ms == 0)
        return;
    // Waits under 10 ms use 5 ms steps, longer ones 10 ms steps; for example, Delay(25) wakes
    // about every 10 ms, and the last step is shortened to what remains.
    const auto step = std::chrono::milliseconds(ms < 10 ? 5 : 10);
    const bool onMain = IsMainThread();
    const bool pump = processMsgs && QCoreApplication::instance() != nullptr && onMain;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool toggle = false;

    const TUnwindWatch unwind;
    // One last event pump runs on every exit of the loop, but only when pumping applies and no
    // exception is unwinding.
    const auto finalPump = qScopeGuard([&] {
        if (pump && !unwind.Unwinding())
            Pump();
    });

    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        if (onMain) {
            toggle = !toggle;
            if (toggle)
                ServeHandOvers();
            else if (pump)
                Pump();
            if (checkAbort && opAbort_IsAborted())
                break;
        }
        now = std::chrono::steady_clock::now();
        if (now > end)
            break;
        // Sleep one step, but wake at once when a worker hands data over.
        const auto wait = std::min<std::chrono::steady_clock::duration>(step, end - now);
        if (onMain)
            WaitAndServeHandOvers(std::chrono::ceil<std::chrono::milliseconds>(wait));
        else
            std::this_thread::sleep_for(wait);
    }
}

} // namespace kiv
