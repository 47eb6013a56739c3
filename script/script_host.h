#pragma once
// What a script executer reaches outside itself: editors (text files of the script held by the
// host), other script files, progress display, database fields, debug comments, and the script
// UI (script/script_ui.h) through which every window and program start goes. A host derives
// from TScriptHost and overrides what it needs; every default does nothing (or answers "none"),
// so the engine runs without any host; the default UI is the process-wide ScriptUi().
//
// All operations are called on the thread that runs the script (the main thread). The host
// owns its editors; the engine only stores them and hands them back.

#include "script/script_ui.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kiv {

// An editor: an object of the host that holds the lines of a text file. Opaque to the engine.
class TScrEditor {
public:
    virtual ~TScrEditor();
};

class TScriptHost {
public:
    virtual ~TScriptHost();

    // Pumps the application's messages (kiv::ProcessMessages by default).
    virtual void ProcessMessages();

    virtual void AddComment(const QString &S);
    // Debug lines: source lines with D+, jumps, calls, loop entries, number-parameter retries.
    virtual void AddDebugComment(const QString &S);
    // The lines of another script file (command EXEC/RUN, CALL_EX with a file name); nullopt
    // when there is none. Editor may be set to the editor holding them.
    virtual std::optional<QStringList> OpenForCall(const QString &FName, TScrEditor *&Editor);
    virtual std::optional<QStringList> OpenForRun(const QString &FName, TScrEditor *&Editor);
    // Why the last OpenForRun gave nothing (the file named and the cause); empty when unknown.
    virtual QString OpenProblem() const;
    virtual bool ShowErrorMessage();
    virtual void PrintMsg(const QString &S);
    virtual void ProcessBox_Cancel();
    virtual void ProcessBox_Hide();
    virtual void ProcessBox_SetProgressLimit(int Limit);
    virtual void ProcessBox_Show();
    virtual void ProcessBox_UpdateProgress(int Value);
    virtual void Show_Editor();
    virtual void Show_Pass(int Pass);
    virtual void Show_Terminal(bool ShowWnd);
    virtual void ShowTimeoutMessage();
    virtual TScrEditor *EditorOpen(const QString &FileName, bool LoadFile);
    virtual bool EditorRead(TScrEditor *Editor, QString &S);
    virtual bool EditorClose(TScrEditor *Editor);
    virtual void EditorClear(TScrEditor *Editor);
    virtual bool EditorSetLineToRead(TScrEditor *Editor, int Line);
    virtual void EditorGotoXY(TScrEditor *Editor, int X, int Y);
    virtual void EditorSave(TScrEditor *Editor);
    virtual std::optional<QStringList> EditorStrings(TScrEditor *Editor);
    virtual bool EditorFileName(TScrEditor *Editor, QString &Filename);
    virtual void EditorSetInsertMode(TScrEditor *Editor, bool Value);
    virtual void EditorShow(TScrEditor *Editor);
    virtual void EditorWrite(TScrEditor *Editor, const QString &S);
    virtual bool DebuggerInStepOrTraceMode();
    // A database field as text; the result is an error code (-1 by default: no database).
    virtual int FieldTextFromDB(const QString &DatasetName, const QString &FieldName, QString &Value);
    virtual void DoAfterRun();
    virtual void DoBeforeRun();

    // Boxes, dialogs, the display window and everything else a user sees or the system does
    // (script/script_ui.h); ScriptUi() by default.
    virtual TScriptUi &Ui();
};

// The host of executers created without one: every default above.
TScriptHost &DefaultScriptHost();

} // namespace kiv
