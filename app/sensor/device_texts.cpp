/*
 * Checks and normalises the texts that go to the sensor between double quotes, and reads its
 * answer lines. Lengths are counted in code points and surrogate pairs are never split, because
 * the identification limit is in characters. EchoOf, WithoutLeadingEcho and TakeAnswerLine remove
 * the sensor's copy of the sent command from a reply. AnswerAfter builds on these to decide
 * whether an answer arrived whole, ending in the prompt. The Is...Answer checks judge read-back
 * lines.
 */
#include "app/sensor/device_texts.h"
#include "app/sensor/operation_outcome.h"

#include "comm/text_parser.h"
#include "services/ansi_codepage.h"
#include "services/message_box.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QRegularExpression>

using namespace kiv;

namespace flashwright {

namespace {} // namespace

// Only the first problem is reported. Its position is 1-based in UTF-16 units, not in code points:
// in "a😀\"" the quote is at position 4.
QString DeviceTextProblem(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return Say("Text_BrokenCharacter", "It holds a broken character at position %s.",
                       {QString::number(i + 1)});
        // Other_Control covers CR, LF and tab. U+FEFF is a format character, not a control, so it
        // passes this check.
        if (c.category() == QChar::Other_Control)
            return Say("Text_ControlCharacter", "It holds the control character U+%s at position %s.",
                       {QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper(),
                        QString::number(i + 1)});
        if (c == QLatin1Char('"'))
            return Say("Text_DoubleQuote", "It holds a double quote at position %s.",
                       {QString::number(i + 1)});
    }
    return QString();
}

// For example, "a😀" has three UTF-16 units and gives 2.
int CodePointCount(const QString &text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return n;
}

// If count exceeds the text, the whole text returns. A count of zero or less gives an empty
// string.
QString CutToCodePoints(const QString &text, int count)
{
    qsizetype i = 0;
    for (int n = 0; n < count && i < text.size(); ++n)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

QString PrepareIdentification(const QString &input, QString &normalised)
{
    // Trimming before the cut keeps leading blanks from using up the 16 characters. A bad
    // character past the sixteenth is dropped, not checked.
    normalised = CutToCodePoints(TrimStr(input), IdentificationLength);
    return DeviceTextProblem(normalised);
}

namespace {

// The text without the blanks (U+0020) at both ends; control characters stay, to be refused.
QString WithoutBlanksAround(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' '))
        ++b;
    while (e > b && text[e - 1] == QLatin1Char(' '))
        --e;
    return text.mid(b, e - b);
}

constexpr char16_t ByteOrderMark = 0xFEFF;

} // namespace

QString CheckIdentificationArgument(const QString &input, QString &normalised)
{
    normalised = WithoutBlanksAround(input);
    // Nothing is taken away but blanks: a control character at either end is refused, not trimmed.
    if (const QString problem = DeviceTextProblem(normalised); !problem.isEmpty())
        return problem;
    // A separate check, because DeviceTextProblem lets U+FEFF through.
    if (const qsizetype bom = normalised.indexOf(QChar(ByteOrderMark)); bom >= 0)
        return Say("Text_ByteOrderMark", "It holds the invisible character U+FEFF at position %s.",
                   {QString::number(bom + 1)});
    // Tested after the blanks are removed, so an all-blank argument such as "   " is refused here.
    if (normalised.isEmpty())
        return Say("Id_Empty", "The identification is empty.");
    if (CodePointCount(normalised) > IdentificationLength)
        return Say("Id_TooLong", "The identification has %s characters; the sensor keeps at most %s.",
                   {QString::number(CodePointCount(normalised)), QString::number(IdentificationLength)});
    return DeviceTextProblem(normalised);
}

QString SerialFieldProblem(const QString &field)
{
    const QString digits = TrimStr(field);
    // No length limit is applied here, and an all-blank field passes because its trimmed text has
    // no characters.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return Say("Serial_NotDigits",
                       "The serial number \"%s\" holds other characters than digits; nothing was written.",
                       {field});
    return QString();
}

QString CheckSerialArgument(const QString &input, const QString &yymm, QString &normalised)
{
    const QString digits = WithoutBlanksAround(input);
    bool onlyDigits = !digits.isEmpty();
    for (QChar c : digits)
        onlyDigits = onlyDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!onlyDigits || digits.size() > SerialNumberLength) {
        normalised.clear();
        return Say("Serial_Invalid",
                   "The serial number \"%s\" is not 1 to %s decimal digits (up to %s digits are the "
                   "counter behind the current YYMM).",
                   {input, QString::number(SerialNumberLength), QString::number(SerialCounterLength)});
    }
    // With yymm "2405": "42" becomes "24050042", "123456" becomes "00123456", and "123456789" or
    // "12 34" was already refused above.
    if (digits.size() > SerialCounterLength)
        normalised = digits.rightJustified(SerialNumberLength, QLatin1Char('0'));
    else
        normalised = yymm + digits.rightJustified(SerialCounterLength, QLatin1Char('0'));
    return QString();
}

namespace {

QString EchoOf(const QByteArray &command)
{
    QByteArray sent = command;
    // Every trailing CR and LF is removed, so "getid\r\n" compares as "getid".
    while (sent.endsWith('\r') || sent.endsWith('\n'))
        sent.chop(1);
    return TrimStr(StrAnsiToUnicode(sent));
}

} // namespace

QString WithoutLeadingEcho(const QString &text, const QByteArray &command)
{
    const QString echo = EchoOf(command);
    const QString t = TrimStr(text);
    if (echo.isEmpty())
        return t;
    // Only a whole line is an echo: the echo itself, or its end when sending the next command
    // cleared the receive buffer while the echo was still arriving.
    qsizetype lineEnd = 0;
    while (lineEnd < t.size() && t[lineEnd] != QLatin1Char('\r') && t[lineEnd] != QLatin1Char('\n'))
        ++lineEnd;
    const QString firstLine = t.left(lineEnd);
    // For example, with command "getid" and received "tid\r\nSENSOR-1\r\nCLIENT>", the first line
    // "tid" is the end of the echo and is dropped.
    if (firstLine.isEmpty() || !echo.endsWith(firstLine))
        return t;
    return TrimStr(t.mid(lineEnd));
}

QString TakeAnswerLine(TTextParser &parser, const QByteArray &command)
{
    const QString echo = EchoOf(command);
    QString line = parser.NextLine(true);
    // Only an exact match after trimming is skipped, and at most one line.
    if (!echo.isEmpty() && TrimStr(line) == echo)
        line = parser.NextLine(true);
    return line;
}

TDeviceAnswer AnswerAfter(const QString &received, const QByteArray &command)
{
    TDeviceAnswer answer;
    const QString text = WithoutLeadingEcho(received, command);
    const QString prompt = QString::fromLatin1(ClientPrompt);
    if (text == prompt) { // an empty line, then the prompt
        answer.Whole = true;
        return answer;
    }
    qsizetype end = 0;
    while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
        ++end;
    answer.Line = TrimStr(text.left(end));
    qsizetype rest = end;
    while (rest < text.size() && (text[rest] == QLatin1Char('\r') || text[rest] == QLatin1Char('\n')))
        ++rest;
    // Whole needs at least one line end after the line, then exactly the prompt. So
    // "12345678\r\nCLIENT>" is whole, while "12345678" alone or "12345678\r\nCLIENT>x" is not.
    answer.Whole = rest > end && text.mid(rest) == prompt;
    return answer;
}

bool IsSerialAnswer(const QString &line)
{
    // Built once, on first use. With SerialNumberLength 8 it matches exactly eight digits.
    static const QRegularExpression number(QStringLiteral("^[0-9]{%1}$").arg(SerialNumberLength));
    // An empty line counts as valid, meaning a sensor with no number stored.
    return line.isEmpty() || number.match(line).hasMatch();
}

bool IsIdentificationAnswer(const QString &line)
{
    return CodePointCount(line) <= IdentificationLength && DeviceTextProblem(line).isEmpty();
}

} // namespace flashwright
