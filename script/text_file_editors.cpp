/*
 * Reads, edits and saves the text files behind script file variables, and reads script files for
 * EXEC and RUN. ReadLimitedFile sits in front of every read and rejects folders, devices and
 * oversized files before any decoding. TTextFileEditor keeps the lines, a caret line and the line
 * break used for saving. TTextFileEditors owns the editors in a vector and resolves relative names
 * against one base folder; each of its hooks finds the editor by pointer identity and ignores
 * pointers it does not own. TFileScriptHost forwards its editor hooks to one TTextFileEditors and
 * reads run files through ReadScriptFile.
 */
#include "script/text_file_editors.h"

#include "services/ansi_codepage.h"
#include "services/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

namespace kiv {

namespace {

// The mark as it appears after decoding; it is dropped from the text so it does not become part of
// the first line.
constexpr QChar ByteOrderMark(0xFEFF);

// Every file error becomes one exception text: what failed, the path with native separators, then
// the cause, e.g. "Cannot read the file <path>: it is a folder".
[[noreturn]] void RaiseFile(const QString &What, const QString &Path, const QString &SystemMessage)
{
    throw Exception(QStringLiteral("%1 %2: %3").arg(What, QDir::toNativeSeparators(Path), SystemMessage));
}

// The bytes of a regular file of at most MaxScriptFileSize bytes. Anything else is refused
// before it is opened (a FIFO would wait for a writer, a device never end), and no more than
// the limit and one byte is ever read. False with Cause saying why (the file is not named).
bool ReadLimitedFile(const QString &Path, QByteArray &Bytes, QString &Cause)
{
    const QFileInfo fi(Path);
    // These checks only apply to a path that exists; a missing file goes on to open, and its
    // errorString becomes the cause.
    if (fi.exists() && fi.isDir()) {
        Cause = QStringLiteral("it is a folder");
        return false;
    }
    if (fi.exists() && !fi.isFile()) {
        Cause = QStringLiteral("it is no regular file (a device, pipe or socket)");
        return false;
    }
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) {
        Cause = f.errorString();
        return false;
    }
    // Asking for one byte more than the limit separates a file of exactly 16777216 bytes from a
    // larger one without reading all of the larger one.
    Bytes = f.read(MaxScriptFileSize + 1);
    if (Bytes.size() > MaxScriptFileSize) {
        Bytes.clear();
        Cause = QStringLiteral("it is larger than %1 bytes").arg(MaxScriptFileSize);
        return false;
    }
    if (f.error() != QFileDevice::NoError) {
        Cause = f.errorString();
        return false;
    }
    return true;
}

} // namespace

// Example: "a\r\nb\rc\n" gives "a", "b", "c", and "a\n\nb" gives "a", "", "b". An empty text gives
// no lines, and "\n" gives one empty line.
QStringList SplitTextLines(const QString &Text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(Text.mid(start, i - start));
        // The LF of a CR LF pair is skipped here so that the pair ends only one line.
        if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A line break after the last line adds no empty line.
    if (start < Text.size())
        lines.append(Text.mid(start));
    return lines;
}

// ---------------------------------------------------------------------------------------------
// TTextFileEditor

TTextFileEditor::TTextFileEditor(QString FileName) : FFileName(std::move(FileName)) {}

void TTextFileEditor::Load()
{
    QByteArray bytes;
    QString cause;
    if (!ReadLimitedFile(FFileName, bytes, cause))
        RaiseFile(QStringLiteral("Cannot read the file"), FFileName, cause);
    // Load decodes as UTF-8 only; unlike ReadScriptFile it never falls back to the ANSI code page.
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(ByteOrderMark))
        text.remove(0, 1);
    // Saving keeps the line break the file used.
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    // Only the first CR decides: with no CR the break is LF, with a CR followed by LF it is CR LF,
    // otherwise CR. For example, "a\nb\r\nc" saves with CR LF.
    FLineBreak = cr < 0                                                      ? QStringLiteral("\n")
                 : cr + 1 < text.size() && text[cr + 1] == QLatin1Char('\n') ? QStringLiteral("\r\n")
                                                                             : QStringLiteral("\r");
    FLines = SplitTextLines(text);
    // Every load puts the caret back on the first line.
    FLine = 0;
    FColumn = 0;
}

bool TTextFileEditor::EditorSetLineToRead(int Line)
{
    if (Line == -1) {
        FLine = 0;
        FColumn = 0;
        return true;
    }
    // Line may equal the line count; the caret then stands after the last line, so EditorRead
    // returns false and EditorWrite appends.
    if (Line < 0 || Line > FLines.size())
        return false;
    FLine = Line;
    FColumn = 0;
    return true;
}

bool TTextFileEditor::EditorRead(QString &S)
{
    if (FLine >= FLines.size()) {
        S.clear();
        return false;
    }
    // The caret moves only on a successful read; at the end it stays where it is.
    S = FLines.at(FLine++);
    FColumn = 0;
    return true;
}

void TTextFileEditor::EditorWrite(const QString &S)
{
    // At or past the end, overwrite mode inserts as well, which appends. For example, with 2 lines
    // and the caret at 2, the write becomes the third line.
    if (FInsertMode || FLine >= FLines.size())
        FLines.insert(FLine, S);
    else
        FLines[FLine] = S;
    ++FLine;
    FColumn = 0;
}

void TTextFileEditor::EditorGotoXY(int X, int Y)
{
    // Y may equal the line count (the append position). X is only stored; reading and writing here
    // never use it.
    FLine = std::clamp(Y, 0, int(FLines.size()));
    FColumn = std::max(X, 0);
}

void TTextFileEditor::EditorClear()
{
    FLines.clear();
    FLine = 0;
    FColumn = 0;
}

void TTextFileEditor::EditorSave()
{
    QString text;
    // The last line gets a break too; SplitTextLines drops a trailing break, so saving and loading
    // again keeps the same lines. No lines give an empty file.
    for (const QString &l : FLines)
        text += l + FLineBreak;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file in place.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly))
        RaiseFile(QStringLiteral("Cannot write the file"), FFileName, f.errorString());
    if (f.write(text.toUtf8()) < 0 || !f.commit())
        RaiseFile(QStringLiteral("Cannot write the file"), FFileName, f.errorString());
}

// ---------------------------------------------------------------------------------------------
// TTextFileEditors

TTextFileEditors::TTextFileEditors(QString BaseDir) : FBaseDir(std::move(BaseDir)) {}

TTextFileEditors::~TTextFileEditors() = default;

QString TTextFileEditors::ResolvePath(const QString &FileName) const
{
    // The name is trimmed and '\' is turned into '/' before the absolute test. For example, "
    // sub\a.txt" with base "/s" gives "/s/sub/a.txt".
    QString name = FileName.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With no base folder, relative names resolve against the process's current directory.
    if (QFileInfo(name).isAbsolute() || FBaseDir.isEmpty())
        return QFileInfo(name).absoluteFilePath();
    return QFileInfo(QDir(FBaseDir).filePath(name)).absoluteFilePath();
}

TScrEditor *TTextFileEditors::EditorOpen(const QString &FileName, bool LoadFile)
{
    // The path is fixed at open, so a later SetBaseDir does not move it. If Load raises, the
    // editor is never stored and unique_ptr frees it.
    auto editor = std::make_unique<TTextFileEditor>(ResolvePath(FileName));
    if (LoadFile)
        editor->Load();
    // The editors live on the heap, so returned pointers stay valid while the vector grows.
    FEditors.push_back(std::move(editor));
    return FEditors.back().get();
}

// Compares addresses only and never dereferences Editor.
TTextFileEditor *TTextFileEditors::Find(TScrEditor *Editor) const
{
    if (!Editor)
        return nullptr;
    for (const auto &e : FEditors)
        if (e.get() == Editor)
            return e.get();
    return nullptr;
}

bool TTextFileEditors::EditorRead(TScrEditor *Editor, QString &S)
{
    TTextFileEditor *e = Find(Editor);
    if (!e) {
        S.clear();
        return false;
    }
    return e->EditorRead(S);
}

bool TTextFileEditors::EditorClose(TScrEditor *Editor)
{
    const auto it =
        std::find_if(FEditors.begin(), FEditors.end(), [&](const auto &e) { return e.get() == Editor; });
    if (!Editor || it == FEditors.end())
        return false;
    // Erasing destroys the editor, and its unsaved lines are lost.
    FEditors.erase(it);
    return true;
}

void TTextFileEditors::EditorClear(TScrEditor *Editor)
{
    if (TTextFileEditor *e = Find(Editor))
        e->EditorClear();
}

bool TTextFileEditors::EditorSetLineToRead(TScrEditor *Editor, int Line)
{
    TTextFileEditor *e = Find(Editor);
    return e && e->EditorSetLineToRead(Line);
}

void TTextFileEditors::EditorGotoXY(TScrEditor *Editor, int X, int Y)
{
    if (TTextFileEditor *e = Find(Editor))
        e->EditorGotoXY(X, Y);
}

void TTextFileEditors::EditorSave(TScrEditor *Editor)
{
    if (TTextFileEditor *e = Find(Editor))
        e->EditorSave();
}

std::optional<QStringList> TTextFileEditors::EditorStrings(TScrEditor *Editor)
{
    if (TTextFileEditor *e = Find(Editor))
        return e->EditorStrings();
    return std::nullopt;
}

bool TTextFileEditors::EditorFileName(TScrEditor *Editor, QString &Filename)
{
    TTextFileEditor *e = Find(Editor);
    // Filename is emptied when the editor is not owned here.
    Filename = e ? e->EditorFileName() : QString();
    return e != nullptr;
}

void TTextFileEditors::EditorSetInsertMode(TScrEditor *Editor, bool Value)
{
    if (TTextFileEditor *e = Find(Editor))
        e->EditorSetInsertMode(Value);
}

void TTextFileEditors::EditorWrite(TScrEditor *Editor, const QString &S)
{
    if (TTextFileEditor *e = Find(Editor))
        e->EditorWrite(S);
}

void TTextFileEditors::CloseAll() { FEditors.clear(); }

bool ReadScriptFile(const QString &Path, QStringList &Lines, QString &Problem)
{
    QByteArray bytes;
    QString cause;
    if (!ReadLimitedFile(Path, bytes, cause)) {
        Problem = QStringLiteral("cannot open %1: %2").arg(QDir::toNativeSeparators(Path), cause);
        return false;
    }
    // The whole buffer is decoded at once; one invalid sequence sets hasError, and then the whole
    // file is decoded as ANSI, never a mix of the two.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = StrAnsiToUnicode(bytes);
    // The mark is removed after either decoding.
    if (text.startsWith(ByteOrderMark))
        text.remove(0, 1);
    Lines = SplitTextLines(text);
    return true;
}

// The base folder is the folder of the started script, so both run files and file variables
// resolve against it.
TFileScriptHost::TFileScriptHost(const QString &ScriptPath) : FEditors(QFileInfo(ScriptPath).absolutePath())
{}

std::optional<QStringList> TFileScriptHost::OpenForRun(const QString &FName, TScrEditor *&)
{
    QStringList lines;
    // Cleared on each call, so OpenProblem gives only the latest failure and stays empty after a
    // success.
    FOpenProblem.clear();
    // The Editor argument is left untouched; the lines are returned without an editor.
    if (!ReadScriptFile(PathOf(FName), lines, FOpenProblem)) {
        AddDebugComment(FOpenProblem);
        return std::nullopt;
    }
    return lines;
}

// This and the editor hooks below pass their arguments unchanged to FEditors.
TScrEditor *TFileScriptHost::EditorOpen(const QString &FileName, bool LoadFile)
{
    return FEditors.EditorOpen(FileName, LoadFile);
}
bool TFileScriptHost::EditorRead(TScrEditor *Editor, QString &S) { return FEditors.EditorRead(Editor, S); }
bool TFileScriptHost::EditorClose(TScrEditor *Editor) { return FEditors.EditorClose(Editor); }
void TFileScriptHost::EditorClear(TScrEditor *Editor) { FEditors.EditorClear(Editor); }
bool TFileScriptHost::EditorSetLineToRead(TScrEditor *Editor, int Line)
{
    return FEditors.EditorSetLineToRead(Editor, Line);
}
void TFileScriptHost::EditorGotoXY(TScrEditor *Editor, int X, int Y) { FEditors.EditorGotoXY(Editor, X, Y); }
void TFileScriptHost::EditorSave(TScrEditor *Editor) { FEditors.EditorSave(Editor); }
std::optional<QStringList> TFileScriptHost::EditorStrings(TScrEditor *Editor)
{
    return FEditors.EditorStrings(Editor);
}
bool TFileScriptHost::EditorFileName(TScrEditor *Editor, QString &Filename)
{
    return FEditors.EditorFileName(Editor, Filename);
}
void TFileScriptHost::EditorSetInsertMode(TScrEditor *Editor, bool Value)
{
    FEditors.EditorSetInsertMode(Editor, Value);
}
void TFileScriptHost::EditorWrite(TScrEditor *Editor, const QString &S) { FEditors.EditorWrite(Editor, S); }

} // namespace kiv
