/*
 * Gives TScriptHost its do-nothing defaults. Editor, file and database calls answer "none":
 * nullptr, nullopt, false, an empty text or -1. Display and progress calls do nothing, and
 * ShowErrorMessage answers true. Messages are pumped by kiv::ProcessMessages and the UI is
 * ScriptUi(). DefaultScriptHost hands out one shared instance.
 */
#include "script/script_host.h"

#include "services/process_messages.h"

namespace kiv {

TScrEditor::~TScrEditor() = default;
TScriptHost::~TScriptHost() = default;

void TScriptHost::ProcessMessages() { kiv::ProcessMessages(); }
void TScriptHost::AddComment(const QString &) {}
void TScriptHost::AddDebugComment(const QString &) {}
std::optional<QStringList> TScriptHost::OpenForCall(const QString &, TScrEditor *&) { return std::nullopt; }
std::optional<QStringList> TScriptHost::OpenForRun(const QString &, TScrEditor *&) { return std::nullopt; }
QString TScriptHost::OpenProblem() const { return QString(); }
bool TScriptHost::ShowErrorMessage() { return true; }
void TScriptHost::PrintMsg(const QString &) {}
void TScriptHost::ProcessBox_Cancel() {}
void TScriptHost::ProcessBox_Hide() {}
void TScriptHost::ProcessBox_SetProgressLimit(int) {}
void TScriptHost::ProcessBox_Show() {}
void TScriptHost::ProcessBox_UpdateProgress(int) {}
void TScriptHost::Show_Editor() {}
void TScriptHost::Show_Pass(int) {}
void TScriptHost::Show_Terminal(bool) {}
void TScriptHost::ShowTimeoutMessage() {}
TScrEditor *TScriptHost::EditorOpen(const QString &, bool) { return nullptr; }
bool TScriptHost::EditorRead(TScrEditor *, QString &S)
{
    // The out text is cleared so that a caller ignoring the false result reads nothing stale.
    S.clear();
    return false;
}
bool TScriptHost::EditorClose(TScrEditor *) { return false; }
void TScriptHost::EditorClear(TScrEditor *) {}
bool TScriptHost::EditorSetLineToRead(TScrEditor *, int) { return false; }
void TScriptHost::EditorGotoXY(TScrEditor *, int, int) {}
void TScriptHost::EditorSave(TScrEditor *) {}
std::optional<QStringList> TScriptHost::EditorStrings(TScrEditor *) { return std::nullopt; }
bool TScriptHost::EditorFileName(TScrEditor *, QString &Filename)
{
    Filename.clear();
    return false;
}
void TScriptHost::EditorSetInsertMode(TScrEditor *, bool) {}
void TScriptHost::EditorShow(TScrEditor *) {}
void TScriptHost::EditorWrite(TScrEditor *, const QString &) {}
bool TScriptHost::DebuggerInStepOrTraceMode() { return false; }
int TScriptHost::FieldTextFromDB(const QString &, const QString &, QString &Value)
{
    Value.clear();
    // -1 stands for "no database" here, and Value is left empty.
    return -1;
}
void TScriptHost::DoAfterRun() {}
void TScriptHost::DoBeforeRun() {}

TScriptUi &TScriptHost::Ui() { return ScriptUi(); }

TScriptHost &DefaultScriptHost()
{
    // A function-local static: it is built on the first call and shared by every executer created
    // without a host.
    static TScriptHost host;
    return host;
}

} // namespace kiv
