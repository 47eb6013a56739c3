#pragma once
// String utilities used everywhere: trimming, one-line reduction, prefix tests, replacing,
// control-character display, wildcard matching, character filters for numbers and small
// number helpers. Positions are 1-based where the functions take a position.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kiv {

// ---- Strings ----

// Upper case of s (Unicode case mapping; independent of the machine's locale).
QString Upper_Case(const QString &s);

// Flags of StringReplaceExt.
enum TReplaceFlag : int {
    rfReplaceAll = 0x01, // every occurrence, not only the first
    rfIgnoreCase = 0x02, // compare without regard to case
};

// Applies the replacement of oldPatterns[i] by newPatterns[i] for each pair in order
// (a missing new pattern counts as empty; an empty old pattern changes nothing).
QString StringReplaceExt(const QString &s, const QStringList &oldPatterns, const QStringList &newPatterns,
                         int flags);

// Trim as the library understands it: every character up to the space (code <= 32) is
// removed at both ends.
QString TrimStr(const QString &s);

// count characters from index (1-based) of the trimmed s. An index below 1 counts as 1;
// a negative count or an index past the end gives an empty text.
QString TrimCopy(const QString &s, int index, int count);
void TrimCopy(const QString &s, int index, int count, QString &result);

// Appends CR LF when s is longer than two characters and does not end in CR LF.
void AddLineBreakWennNead(QString &s);

// s is empty or holds only characters up to the space.
bool StringIsEmpty(const QString &s);
bool StringIsEmpty(const QByteArray &s);
bool StringIsNotEmpty(const QString &s);
bool StringIsNotEmpty(const QByteArray &s);

// The character at index (1-based), or def outside the text.
QChar GetCharFromString(const QString &s, int index, QChar def);

// Removes every occurrence of part (nothing for an empty part).
void RemoveChars(QString &s, const QString &part);

// Replaces every occurrence of oldPart by newPart, searching again from the start after each
// replacement ("a    b" with "  " -> " " gives "a b"; "aab" with "ab" -> "b" gives "b"). A
// newPart that contains oldPart would make that search endless: then every occurrence is
// replaced once, left to right. Nothing happens when oldPart is empty or equals newPart. True
// when something was replaced.
bool ReplaceChars(QString &s, const QString &oldPart, const QString &newPart);

// TAB, LF, CR, space or ",".
bool IsNextBreakChar(QChar c);

// s starts with prefix; letters a to z compare without regard to case, every other
// character exactly. An empty prefix or one longer than s gives false. With wholeWord the
// character after the prefix must be a break character (IsNextBreakChar); the end of s
// counts as none.
bool Pos1u(const QString &prefix, const QString &s, bool wholeWord);
// The same with exact comparison.
bool Pos1s(const QString &prefix, const QString &s, bool wholeWord);

// Trimmed s with every NUL removed.
QString OptimizeStrX(const QString &s);
// OptimizeStrX, then every run of NUL, LF, CR and space becomes one space (none at the
// start) and trailing spaces are removed: the text reduced to one line.
QString OptimizeStr(const QString &s);

// NUL, BS, LF, CR or space.
bool IsEmptyChar(QChar c);
// Trimmed; leading and trailing empty characters removed; NUL removed; CR and LF each
// become a space; then double spaces are reduced to one.
void OptimizeStrV(QString &s);

// s matches mask, where "*" stands for any run of characters and "?" for one character
// (other characters compare exactly). position receives how many characters of s were
// matched when the comparison ended (s.size() on a match).
bool IsWildCardStr(const QString &s, const QString &mask, int &position);

// s with every control character replaced by its name in angle brackets ("<CR>", "<LF>",
// "<NUL>" ..., 127 "<DEL>", 255 "<FF>"); other characters are copied.
QString ConvertStrWS(const QString &s);

// Text from outside (a device's answer) made safe to print on a terminal: every control
// character shows as its code ("\x1b" for ESC, "\x7f" for DEL, "\u009b" for the C1 controls),
// so that no escape sequence reaches the terminal; tabs and line ends too, so that the text
// stays on its line. Every other character, any printable UTF-8, is copied as it is.
QString InertText(const QString &s);

// ---- Character filters: the characters of the input that belong to the set, in order ----

QString NumFilter09(const QString &s);          // "0".."9"
QString NumFilter(const QString &s);            // "-", "0".."9"; empty result gives "0"
QString NumFilterHF(const QString &s);          // "$,-.0-9A-FHa-fh"
QString NumFilterPM(const QString &s);          // "+-0-9", stops at the first CR
QString NumFilterPMF(const QString &s);         // "+,-.0-9Ee", stops at the first CR
QString FirstNumCharsFromStr(const QString &s); // leading run of ",", ".", "0".."9"

// ---- Numbers ----

int Max(int a, int b);
int Min(int a, int b);
qint64 Min(qint64 a, qint64 b);
// value lies between the two bounds (both included), whichever bound is the larger.
bool InRange(double bound1, double bound2, double value);

} // namespace kiv
