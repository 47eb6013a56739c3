#pragma once
// Line lexing of the script engine: which lines run, where a line's comment starts, label
// lines and their names, the block keywords (REPEAT/UNTIL, FOR/NEXT, CALC/END, CODE) and the
// pause word "?" of short-form mode. Everything here looks at the text it is given and at
// nothing else.
//
// Thread: pure functions of their arguments; any thread.
// Ownership: the texts are the caller's; RemoveLineComments and FixForVarName change the text
// they are given in place.
// Failures: none; nothing here raises.

#include <QString>

namespace kiv {

// Longest command word and label (the tokenizer keeps MaxLen + 1 characters).
constexpr int ScrWordMaxLen = 80;

// False for an empty line and for a comment line (first character above a blank '#', "--" or
// "//"); a line of blanks is executable and does nothing.
bool IsExecutableLine(const QString &S);
// Cuts S at the first '#', "//" or "--" outside a quoted text ('...' or "..."). With
// KeepKeywordQuote, "'$" opens no quoted text (it is the mark of a keyword).
void RemoveLineComments(QString &S, bool KeepKeywordQuote);
// A line starting (after blanks) with ':' or '@': Name is the line from there, a ':' dropped
// ('@' kept), its comment removed, trimmed; false when that is empty or the line is no label.
bool IsLabel(const QString &S, QString &Name);
// Every character but a letter or digit becomes '_'; runs of '_' become one.
void FixForVarName(QString &S);

// Block keywords: ("'$REPEAT", "REPEAT") ... ("'$CODE", "CODE"); the index of the keyword
// that Token is (the bare form only in short-form mode), or -1.
enum TScrBlockKw { bkRepeat = 0, bkUntil, bkFor, bkNext, bkCalc, bkEnd, bkCode };
int BlockKeyword(const QString &Token, bool ShortForm);

// The pause word "?": the tokenizer takes "?" for a separator, so the statement dispatch
// recognises it itself.
extern const QString PauseWord;
// In short-form mode a line whose first character above a blank is "?" is the pause word; its
// 0-based column, or -1.
int PauseMarkColumn(const QString &Line);
// A label line: trimmed longer than one character, starting with ':' or '@'.
bool IsLabelLine(const QString &Line);

} // namespace kiv
