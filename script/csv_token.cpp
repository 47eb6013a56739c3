/*
 * Walks at most CsvTextCapacity characters once and counts fields. Before each field it skips
 * control characters, then ends the field at the delimiter, ';' or CR, and returns the field whose
 * count equals Index.
 */
#include "script/csv_token.h"

namespace kiv {

namespace {

constexpr char16_t CR = 13;

bool SkippedBeforeField(char16_t u) { return u <= 12 || (u >= 14 && u <= 20); }

} // namespace

QString CsvTokenFromText(const QString &Text, int Index, bool &Found, QChar Delimiter)
{
    Found = false;
    const QStringView text = QStringView(Text).left(CsvTextCapacity);
    const qsizetype end = text.size();
    int k = 0;
    qsizetype p = 0;
    for (;;) {
        while (p < end && SkippedBeforeField(text[p].unicode()))
            ++p;
        // If only skipped characters remain, the field does not exist. In "a;\n", field 1 is not
        // found and Found stays false.
        if (p >= end)
            return QString();
        const qsizetype start = p;
        while (p < end) {
            const QChar c = text[p];
            if (c == Delimiter || c == QLatin1Char(';') || c.unicode() == CR)
                break;
            ++p;
        }
        if (k == Index) {
            Found = true;
            return text.mid(start, p - start).toString();
        }
        ++k;
        if (p >= end)
            return QString();
        ++p;
    }
}

} // namespace kiv
