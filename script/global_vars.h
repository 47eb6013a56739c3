#pragma once
// Global variables: one process-wide list that survives runs and is shared by every executer.
// Entries are NAME=VALUE, NAME upper-case, VALUE the text in stored markup form between single
// quotes. Two hooks, empty unless a host sets them: OnGlobalVarListChanged after every write,
// OnGetUnknownGlobalVar for a name that is not in the list.
//
// Thread: the main thread only (no locking). _InitVarList / _DoneVarList are called by
// InitScriptEngine / DoneScriptEngine; the hooks are cleared at the end.

#include "script/name_list.h"

#include <QString>
#include <functional>

namespace kiv {

using TGlobalVarListChanged = std::function<void(TNameList &List)>;
using TGetUnknownGlobalVar = std::function<void(const QString &Name, QString &Value, bool &Found)>;

TNameList &GlobalVarList();
// Empty functions restore "no hook".
void SetOnGlobalVarListChanged(TGlobalVarListChanged Hook = {});
void SetOnGetUnknownGlobalVar(TGetUnknownGlobalVar Hook = {});

// Name trimmed, a leading '%' followed by digits gives a width: the value is padded with
// blanks in front to that width. Found tells whether the name (or the unknown-name hook) knew
// it; Value is empty otherwise. The value comes back exactly as it was stored (quotes too).
void GetGlobalVar(const QString &Name, QString &Value, bool &Found);
// Stores Value under the upper-cased, trimmed Name; true when an entry was replaced.
bool SetGlobalVar(const QString &Name, const QString &Value);
// Deletes the entry with this name (trimmed, any case); true when it existed.
bool DelVar(const QString &Name);

void _InitVarList();
void _DoneVarList();

// GV_GET, GV_SET, GV_SET_FROM_DB.
void RegisterGlobalVarCommands();

} // namespace kiv
