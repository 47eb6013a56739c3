#pragma once
// Checks of what goes to the sensor inside double quotes (the sensor knows no escaping), and the
// reading of its answer lines. Pure functions of the main thread; shared by the operations, the
// window's fields and the command line.

#include <QByteArray>
#include <QString>

namespace kiv {
class TTextParser;
}

namespace flashwright {

struct TDeviceAnswer;

constexpr int SerialNumberLength = 8;    // YYMM and a four-digit counter
constexpr int SerialCounterLength = 4;   // a shorter entry is the counter behind the current YYMM
constexpr int LastSerialCounter = 9999;  // the highest four-digit counter behind YYMM
constexpr int IdentificationLength = 16; // characters (code points), sent as UTF-8
// The prompt of the sensor's command line, which ends every answer there.
inline constexpr char ClientPrompt[] = "CLIENT>";

// Empty when text may go between double quotes on the command line of the sensor; otherwise why
// not: a control character (it would end or split the command), a double quote (it would end
// the argument), or a broken UTF-16 sequence.
QString DeviceTextProblem(const QString &text);

// The number of characters (code points) and the first count of them, never cutting a
// surrogate pair.
int CodePointCount(const QString &text);
QString CutToCodePoints(const QString &text, int count);

// The identification as the window sends it: trimmed, cut to IdentificationLength characters.
// Returns the problem of the result (empty when it may be sent).
QString PrepareIdentification(const QString &input, QString &normalised);
// The identification as the command line takes it: without the blanks at both ends; refused
// when empty, longer than IdentificationLength characters, not sendable (also a control
// character at either end), or holding U+FEFF. Returns the problem, empty when accepted.
QString CheckIdentificationArgument(const QString &input, QString &normalised);
// The serial number as the command line takes it: 1 to 8 decimal digits between blanks; up to
// four digits are the counter behind yymm, more are padded with zeros to eight. Anything else
// (letters, signs, blanks inside, control characters, exponents, more than eight digits) is
// refused.
QString CheckSerialArgument(const QString &input, const QString &yymm, QString &normalised);
// The serial field of the window as Write Serial and the update's serial step take it: empty
// when it may be sent (digits only, trimmed, at most eight); otherwise why not. Letters are
// never dropped silently: "12ab3456" must not become 00123456.
QString SerialFieldProblem(const QString &field);

// The first answer line after command was written (Parser.NextLine, consumed): a line that,
// trimmed, equals the command itself is the device's echo and is skipped.
QString TakeAnswerLine(kiv::TTextParser &parser, const QByteArray &command);

// text (trimmed) without a leading echo of command: a device that echoes may still be sending
// the echo of the previous command when the next one goes out, and sending clears what was
// received so far, so the first line may be the echo's end only.
QString WithoutLeadingEcho(const QString &text, const QByteArray &command);

// The answer to command in what was received after it was sent: the first line after the echo,
// trimmed, and whether the answer was whole (the line, its line end, then the prompt and nothing
// else).
TDeviceAnswer AnswerAfter(const QString &received, const QByteArray &command);
// Whether a serial number's read-back line is an answer the sensor gives: eight digits, or
// nothing (no number stored).
bool IsSerialAnswer(const QString &line);
// Whether an identification's read-back line is an answer the sensor gives: at most
// IdentificationLength characters that may stand between double quotes.
bool IsIdentificationAnswer(const QString &line);

} // namespace flashwright
