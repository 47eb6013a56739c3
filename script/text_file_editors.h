#pragma once
// Editors for the file variables of scripts (_OPEN, _NEW, _RD, _RDSTR, _WR, _SAVE ...): a
// TTextFileEditor holds the lines of one UTF-8 text file with a caret line, and
// TTextFileEditors owns the editors of a host, which forwards its Editor* hooks to it.
//
// Lines: the file is split at CR LF, LF and CR alike (a byte-order mark at the start is
// dropped); a line break after the last line adds no empty line. Script files and file
// variables are regular files of at most MaxScriptFileSize bytes; anything else (a folder,
// device, pipe or socket, a larger file) is refused with a cause naming the file. The caret line is 0-based; it is
// the next line EditorRead returns and the line EditorWrite writes.
// Writing: in insert mode (the start state) EditorWrite inserts a line at the caret line; in
// overwrite mode it replaces the caret line, or appends at the end. Either way the caret then
// moves to the next line.
// Saving writes the lines as UTF-8, each followed by a line break (the first one the loaded file
// used: CR LF, CR or LF; LF for a new file).
//
// Thread: the thread that runs the script. Ownership: TTextFileEditors owns its editors; an
// editor pointer is valid until EditorClose of it or the end of the owner.
// Raises: kiv::Exception when a file cannot be read (EditorOpen with LoadFile) or written
// (EditorSave); the text names the file and the system's message.

#include "script/script_host.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace kiv {

// The largest script file or file variable that is read (as language files).
constexpr qint64 MaxScriptFileSize = qint64(16) * 1024 * 1024;

// Text split into lines at CR LF, LF and CR; a break after the last line adds no empty line.
QStringList SplitTextLines(const QString &Text);

class TTextFileEditor : public TScrEditor {
public:
    // An empty editor for FileName (an absolute path); nothing is read.
    explicit TTextFileEditor(QString FileName);

    // Reads the file; raises when it cannot be read.
    void Load();
    // The caret line := Line; -1 puts it on the first line. False (nothing changed) for a line
    // below -1 or beyond the line after the last.
    bool EditorSetLineToRead(int Line);
    // The caret line's text and true, the caret moving on; empty and false at the end.
    bool EditorRead(QString &S);
    void EditorWrite(const QString &S);
    // Caret to line Y (clamped to 0 .. line count) and column X (clamped to 0 or more; a
    // position only, lines are written whole).
    void EditorGotoXY(int X, int Y);
    // No lines, caret on the first line.
    void EditorClear();
    // Writes the file; raises with the path and the system's message when that fails.
    void EditorSave();
    const QStringList &EditorStrings() const { return FLines; }
    const QString &EditorFileName() const { return FFileName; }
    void EditorSetInsertMode(bool Value) { FInsertMode = Value; }
    bool InsertMode() const { return FInsertMode; }
    int CaretLine() const { return FLine; }
    int CaretColumn() const { return FColumn; }

private:
    QString FFileName;
    QStringList FLines;
    int FLine = 0;
    int FColumn = 0;
    bool FInsertMode = true;
    QString FLineBreak = QStringLiteral("\n");
};

class TTextFileEditors {
public:
    // Relative file names resolve against BaseDir (the script's folder); '\' counts as '/'.
    explicit TTextFileEditors(QString BaseDir = QString());
    ~TTextFileEditors();
    TTextFileEditors(const TTextFileEditors &) = delete;
    TTextFileEditors &operator=(const TTextFileEditors &) = delete;

    void SetBaseDir(const QString &BaseDir) { FBaseDir = BaseDir; }
    // The absolute path of a file name given by a script.
    QString ResolvePath(const QString &FileName) const;

    // The hooks of TScriptHost. An editor that is not one of these (or null) is ignored:
    // reads give nothing, the others do nothing.
    TScrEditor *EditorOpen(const QString &FileName, bool LoadFile);
    bool EditorRead(TScrEditor *Editor, QString &S);
    // Frees the editor (unsaved changes are dropped); false for an editor not owned here.
    bool EditorClose(TScrEditor *Editor);
    void EditorClear(TScrEditor *Editor);
    bool EditorSetLineToRead(TScrEditor *Editor, int Line);
    void EditorGotoXY(TScrEditor *Editor, int X, int Y);
    void EditorSave(TScrEditor *Editor);
    std::optional<QStringList> EditorStrings(TScrEditor *Editor);
    bool EditorFileName(TScrEditor *Editor, QString &Filename);
    void EditorSetInsertMode(TScrEditor *Editor, bool Value);
    void EditorWrite(TScrEditor *Editor, const QString &S);

    // The editor behind a hook's pointer, or null when it is not owned here.
    TTextFileEditor *Find(TScrEditor *Editor) const;
    int Count() const { return int(FEditors.size()); }
    // Frees every editor.
    void CloseAll();

private:
    QString FBaseDir;
    std::vector<std::unique_ptr<TTextFileEditor>> FEditors;
};

// A script file as lines: UTF-8 when it is valid UTF-8, else the ANSI code page; a byte-order
// mark and the line ends are dropped. False, with Problem naming the file and the cause (the
// system's message, no regular file, too large), when it cannot be read.
bool ReadScriptFile(const QString &Path, QStringList &Lines, QString &Problem);

// A host that works on files: file variables are text files (TTextFileEditors) and other script
// files (EXEC, RUN) are read from disk, relative names resolving against the folder of the
// script that was started. A script file that cannot be read is reported as a debug comment.
class TFileScriptHost : public TScriptHost {
public:
    explicit TFileScriptHost(const QString &ScriptPath);

    // The absolute path of a file name given by a script.
    QString PathOf(const QString &FName) const { return FEditors.ResolvePath(FName); }

    std::optional<QStringList> OpenForRun(const QString &FName, TScrEditor *&Editor) override;
    QString OpenProblem() const override { return FOpenProblem; }
    TScrEditor *EditorOpen(const QString &FileName, bool LoadFile) override;
    bool EditorRead(TScrEditor *Editor, QString &S) override;
    bool EditorClose(TScrEditor *Editor) override;
    void EditorClear(TScrEditor *Editor) override;
    bool EditorSetLineToRead(TScrEditor *Editor, int Line) override;
    void EditorGotoXY(TScrEditor *Editor, int X, int Y) override;
    void EditorSave(TScrEditor *Editor) override;
    std::optional<QStringList> EditorStrings(TScrEditor *Editor) override;
    bool EditorFileName(TScrEditor *Editor, QString &Filename) override;
    void EditorSetInsertMode(TScrEditor *Editor, bool Value) override;
    void EditorWrite(TScrEditor *Editor, const QString &S) override;

private:
    TTextFileEditors FEditors;
    QString FOpenProblem;
};

} // namespace kiv
