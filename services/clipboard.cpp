/*
 * Sends clipboard text to the installed hook. When no hook is set, it keeps the text in a stored
 * string that ClipboardText returns. One mutex guards both the hook and the stored text.
 */
#include "services/clipboard.h"

#include <mutex>

namespace kiv {

namespace {

std::mutex &Lock()
{
    static std::mutex m;
    return m;
}

TClipboardProc &ClipboardProc()
{
    static TClipboardProc proc;
    return proc;
}

QString &Stored()
{
    static QString text;
    return text;
}

} // namespace

void SetClipboardProc(TClipboardProc proc)
{
    std::lock_guard<std::mutex> g(Lock());
    ClipboardProc() = std::move(proc);
}

void SetClipboardText(const QString &text)
{
    TClipboardProc proc;
    {
        std::lock_guard<std::mutex> g(Lock());
        proc = ClipboardProc();
        if (!proc) {
            Stored() = text;
            return;
        }
    }
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // calls back into these functions cannot block on the same mutex.
    proc(text);
}

QString ClipboardText()
{
    std::lock_guard<std::mutex> g(Lock());
    return Stored();
}

} // namespace kiv
