/*
 * Keeps one atomic abort flag and an optional current scope whose Enabled field can mask that
 * flag. It also keeps a list of scope objects that opAbort_Free deletes. Cancel sets the flag, a
 * starting operation clears it, and loops poll it through opAbort_IsAborted or
 * opAbort_CheckForAbort.
 */
#include "services/op_abort.h"

#include "services/delays.h"
#include "services/exceptions.h"
#include "services/process_messages.h"

#include <atomic>
#include <vector>

namespace kiv {

namespace {
std::atomic<bool> AbortFlag{false};
TAbortInfo *CurrentScope = nullptr;
std::vector<TAbortInfo *> &ScopeList()
{
    static std::vector<TAbortInfo *> list;
    return list;
}
} // namespace

void opAbort_Clear()
{
    const bool wasSet = AbortFlag.exchange(false);
    CurrentScope = nullptr;
    // A user who has just cancelled gets 100 ms in which the reader's hand-overs are still served.
    if (wasSet)
        Delay(100, false, false);
}

bool opAbort_IsAborted()
{
    // With a disabled current scope, the flag reads as not aborted.
    if (CurrentScope)
        return CurrentScope->Enabled && AbortFlag.load();
    return AbortFlag.load();
}

bool opAbort_SetAborted()
{
    AbortFlag.store(true);
    // Can return false when a disabled scope is current.
    return opAbort_IsAborted();
}

void opAbort_CheckForAbort(bool processMsgs)
{
    if (processMsgs)
        ProcessMessages();
    if (opAbort_IsAborted())
        throw EAbort();
}

void opAbort_Raise(const QString &msg)
{
    if (opAbort_IsAborted())
        throw EAbort(QStringLiteral("Aborted/opAbort_Raise:") + msg);
    throw Exception(msg);
}

void opAbort_Free()
{
    auto &list = ScopeList();
    while (!list.empty()) {
        delete list.back();
        list.pop_back();
    }
}

void opAbort_Reset()
{
    // Clearing first drops the current scope pointer before the listed scopes are deleted.
    opAbort_Clear();
    opAbort_Free();
}

void opAbort_SetCurrentScope(TAbortInfo *scope) { CurrentScope = scope; }
TAbortInfo *opAbort_CurrentScope() { return CurrentScope; }

} // namespace kiv
