#pragma once
// The process-wide abort flag: Cancel buttons set it, operations clear it when they start
// and poll it in their loops.

#include <QString>

namespace kiv {

struct TAbortInfo {
    bool Enabled = true;
    TAbortInfo *SavedCurrent = nullptr;
};

void opAbort_Clear();
bool opAbort_IsAborted();
bool opAbort_SetAborted();
// Pumps messages first when processMsgs is set; raises EAbort (standard text) when aborted.
void opAbort_CheckForAbort(bool processMsgs);
// Never returns: EAbort "Aborted/opAbort_Raise:" + msg after a cancel, else a plain Exception(msg).
[[noreturn]] void opAbort_Raise(const QString &msg);
void opAbort_Free();
void opAbort_Reset();

// Abort scopes: nothing in this system opens one, so the flag alone decides.
void opAbort_SetCurrentScope(TAbortInfo *scope);
TAbortInfo *opAbort_CurrentScope();

} // namespace kiv
