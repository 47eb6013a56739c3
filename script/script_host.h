#pragma once
// What a script executer reaches outside itself: editors (text files of the script held by the
// host), other script files, progress display, database fields, debug comments, and every
// window the engine asks for (message box, input box, display). A host derives from
// TScriptHost and overrides what it needs; every default does nothing (or answers "none"), so
// the engine runs without any host. The message box default goes to the system's message box
// (kiv::MessageBox), which is headless unless the ui library installed its window.
//
// All operations are called on the thread that runs the script (the main thread). The host
// owns its editors; the engine only stores them and hands them back.

#include "services/message_box.h"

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

    // Windows. The message box gets the text with markup and the system's style flags.
    virtual TMsgBoxResult MessageBox(const QString &Text, std::uint32_t Flags, int DefaultButton);
    // Asks for a text; false when cancelled (the default: there is nobody to ask).
    virtual bool InputBox(const QString &Prompt, QString &Value, std::uint32_t Flags,
                          const QStringList &Items);
    // Shows Text in the display window (the whole text is replaced).
    virtual void Display(const QString &Text);
};

// The host of executers created without one: every default above.
TScriptHost &DefaultScriptHost();

} // namespace kiv
