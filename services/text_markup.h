#pragma once
// Text markup: user-visible texts are stored on one line with short codes for line breaks,
// tabs and paragraph formatting ("^N|", "^T|", "^C|" ...) and with standard text variables
// ("[$#$BR$#$]" ...). Decoding turns them into formatted text (control characters) for
// display; CompileStr encodes formatted text back for storage.
//
// Stored code   formatted text        meaning
//   ^N|         CR LF                 line break
//   ^A|         LF                    line feed
//   ^M|         CR                    carriage return
//   ^T|         TAB                   tab
//   ^C|         character 3           centred paragraph
//   ^L|         character 12          left-aligned paragraph
//   ^R|         character 18          right-aligned paragraph
//   ^O|         character 15          bullet item
//   ^X| ^Y| ^Z| CR LF, LF, CR         script forms of the line breaks

#include <QChar>
#include <QString>
#include <QStringList>

namespace kiv {

// Formatting characters of formatted text.
constexpr char16_t fmtCentered = 3;
constexpr char16_t fmtLeft = 12;
constexpr char16_t fmtBullet = 15;
constexpr char16_t fmtRight = 18;

// The list of standard variables applied by ReplaceStdVariables after the fixed codes.
QStringList &StdTextVariables();

// Formatted text to the stored form. Characters are taken up to the end or the first NUL.
// With withVariables the paragraph characters 3, 12, 15, 18 become "[$#$C$#$]", "[$#$L$#$]",
// "[$#$O$#$]", "[$#$R$#$]" instead of "^C|", "^L|", "^O|", "^R|".
QString CompileStr(const QString &s, bool withVariables);

// Replaces the line-break and tab codes, the standard variables and the standard-variable
// list in s.
void ReplaceStdVariables(QString &s);

// Stored text to formatted text (a text shorter than three characters is returned as it is).
QString DecompileStr_ToFmtText(const QString &s);
// Stored text to plain text: like DecompileStr_ToFmtText, but the paragraph codes
// "^C|", "^L|", "^O|", "^R|" are dropped.
QString DecompileStr_ToPlainText(const QString &s);

// The script form: CR LF gives "^X|", a lone CR "^Z|", LF "^Y|"; a NUL ends the text.
QString CompileStr_ForSCR(const QString &s, bool flag = true);
// Reverses CompileStr_ForSCR for texts of three or more characters.
QString DecompileStr_ForSCR(const QString &s, bool flag = true);

// Replaces the names "%NUL%", "%SOH%" ... "%SP%", "%DEL%" by the characters they name.
// Stops as soon as s holds no "%" any more; true when it stopped early that way.
// An empty text gives false.
bool RestoreSpezialChars(QString &s);

// One of the formatting characters 2, 3, 9, 12, 14, 15, 16, 18.
bool IsFormattingChar(QChar c);

} // namespace kiv
