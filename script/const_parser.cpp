/*
 * Keeps named constants as text lines in a TNameList and reads each value back as a number through
 * StoredNumber, which caches it in the list. The built-in list is built once per thread and number
 * format, and constructors with BuiltIns start from it. In expressions, a name lookup walks the
 * FConstParent chain from this calculator upward. Lists are saved as appended id-and-length
 * sections, and loading scans those sections for the wanted id.
 */
#include "script/const_parser.h"

#include "services/num_and_strings.h"
#include "services/number_format.h"
#include "services/string_utils.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QtEndian>
#include <cmath>

namespace kiv {

namespace {

constexpr quint16 ConstSectionId = 1;

// The built-in constants in the current number format, built once per decimal separator.
const TNameList &DefaultConsts()
{
    struct Cache {
        QChar Dec;
        QChar Thou;
        TNameList List;
    };
    // Each thread keeps its own copy. It is rebuilt when either separator differs from the current
    // format or the list is empty, because FloatToStr writes PI and E with the current separators.
    thread_local Cache cache;
    const TNumberFormat &f = NumberFormat();
    if (cache.Dec != f.DecimalSeparator || cache.Thou != f.ThousandSeparator || cache.List.Count() == 0) {
        cache.Dec = f.DecimalSeparator;
        cache.Thou = f.ThousandSeparator;
        cache.List.Clear();
        cache.List.SetValue(QStringLiteral("PI"), FloatToStr(3.14159265358979323846264338327950288L));
        cache.List.SetValue(QStringLiteral("E"), FloatToStr(std::exp(1.0L)));
        cache.List.SetValue(QStringLiteral("FALSE"), QStringLiteral("0"));
        cache.List.SetValue(QStringLiteral("NULL"), QStringLiteral("0"));
        cache.List.SetValue(QStringLiteral("OFF"), QStringLiteral("0"));
        cache.List.SetValue(QStringLiteral("ON"), QStringLiteral("1"));
        cache.List.SetValue(QStringLiteral("TRUE"), QStringLiteral("1"));
        // Reads every entry once, so its number is already cached before the list is handed out.
        for (int i = 0; i < cache.List.Count(); ++i)
            StoredNumber(cache.List, i);
    }
    return cache.List;
}

} // namespace

bool ReadStoredNumber(const QString &Text, long double &Value)
{
    bool failed = false;
    const long double v = StrToFloatDefEx(Text, 0, failed, false);
    // On failure Value is left as it was.
    if (failed)
        return false;
    Value = v;
    return true;
}

long double StoredNumber(const TNameList &List, int i)
{
    long double v = 0;
    // An entry is converted only once; an unreadable one is cached as 0 as well.
    if (List.CachedNumber(i, v))
        return v;
    if (!ReadStoredNumber(List.ValueFromIndex(i), v))
        v = 0;
    List.SetCachedNumber(i, v);
    return v;
}

TConstParser::TConstParser(TSimpleParser *Parent) : TConstParser(Parent, TListFill::BuiltIns) {}

// With Empty the parent is cast unchecked, so it must then be a TConstParser. With BuiltIns, a
// parent of another class gives a null FConstParent, and lookups stop at this calculator.
TConstParser::TConstParser(TSimpleParser *Parent, TListFill Fill)
        : TSimpleParser(Parent), FConstList(Fill == TListFill::BuiltIns ? DefaultConsts() : TNameList()),
          FConstParent(Fill == TListFill::Empty ? static_cast<TConstParser *>(Parent)
                                                : dynamic_cast<TConstParser *>(Parent))
{
    // Every change of the constant list calls the OnConst handler, if one is set, with this
    // calculator.
    FConstList.SetOnChange([this] {
        if (FonConst)
            FonConst(this);
    });
}

TConstParser::~TConstParser() = default;

void TConstParser::SysError(int Code)
{
    switch (Code) {
    // Code 40 names the current token and code 41 the remembered file name; any other code goes to
    // TSimpleParser.
    case 40:
        RaiseErro(QStringLiteral("Konstante: \"") + Token() + QStringLiteral("\" nicht vorhanden"), Code);
        break;
    case 41:
        RaiseErro(QStringLiteral("Datei: \"") + FFileName + QStringLiteral("\" nicht vorhanden"), Code);
        break;
    default:
        TSimpleParser::SysError(Code);
        break;
    }
}

void TConstParser::SetConst(const QString &Name, long double Value)
{
    const QString name = TrimStr(Name);
    if (name.isEmpty()) {
        SysError(42);
        return;
    }
    // Stored as FloatToStr text, so reading it back goes through StoredNumber.
    FConstList.SetValue(name, FloatToStr(Value));
}

void TConstParser::DelConst(const QString &Name)
{
    const QString name = TrimStr(Name);
    if (name.isEmpty()) {
        SysError(42);
        return;
    }
    FConstList.Remove(name);
}

void TConstParser::ClearConsts() { FConstList.Clear(); }

long double TConstParser::GetConst(const QString &Name)
{
    const QString name = TrimStr(Name);
    int i = FConstList.IndexOfName(name);
    // Example: " x " is trimmed to x, and when x is missing, $x is tried. A name that already
    // starts with '$' is not prefixed again.
    if (i < 0 && !name.startsWith(QLatin1Char('$')))
        i = FConstList.IndexOfName(QLatin1Char('$') + name);
    return i < 0 ? 0 : ConstValue(i);
}

long double TConstParser::ConstValue(int i) const { return StoredNumber(FConstList, i); }

bool TConstParser::GetConstItem(QStringView Token, long double &Value)
{
    // The own list comes first, then each ancestor's list. The first match wins, so a constant
    // here hides one of the same name in a parent.
    for (TConstParser *p = this; p; p = p->FConstParent) {
        const int i = p->FConstList.IndexOfName(Token);
        if (i >= 0) {
            Value = p->ConstValue(i);
            return true;
        }
    }
    return false;
}

bool TConstParser::GetWordToken()
{
    // $NAME: '$', a letter, then letters, digits and '.'.
    const qsizetype n = FSource.size();
    // A '$' not followed by a letter is left to TSimpleParser's word tokens.
    if (FSource[FPos] == QLatin1Char('$') && FPos + 1 < n && IsLetter(FSource[FPos + 1])) {
        const qsizetype end = NameEnd(FPos + 1);
        SetToken(FPos, end - FPos, tTConst);
        FPos = end;
        return true;
    }
    return TSimpleParser::GetWordToken();
}

long double TConstParser::Primitive()
{
    if (FTokTyp == tTConst) {
        long double v = 0;
        if (!GetConstItem(TokenView(), v))
            SysError(40);
        GetToken();
        return v;
    }
    return TSimpleParser::Primitive();
}

void TConstParser::WriteSection(QIODevice &Stream, quint16 Id, const TNameList &List)
{
    const QString text = TrimStr(List.Text());
    QByteArray block;
    // Six header bytes plus two per UTF-16 unit: a 3-character text gives 12 bytes.
    block.resize(6 + text.size() * 2);
    char *p = block.data();
    qToLittleEndian<quint16>(Id, p);
    qToLittleEndian<qint32>(qint32(text.size()), p + 2);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), p + 6 + 2 * i);
    // Writes at the end, so sections of several lists follow each other in the order they are
    // written.
    Stream.seek(Stream.size());
    Stream.write(block);
}

void TConstParser::ReadSection(QIODevice &Stream, quint16 Id, TNameList &List)
{
    const qint64 size = Stream.size();
    qint64 pos = 0;
    // Reads headers from the start and skips each other section by 2 bytes per character until the
    // wanted id appears.
    while (pos + 6 <= size) {
        if (!Stream.seek(pos))
            break;
        const QByteArray head = Stream.read(6);
        if (head.size() != 6)
            break;
        const quint16 id = qFromLittleEndian<quint16>(head.constData());
        const qint32 len = qFromLittleEndian<qint32>(head.constData() + 2);
        pos += 6;
        if (id == Id) {
            // An empty or truncated wanted section clears the list instead of loading part of it.
            if (len <= 0 || pos + qint64(len) * 2 > size) {
                List.Clear();
                return;
            }
            const QByteArray data = Stream.read(qint64(len) * 2);
            if (data.size() != qint64(len) * 2)
                break;
            QString text(len, Qt::Uninitialized);
            for (qint32 i = 0; i < len; ++i)
                text[i] = QChar(qFromLittleEndian<quint16>(data.constData() + 2 * i));
            List.SetText(text);
            return;
        }
        // A length of zero or less skips only the 6-byte header.
        if (len > 0)
            pos += qint64(len) * 2;
    }
    List.Clear();
}

void TConstParser::SaveToStream(QIODevice &Stream)
{
    // Only buffers and files are emptied first; on any other device the section is written after
    // the existing content.
    if (auto *buffer = qobject_cast<QBuffer *>(&Stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto *file = qobject_cast<QFileDevice *>(&Stream)) {
        file->resize(0);
        file->seek(0);
    }
    WriteSection(Stream, ConstSectionId, FConstList);
}

void TConstParser::LoadFromStream(QIODevice &Stream) { ReadSection(Stream, ConstSectionId, FConstList); }

void TConstParser::SaveToFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    SaveToStream(file);
}

void TConstParser::LoadFrimFile(const QString &FileName)
{
    FFileName = FileName;
    QFile file(FileName);
    // A missing file gives code 41 with FFileName already set for the message, while an existing
    // file that cannot be opened throws instead.
    if (!file.exists()) {
        SysError(41);
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    LoadFromStream(file);
}

} // namespace kiv
