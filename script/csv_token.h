#pragma once
// One field of a text of delimiter-separated fields, counted from the start of the text
// (0-based), as the receive buffer's CSV read numbers them:
// - before each field the characters with codes 0 to 12 and 14 to 20 are skipped;
// - a field runs up to, not including, the next delimiter, ';' or CR, or the end of the text;
// - an empty field between two delimiters counts; a field that would start at the end of the
//   text does not exist (none after a trailing delimiter, none in an empty text);
// - a CR ends a field and the LF after it is skipped, so the fields of several lines are
//   numbered in one sequence.
// Only the first CsvTextCapacity characters of the text are looked at (the buffer size of a
// receive buffer).
//
// Pure function; any thread. Raises nothing.

#include <QChar>
#include <QString>

namespace kiv {

constexpr int CsvTextCapacity = 4194304;

// The field Index of Text; Found tells whether it exists (empty text when it does not).
QString CsvTokenFromText(const QString &Text, int Index, bool &Found, QChar Delimiter = QLatin1Char(';'));

} // namespace kiv
