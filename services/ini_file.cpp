/*
 * Holds an ini file in memory as a list of sections, each a THashedStringList of "name=value"
 * lines, and reads and writes it together with its comments. Reading decodes the bytes (by
 * byte-order mark, else the set encoding, else the ANSI code page), splits them into lines and
 * parses them in AppendStringsInt. Writing rebuilds the lines in BuildLines, encodes them with a
 * byte-order mark and saves through QSaveFile. Changes set FModified, and UpdateFile writes only
 * when it is set. Most entry points report errors and return instead of throwing. Instances come
 * from a replaceable factory guarded by a mutex.
 */
#include "services/ini_file.h"

#include "services/ansi_codepage.h"
#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_markup.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <limits>
#include <mutex>

namespace kiv {

TIniFileOptimization DefaultIniOption = oi_Local_Filename_IniDirectory;

// Key lines that stand before any section header are filed under this name, and BuildLines writes
// it back as an ordinary "[...]" header.
QString DefaultSectionName() { return QStringLiteral("$$$_DefaultSection_§§§"); }

namespace {

// Every written line ends in CR LF, on every platform.
const QString IniLineEnd = QStringLiteral("\r\n");

// Reports never let a failure of their own escape from here: this class raises nothing.
// Splits at CR LF, CR or LF.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Example: "a\r\nb\n\nc" gives "a", "b", "", "c". CR LF counts as one break, and a break at
    // the very end adds no empty line.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Line breaks inside a value would split it into further lines of the file: store them as
// the markup codes of a stored text.
QString OneLineValue(const QString &value)
{
    // A value without breaks is returned as it is.
    if (!value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    QString r;
    r.reserve(value.size() + 8);
    // Example: "x\r\ny\nz" becomes "x^N|y^A|z", and a lone CR becomes "^M|".
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n') {
            r += QStringLiteral("^N|");
            ++i;
        } else if (c == u'\r') {
            r += QStringLiteral("^M|");
        } else if (c == u'\n') {
            r += QStringLiteral("^A|");
        } else {
            r += c;
        }
    }
    return r;
}

// Writes one comment list: re-split at embedded line breaks, an empty line first when it has
// two or more lines, lines that already are comments unchanged, others with the prefix.
void WriteComments(QStringList &out, const QStringList &comments, const QString &prefix)
{
    if (comments.isEmpty())
        return;
    // Joining and re-splitting turns one comment that holds line breaks into several lines.
    const QStringList parts = SplitLines(comments.join(IniLineEnd));
    if (parts.size() >= 2)
        out.append(QString());
    for (const QString &p : parts) {
        const QString t = TrimStr(p);
        // Comments read from a file keep their own ";" or "#", so they are written back as they
        // were instead of gaining a second prefix.
        if (t.isEmpty() || t.at(0) == u';' || t.at(0) == u'#')
            out.append(t);
        else
            out.append(prefix + t);
    }
}

bool IsHex(const QString &s)
{
    // Sixteen hex digits are the most that fit in 64 bits.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    return re.match(s).hasMatch();
}

bool ParseInt64(const QString &value, qint64 &result)
{
    const QString s = TrimStr(value);
    if (s.isEmpty())
        return false;
    QString hex;
    // Accepted forms: "0x1F", "1Fh" and "$1F" (each 31), and signed decimal such as "-12". The
    // prefix tests come before the suffix test.
    if (s.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        hex = s.mid(2);
    else if (s.endsWith(u'h', Qt::CaseInsensitive))
        hex = s.chopped(1);
    else if (s.startsWith(u'$'))
        hex = s.mid(1);
    else {
        static const QRegularExpression dec(QStringLiteral("^[+-]?[0-9]+$"));
        if (!dec.match(s).hasMatch())
            return false;
        bool ok = false;
        result = s.toLongLong(&ok, 10);
        return ok;
    }
    if (!IsHex(hex))
        return false;
    bool ok = false;
    // The digits are parsed unsigned and then cast, so "FFFFFFFFFFFFFFFF" yields -1.
    result = qint64(hex.toULongLong(&ok, 16));
    return ok;
}

// Decodes the bytes of a file. A byte-order mark decides the encoding when there is one;
// otherwise the given encoding. Throws when the bytes are not valid in it.
QString DecodeText(const QByteArray &data, QStringConverter::Encoding encoding)
{
    QByteArrayView body(data);
    auto starts = [&](std::initializer_list<unsigned char> bom) {
        if (size_t(data.size()) < bom.size())
            return false;
        size_t i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(data.at(qsizetype(i++))) != b)
                return false;
        return true;
    };
    // The UTF-32LE mark FF FE 00 00 is tested before UTF-16LE because it begins with the same two
    // bytes.
    if (starts({0xEF, 0xBB, 0xBF})) {
        encoding = QStringConverter::Utf8;
        body = body.sliced(3);
    } else if (starts({0xFF, 0xFE, 0x00, 0x00})) {
        encoding = QStringConverter::Utf32LE;
        body = body.sliced(4);
    } else if (starts({0x00, 0x00, 0xFE, 0xFF})) {
        encoding = QStringConverter::Utf32BE;
        body = body.sliced(4);
    } else if (starts({0xFF, 0xFE})) {
        encoding = QStringConverter::Utf16LE;
        body = body.sliced(2);
    } else if (starts({0xFE, 0xFF})) {
        encoding = QStringConverter::Utf16BE;
        body = body.sliced(2);
    }
    // Any invalid sequence sets hasError. The throw below lets ReadFromStream fall back to the
    // ANSI code page.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw Exception(QStringLiteral("The text is not valid in the encoding %1")
                            .arg(QString::fromLatin1(QStringConverter::nameForEncoding(encoding))));
    return text;
}

// The folder of a file made ready; a name without a folder part lies in the current folder.
bool FolderNotReady(const QString &fileName)
{
    if (StringIsEmpty(fileName))
        return true;
    // A relative name resolves against the current folder through absoluteFilePath. An empty name
    // returns true without any call.
    return CreateDirectoryFor(QFileInfo(fileName).absoluteFilePath());
}

std::mutex FactoryMutex;
TCreateIniFileProc &FactoryRef()
{
    // Starts as CreateLocalIniFile; SetCreateIniFileProc replaces it only while holding
    // FactoryMutex.
    static TCreateIniFileProc factory = CreateLocalIniFile;
    return factory;
}

} // namespace

// ---------------------------------------------------------------- THashedStringList

QString THashedStringList::HashKey(const TEntry &e) const
{
    // Lines: the name as the list compares it and the value exactly.
    return e.IsLine ? Folded(e.Name) + QChar(0) + e.Value : Folded(e.Name);
}

// Positions in this class always refer to the order after EnsureSorted, so index-based access
// sorts first.
const THashedStringList::TEntry &THashedStringList::Item(int i) const
{
    EnsureSorted();
    return *FItems[size_t(i)];
}

void THashedStringList::EnsureSorted() const
{
    if (FSorted)
        return;
    // Sorted by the folded Key, then by the exact Text. Entries that differ only in case therefore
    // keep a fixed order. FSorted lets later lookups skip the sort.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto &a, const auto &b) {
        const int c = QString::compare(a->Key, b->Key, Qt::CaseSensitive);
        return c != 0 ? c < 0 : QString::compare(a->Text, b->Text, Qt::CaseSensitive) < 0;
    });
    FSorted = true;
}

size_t THashedStringList::LowerBound(const QString &text) const
{
    EnsureSorted();
    const QString key = Folded(text);
    // Finds the first entry whose Key is not below the folded text; after sorting, entries with
    // equal Keys sit together.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, [](const auto &e, const QString &k) {
        return QString::compare(e->Key, k, Qt::CaseSensitive) < 0;
    });
    return size_t(it - FItems.begin());
}

int THashedStringList::PositionOf(const TEntry *entry) const
{
    // FIndex maps a key to an entry pointer, not a position. The position is found by walking the
    // run of equal Keys that starts at the entry's lower bound.
    for (size_t i = LowerBound(entry->Text); i < FItems.size(); ++i) {
        if (FItems[i].get() == entry)
            return int(i);
        if (FItems[i]->Key != entry->Key)
            break;
    }
    return -1;
}

int THashedStringList::IndexOfName(const QString &name) const
{
    size_t i = LowerBound(name);
    // An entry added by AddSection has its folded name as Key, so a section of that name would sit
    // exactly at the lower bound.
    if (i < FItems.size() && !FItems[i]->IsLine && QString::compare(FItems[i]->Name, name, Cs()) == 0)
        return int(i);
    // Key lines of that name all begin with name + "="; other names may begin so too (a name
    // holding "="), so look through that run.
    const QString prefix = name + u'=';
    const QString folded = Folded(prefix);
    // Example: for name "A", the lines "A=1" and "A=B=2" (name "A=B") both fall in the run that
    // begins at "A=". The exact name comparison picks the first line whose Name really is "A".
    for (i = LowerBound(prefix); i < FItems.size() && FItems[i]->Key.startsWith(folded); ++i)
        if (FItems[i]->IsLine && QString::compare(FItems[i]->Name, name, Cs()) == 0)
            return int(i);
    return -1;
}

int THashedStringList::IndexOfLine(const QString &name, const QString &value) const
{
    TEntry probe;
    probe.Name = name;
    probe.Value = value;
    probe.IsLine = true;
    // Lines are hashed by folded name, a NUL and the exact value, so the same name with another
    // value is not found here.
    const TEntry *found = FIndex.value(HashKey(probe), nullptr);
    return found ? PositionOf(found) : -1;
}

QStringList *THashedStringList::FindLineComments(const QString &name, const QString &value)
{
    TEntry probe;
    probe.Name = name;
    probe.Value = value;
    probe.IsLine = true;
    TEntry *found = FIndex.value(HashKey(probe), nullptr);
    // The pointer goes into the entry itself and stays usable until that entry is deleted or the
    // list cleared.
    return found ? &found->Comments : nullptr;
}

bool THashedStringList::Add(std::unique_ptr<TEntry> entry)
{
    const QString key = HashKey(*entry);
    // An entry whose hash key already exists is refused and destroyed here. For lines, this means
    // an identical name and value pair is kept only once.
    if (FIndex.contains(key))
        return false;
    FIndex.insert(key, entry.get());
    entry->Key = Folded(entry->Text);
    // Appends that arrive in order keep FSorted true and cost no sort; a single out-of-order
    // append marks the list for sorting.
    if (FSorted && !FItems.empty()) {
        const TEntry &last = *FItems.back();
        const int c = QString::compare(entry->Key, last.Key, Qt::CaseSensitive);
        if (c < 0 || (c == 0 && QString::compare(entry->Text, last.Text, Qt::CaseSensitive) < 0))
            FSorted = false;
    }
    FItems.push_back(std::move(entry));
    return true;
}

bool THashedStringList::AddSection(const QString &name, std::unique_ptr<THashedStringList> object)
{
    auto e = std::make_unique<TEntry>();
    e->Text = name;
    e->Name = name;
    e->Object = std::move(object);
    return Add(std::move(e));
}

bool THashedStringList::AddLine(const QString &name, const QString &value, const QStringList &comments)
{
    auto e = std::make_unique<TEntry>();
    e->Text = name + u'=' + value;
    e->Name = name;
    e->Value = value;
    e->IsLine = true;
    e->Comments = comments;
    return Add(std::move(e));
}

void THashedStringList::Delete(int i)
{
    if (i < 0 || i >= Count())
        return;
    EnsureSorted();
    const TEntry *e = FItems[size_t(i)].get();
    const QString key = HashKey(*e);
    // The index entry is removed only if it points at this very entry, because a hidden duplicate
    // may share the key.
    if (FIndex.value(key) == e)
        FIndex.remove(key);
    FItems.erase(FItems.begin() + i);
    // An equal entry kept aside (possible after a change of case rule) takes the key over.
    if (FHidden && !FIndex.contains(key))
        for (const auto &other : FItems)
            if (HashKey(*other) == key) {
                FIndex.insert(key, other.get());
                break;
            }
}

void THashedStringList::Clear()
{
    Comments.clear();
    FItems.clear();
    FIndex.clear();
    // An empty list counts as sorted.
    FSorted = true;
    FHidden = false;
}

void THashedStringList::Rehash()
{
    FIndex.clear();
    EnsureSorted();
    // After sorting, the first entry of each key holds the index. Later entries with that key stay
    // reachable only by position and set FHidden.
    for (const auto &e : FItems) {
        const QString key = HashKey(*e);
        if (FIndex.contains(key))
            FHidden = true;
        else
            FIndex.insert(key, e.get());
    }
}

void THashedStringList::SetCaseSensitive(bool value)
{
    if (value == FCaseSensitive)
        return;
    FCaseSensitive = value;
    for (auto &e : FItems)
        e->Key = Folded(e->Text);
    FSorted = false;
    Rehash();
}

// ---------------------------------------------------------------- TKIV_CustomIniFile

TKIV_CustomIniFile::TKIV_CustomIniFile(const QString &fileName, TIniFileMode mode,
                                       TIniFileOptimization option)
        : FOpt(option), FIniFileMode(mode), FSections(std::make_unique<THashedStringList>())
{
    // Read errors are reported here, and the object is still constructed.
    try {
        if (StringIsEmpty(fileName))
            FFileName.clear();
        else if (option == oi_Local_Filename_IniDirectory)
            FFileName = QFileInfo(fileName).absoluteFilePath();
        else
            FFileName = fileName;
        // iForWrite and iMemory start empty without reading the file.
        if (mode == iForReadWrite || mode == iForRead)
            ReadFromFile(FFileName);
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("Ini.Create: ") + fileName);
    }
}

TKIV_CustomIniFile::~TKIV_CustomIniFile()
{
    // The destructor never throws. With FAutoSave, a pending change is saved and any failure is
    // ignored.
    try {
        if (FAutoSave)
            UpdateFile();
    } catch (...) {
    }
}

bool TKIV_CustomIniFile::KeepsComments() const
{
    // Outside the writable modes, comment lines are skipped while parsing and BuildLines emits
    // none.
    return (FIniFileMode == iForReadWrite || FIniFileMode == iForWrite) && !FIgnoreComments;
}

bool TKIV_CustomIniFile::WritesHeader() const
{
    return FWriteAppInfo && (FIniFileMode == iForReadWrite || FIniFileMode == iForWrite);
}

bool TKIV_CustomIniFile::CaseSensitive() const { return FSections->CaseSensitive(); }

void TKIV_CustomIniFile::SetCaseSensitive(bool value)
{
    // Each section's key list is switched first and then the list of sections, so section names
    // and key names follow one rule.
    for (int i = 0; i < FSections->Count(); ++i)
        if (auto *s = FSections->Objects(i))
            s->SetCaseSensitive(value);
    FSections->SetCaseSensitive(value);
}

THashedStringList *TKIV_CustomIniFile::FindSection(const QString &section) const
{
    const int i = FSections->IndexOfName(section);
    return i < 0 ? nullptr : FSections->Objects(i);
}

THashedStringList *TKIV_CustomIniFile::AddSection(const QString &name)
{
    try {
        if (auto *existing = FindSection(name))
            return existing;
        // A new section takes the case rule of the section list.
        auto list = std::make_unique<THashedStringList>(FSections->CaseSensitive());
        THashedStringList *p = list.get();
        FSections->AddSection(name, std::move(list));
        return p;
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("IniFile.AddSection"));
        // Unlike most members, this one rethrows after reporting, so its caller's own catch sees
        // the error too.
        throw;
    }
}

QString TKIV_CustomIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    const THashedStringList *s = FindSection(section);
    if (!s)
        return def;
    const int i = s->IndexOfName(ident);
    // When several lines share the name, the one that comes first in sorted order is returned.
    return i < 0 ? def : s->ValueFromIndex(i);
}

void TKIV_CustomIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    try {
        const QString v = OneLineValue(value);
        // Reading trims a line's ends: such a value would not come back as written.
        auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
        if (!v.isEmpty() && (control(v.front()) || control(v.back())))
            throw Exception(
                QStringLiteral("The value of \"%1\" in [%2] begins or ends with a control character "
                               "(U+%3) and is not stored: it would be read back without it.")
                    .arg(ident, section)
                    .arg(QStringLiteral("%1")
                             .arg((control(v.front()) ? v.front() : v.back()).unicode(), 4, 16,
                                  QLatin1Char('0'))
                             .toUpper()));
        THashedStringList *s = AddSection(section);
        int i = s->IndexOfName(ident);
        // When the value and the exact spelling of the name already match, nothing changes and
        // FModified keeps its state. A name that differs only in case is rewritten.
        if (i >= 0 && s->ValueFromIndex(i) == v && s->Names(i) == ident)
            return;
        // Replace the key: every line of that name goes (a file edited by hand may hold
        // several), their comments stay with the new line.
        QStringList comments;
        while (i >= 0) {
            comments += s->LineComments(i);
            s->Delete(i);
            i = s->IndexOfName(ident);
        }
        s->AddLine(ident, v, comments);
        FModified = true;
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("TKIV_CustomIniFile.WriteString"));
    }
}

qint64 TKIV_CustomIniFile::ReadInt64(const QString &section, const QString &ident, qint64 def) const
{
    qint64 v = 0;
    // A missing, empty or unparsable text gives def.
    return ParseInt64(ReadString(section, ident, QString()), v) ? v : def;
}

void TKIV_CustomIniFile::WriteInt64(const QString &section, const QString &ident, qint64 value)
{
    WriteString(section, ident, QString::number(value));
}

int TKIV_CustomIniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    qint64 v = 0;
    if (!ParseInt64(ReadString(section, ident, QString()), v))
        return def;
    // Hexadecimal texts of eight digits are 32-bit patterns ($FFFFFFFF is -1).
    if (v > 0xFFFFFFFFLL || v < std::numeric_limits<int>::min())
        return def;
    return int(std::uint32_t(v));
}

void TKIV_CustomIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TKIV_CustomIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    // Upper-casing makes "true" and "On" true. Otherwise any integer form counts, nonzero being
    // true: "0x10" is true and "yes" gives def.
    const QString s = TrimStr(ReadString(section, ident, QString())).toUpper();
    if (s == u"TRUE" || s == u"ON")
        return true;
    if (s == u"FALSE" || s == u"OFF")
        return false;
    qint64 v = 0;
    return ParseInt64(s, v) ? v != 0 : def;
}

void TKIV_CustomIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TKIV_CustomIniFile::ReadFloat(const QString &section, const QString &ident, double def) const
{
    QString s = TrimStr(ReadString(section, ident, QString()));
    if (s.isEmpty())
        return def;
    // A comma counts as the decimal point, so "1,5" reads as 1.5. "1,000.5" turns into "1.000.5"
    // and gives def.
    s.replace(u',', u'.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : def;
}

void TKIV_CustomIniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    // Writes the shortest text that reads back as the same double.
    WriteString(section, ident, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QDate TKIV_CustomIniFile::ReadDate(const QString &section, const QString &ident, const QDate &def) const
{
    const QString s = TrimStr(ReadString(section, ident, QString()));
    // The dotted day.month.year form, which WriteDate always produces, is tried first; ISO is the
    // fallback.
    QDate d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(s, Qt::ISODate);
    return d.isValid() ? d : def;
}

void TKIV_CustomIniFile::WriteDate(const QString &section, const QString &ident, const QDate &value)
{
    WriteString(section, ident, value.toString(QStringLiteral("dd.MM.yyyy")));
}

QTime TKIV_CustomIniFile::ReadTime(const QString &section, const QString &ident, const QTime &def) const
{
    const QString s = TrimStr(ReadString(section, ident, QString()));
    QTime t = QTime::fromString(s, QStringLiteral("hh:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(s, Qt::ISODate);
    return t.isValid() ? t : def;
}

void TKIV_CustomIniFile::WriteTime(const QString &section, const QString &ident, const QTime &value)
{
    WriteString(section, ident, value.toString(QStringLiteral("hh:mm:ss")));
}

QDateTime TKIV_CustomIniFile::ReadDateTime(const QString &section, const QString &ident,
                                           const QDateTime &def) const
{
    const QString s = TrimStr(ReadString(section, ident, QString()));
    QDateTime d = QDateTime::fromString(s, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (!d.isValid())
        d = QDateTime::fromString(s, Qt::ISODate);
    return d.isValid() ? d : def;
}

void TKIV_CustomIniFile::WriteDateTime(const QString &section, const QString &ident, const QDateTime &value)
{
    WriteString(section, ident, value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
}

QString TKIV_CustomIniFile::ReadStringChSp(const QString &section, const QString &ident,
                                           const QString &def) const
{
    QString s = ReadString(section, ident, def);
    // WriteStringChSp stores each space as æ. Reading turns every æ into a space, including one
    // that was stored as æ.
    s.replace(u'æ', u' ');
    return s;
}

void TKIV_CustomIniFile::WriteStringChSp(const QString &section, const QString &ident, const QString &value)
{
    QString s = value;
    s.replace(u' ', u'æ');
    WriteString(section, ident, s);
}

bool TKIV_CustomIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TKIV_CustomIniFile::ValueExists(const QString &section, const QString &ident) const
{
    const THashedStringList *s = FindSection(section);
    return s && s->IndexOfName(ident) >= 0;
}

void TKIV_CustomIniFile::ReadSection(const QString &section, QStringList &list) const
{
    list.clear();
    if (const THashedStringList *s = FindSection(section))
        for (int i = 0; i < s->Count(); ++i)
            list.append(s->Names(i));
}

void TKIV_CustomIniFile::ReadSections(QStringList &list) const
{
    list.clear();
    for (int i = 0; i < FSections->Count(); ++i)
        list.append(FSections->Names(i));
}

void TKIV_CustomIniFile::ReadSectionValues(const QString &section, QStringList &list) const
{
    list.clear();
    if (const THashedStringList *s = FindSection(section))
        for (int i = 0; i < s->Count(); ++i)
            list.append(s->Strings(i));
}

void TKIV_CustomIniFile::EraseSection(const QString &section)
{
    const int i = FSections->IndexOfName(section);
    if (i < 0)
        return;
    // The section, with all its key lines, no longer appears in the written file.
    FSections->Delete(i);
    FModified = true;
}

void TKIV_CustomIniFile::DeleteKey(const QString &section, const QString &ident)
{
    THashedStringList *s = FindSection(section);
    if (!s)
        return;
    // The name is looked up again after each delete because positions shift; every line of that
    // name goes.
    for (int i = s->IndexOfName(ident); i >= 0; i = s->IndexOfName(ident)) {
        s->Delete(i);
        FModified = true;
    }
}

void TKIV_CustomIniFile::Clear()
{
    // Clearing a file that is already empty does not mark it modified.
    const bool hadContent = FSections->Count() > 0;
    FSections->Clear();
    if (hadContent)
        FModified = true;
}

void TKIV_CustomIniFile::AddComment(const QString &text, bool clearOld)
{
    if (clearOld)
        FSections->Comments.clear();
    FSections->Comments.append(DecompileStr_ToPlainText(text));
}

void TKIV_CustomIniFile::AddComment(const QString &section, const QString &text, bool clearOld)
{
    THashedStringList *s = AddSection(section);
    if (clearOld)
        s->Comments.clear();
    s->Comments.append(DecompileStr_ToPlainText(text));
}

void TKIV_CustomIniFile::AddComment(const QString &section, const QString &ident, const QString &text,
                                    bool clearOld)
{
    THashedStringList *s = AddSection(section);
    int i = s->IndexOfName(ident);
    // A missing key is created with the value "null" so that the comment has a line to belong to.
    if (i < 0) {
        s->AddLine(ident, QStringLiteral("null"));
        i = s->IndexOfName(ident);
    }
    if (clearOld)
        s->LineComments(i).clear();
    s->LineComments(i).append(DecompileStr_ToPlainText(text));
}

void TKIV_CustomIniFile::ClearComment() { FSections->Comments.clear(); }

void TKIV_CustomIniFile::ClearComment(const QString &section)
{
    if (THashedStringList *s = FindSection(section))
        s->Comments.clear();
}

void TKIV_CustomIniFile::Clearomment(const QString &section, const QString &ident)
{
    if (THashedStringList *s = FindSection(section)) {
        const int i = s->IndexOfName(ident);
        if (i >= 0)
            s->LineComments(i).clear();
    }
}

QStringList TKIV_CustomIniFile::FileComments() const { return FSections->Comments; }

QStringList TKIV_CustomIniFile::SectionComments(const QString &section) const
{
    const THashedStringList *s = FindSection(section);
    return s ? s->Comments : QStringList();
}

QStringList TKIV_CustomIniFile::KeyComments(const QString &section, const QString &ident) const
{
    const THashedStringList *s = FindSection(section);
    if (!s)
        return {};
    const int i = s->IndexOfName(ident);
    return i < 0 ? QStringList() : s->LineComments(i);
}

void TKIV_CustomIniFile::ReadFromFile(const QString &fileName)
{
    try {
        Clear();
        // A missing file is not an error; the object stays empty.
        if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
            QFile f(fileName);
            if (!f.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Can't read \"%1\": %2").arg(fileName, f.errorString()));
            ReadFromStream(f);
        }
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("Ini.ReadFromFile"));
    }
    // Reset after the catch so that a failed read also leaves the file unmodified, although Clear
    // above may have set the flag.
    FModified = false;
}

void TKIV_CustomIniFile::ReadFromStream(QIODevice &stream) { ReadFromStream(stream, FEncoding); }

void TKIV_CustomIniFile::ReadFromStream(QIODevice &stream, QStringConverter::Encoding encoding)
{
    // The whole stream is read into memory at once.
    const QByteArray data = stream.readAll();
    QString text;
    try {
        // When the bytes are not valid in the encoding, the ANSI code page is tried. If that fails
        // too, the file is left empty.
        text = DecodeText(data, encoding);
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("Ini.ReadFromStream.Enc1"));
        try {
            text = StrAnsiToUnicode(data);
        } catch (const std::exception &e2) {
            ReportCommonNoThrow(e2, QStringLiteral("Ini.ReadFromStream.EncAnsi2"));
            Clear();
            FModified = false;
            return;
        }
    }
    SetStrings(SplitLines(text));
    // Parsing sets FModified for every key line. Reading is not a change, so the flag is reset
    // here.
    FModified = false;
}

void TKIV_CustomIniFile::SetStrings(const QStringList &list)
{
    Clear();
    AppendStrings(list);
}

void TKIV_CustomIniFile::AppendStrings(const QStringList &list)
{
    try {
        AppendStringsInt(list);
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("IniFile.AppendStrings"));
    }
}

void TKIV_CustomIniFile::AppendStringsInt(const QStringList &lines)
{
    const bool keep = KeepsComments();
    THashedStringList *current = nullptr;
    QStringList pending; // local comments waiting for their line
    for (const QString &raw : lines) {
        const QString line = TrimStr(raw);
        if (line.isEmpty())
            continue;
        const QChar first = line.at(0);
        if (first == u';' || first == u'#') {
            if (!keep)
                continue;
            const QChar second = line.size() > 1 ? line.at(1) : QChar();
            // The second character decides the kind of comment. "!" makes a file comment and "~"
            // marks a header line, which is dropped. Anything else waits for the next section or
            // key line: ";! note" goes to the file, "; note" to the next line.
            if (second == u'!')
                FSections->Comments.append(line);
            else if (second != u'~')
                pending.append(line);
            continue;
        }
        if (first == u'[') {
            const qsizetype close = line.indexOf(u']', 1);
            // The name is the text between "[" and the first "]". With no "]" it is the rest of
            // the line, so "[Main" names the section "Main".
            const QString name = close < 0 ? line.mid(1) : line.mid(1, close - 1);
            // AddSection returns an existing section of that name, so the keys under a repeated
            // header join the earlier section.
            current = AddSection(name);
            current->Comments += pending; // a repeated header joins its comments to the earlier ones
            pending.clear();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Both sides are trimmed, so "a = 1" gives name "a" and value "1". A line without "="
        // becomes a key with the whole line as its name and an empty value.
        const QString name = eq < 0 ? line : TrimStr(line.left(eq));
        const QString value = eq < 0 ? QString() : TrimStr(line.mid(eq + 1));
        if (!current)
            current = AddSection(DefaultSectionName());
        // A repeated pair of exact name and value is not added twice; its comments join those of
        // the earlier line.
        if (QStringList *same = current->FindLineComments(name, value))
            *same += pending;
        else
            current->AddLine(name, value, pending);
        pending.clear();
        FModified = true;
    }
}

namespace {

QStringList HeaderBlock(const QString &fileName, TIniFileMode mode)
{
    // Every header line starts with ";~", so parsing drops it again and headers do not pile up
    // from one save to the next.
    const QString dashes = QStringLiteral(";~") + QString(80, u'-');
    TAppInfo &info = GetAppInfo();
    // The mode chooses the stamp line: "Last Changes" for iForReadWrite, "Created" for any other
    // mode.
    return {
        dashes,
        QStringLiteral(";~ This file is compatible with \"*.ini\" file format."),
        QStringLiteral(";~ User    : \"") + info.User() + u'"',
        QStringLiteral(";~ Host    : \"") + info.Host() + u'"',
        QStringLiteral(";~ Computer: \"") + info.ComputerNameForIni + u'"',
        QStringLiteral(";~ Filename: \"") + fileName + u'"',
        QStringLiteral(";~ ") +
            (mode == iForReadWrite ? QStringLiteral("Last Changes") : QStringLiteral("Created")) +
            AppInfoWithCurrTimeStr(),
        QStringLiteral(";~"),
        dashes,
        QStringLiteral(";~ Comment rules for this file:"),
        QStringLiteral(
            ";~ Lines beginning with \";\"   or \"#\"   are local comments. It will be loadeded by own "
            "application. All comments are tied to the next non-comment line."),
        QStringLiteral(
            ";~ Lines beginning with \";!\"  or \"#!\"  are file  comments. It will be loadeded by own "
            "application."),
        QStringLiteral(
            ";~ Lines beginning with \"; ~\" or \"# ~\" are file  comments. It will be not loadeded by "
            "own application."),
        QStringLiteral(";~"),
        dashes,
    };
}

} // namespace

void TKIV_CustomIniFile::GetStrings(QStringList &list) const { list = BuildLines(FFileName); }

QStringList TKIV_CustomIniFile::BuildLines(const QString &headerFileName) const
{
    QStringList list;
    try {
        const bool keep = KeepsComments();
        // Layout: an optional header, then file comments, then for each section its comments, the
        // "[name]" line, each key's comments before its "name=value" line, and a closing blank
        // line.
        if (WritesHeader())
            list += HeaderBlock(headerFileName, FIniFileMode);
        // The ";! " prefix makes these come back as file comments when the file is read.
        if (keep)
            WriteComments(list, FSections->Comments, QStringLiteral(";! "));
        const QString keyPrefix = QStringLiteral(";  ");
        for (int i = 0; i < FSections->Count(); ++i) {
            const THashedStringList *s = FSections->Objects(i);
            // The ";  " prefix has a space as its second character, so these read back as local
            // comments tied to the next line.
            if (keep)
                WriteComments(list, s->Comments, keyPrefix);
            list.append(u'[' + FSections->Names(i) + u']');
            for (int k = 0; k < s->Count(); ++k) {
                if (keep)
                    WriteComments(list, s->LineComments(k), keyPrefix);
                list.append(s->Strings(k));
            }
            // The blank line only separates sections; parsing skips blank lines.
            list.append(QString());
        }
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("Ini.GetStrings"));
    }
    return list;
}

QStringList TKIV_CustomIniFile::GetStrings() const
{
    QStringList list;
    GetStrings(list);
    return list;
}

QByteArray TKIV_CustomIniFile::EncodedText(const QString &fileName) const
{
    QString text;
    for (const QString &line : BuildLines(fileName))
        text += line + IniLineEnd;
    // WriteBom puts a byte-order mark first, which DecodeText follows when the file is read back.
    QStringEncoder encoder(FEncoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

void TKIV_CustomIniFile::WriteFileOrThrow(const QString &fileName) const
{
    if (StringIsEmpty(fileName))
        throw Exception(QStringLiteral("No file name given"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the existing file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Can't write \"%1\": %2").arg(fileName, f.errorString()));
    // The text is built with the target name, so the header names the file that is actually
    // written.
    const QByteArray bytes = EncodedText(fileName);
    // A short write or a failed commit throws; an uncommitted QSaveFile discards its temporary
    // file.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("Can't write \"%1\": %2").arg(fileName, f.errorString()));
}

bool TKIV_CustomIniFile::WriteToFile()
{
    try {
        // On failure the error is reported, false is returned and FModified is left as it was.
        WriteFileOrThrow(FFileName);
        return true;
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("IniFile.WriteToFile"));
        return false;
    }
}

void TKIV_CustomIniFile::WriteToStream(QIODevice &, QStringConverter::Encoding)
{
    throw Exception(QStringLiteral("Function is not ready: \"TKIV_CustomIniFile.WriteToStream\""));
}

bool TKIV_CustomIniFile::SaveAs(const QString &newName)
{
    try {
        if (StringIsEmpty(newName))
            throw Exception(QStringLiteral("No file name given"));
        // A read-only target and a folder that cannot be made both throw, and the catch below
        // reports them.
        if (isReadOnlyFileEx(newName))
            throw Exception(QStringLiteral("File is Read-Only Mode : ") + newName);
        if (FolderNotReady(newName))
            throw Exception(QStringLiteral("Can't Create Directory For : ") + newName);
        WriteFileOrThrow(newName); // the copy names itself in its header
        return false;
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("IniFile.SaveAs"));
        return true;
    }
}

void TKIV_CustomIniFile::UpdateFile()
{
    if (!FModified)
        return;
    // iMemory and iForRead never write; their changes are dropped by clearing the flag.
    if (FIniFileMode == iMemory || FIniFileMode == iForRead) {
        FModified = false;
        return;
    }
    try {
        if (isReadOnlyFileEx(FFileName))
            throw Exception(QStringLiteral("File is Read-Only Mode : ") + FFileName);
        if (FolderNotReady(FFileName))
            throw Exception(QStringLiteral("Can't Create Directory For : ") + FFileName);
        WriteFileOrThrow(FFileName);
        // Cleared only after a successful write, so a failed save stays pending for the next
        // UpdateFile or for the destructor under FAutoSave.
        FModified = false;
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("UpdateIniFile"));
    }
}

// ---------------------------------------------------------------- factory

std::unique_ptr<TKIV_CustomIniFile> CreateLocalIniFile(const QString &fileName, TIniFileMode mode,
                                                       TIniFileOptimization option)
{
    return std::make_unique<TKIV_CustomIniFile>(fileName, mode, option);
}

void SetCreateIniFileProc(TCreateIniFileProc proc)
{
    std::lock_guard lock(FactoryMutex);
    // A null proc restores CreateLocalIniFile.
    FactoryRef() = proc ? std::move(proc) : TCreateIniFileProc(CreateLocalIniFile);
}

std::unique_ptr<TKIV_CustomIniFile> CreateIniFileProc(const QString &fileName, TIniFileMode mode,
                                                      TIniFileOptimization option)
{
    TCreateIniFileProc proc;
    {
        std::lock_guard lock(FactoryMutex);
        // The proc is copied under the lock and called outside it. A factory may therefore call
        // SetCreateIniFileProc or CreateIniFileProc itself without blocking on the non-recursive
        // mutex.
        proc = FactoryRef();
    }
    return proc(fileName, mode, option);
}

} // namespace kiv
