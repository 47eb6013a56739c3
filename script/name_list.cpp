/*
 * Keeps NAME=VALUE entries in a list sorted by CompareNames, so that Find can binary-search it and
 * return either the matching index or the insertion point that keeps the order. Each method that
 * inserts calls Find first, which keeps one entry per name. Each method that changes the list ends
 * with Changed, which calls the change handler if one is set. Entries also carry a cached numeric
 * reading of their value, stamped with the separators of the number format in force when it was
 * stored.
 */
#include "script/name_list.h"

#include "services/number_format.h"

namespace kiv {

namespace {

// Maps only a to z onto A to Z and returns every other code unit as is, which is why CompareNames
// uses it only when both units are below 0x80.
inline char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c; }

} // namespace

int TNameList::CompareNames(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a[i].unicode();
        char16_t cb = b[i].unicode();
        if (ca == cb)
            continue;
        // When both units are ASCII they are folded by hand; otherwise each UTF-16 unit is
        // case-folded on its own, so the halves of a surrogate pair are compared separately.
        // Example: 'a' against 'B' folds to 'A' against 'B' and gives -1.
        if (ca < 0x80 && cb < 0x80) {
            ca = FoldAscii(ca);
            cb = FoldAscii(cb);
        } else {
            ca = QChar(ca).toCaseFolded().unicode();
            cb = QChar(cb).toCaseFolded().unicode();
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // All shared positions matched after folding, so the shorter name sorts first: "AB" comes
    // before "abc".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool TNameList::Find(QStringView name, int &index) const
{
    int lo = 0;
    int hi = int(FItems.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareNames(FItems.at(mid).Name, name);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            index = mid;
            return true;
        }
    }
    // Not found: lo is the first entry that compares greater than name, so inserting there keeps
    // the list sorted; for an empty list it is 0.
    index = lo;
    return false;
}

void TNameList::Changed()
{
    if (FOnChange)
        FOnChange();
}

QString TNameList::Strings(int i) const
{
    const Entry &e = FItems.at(i);
    return e.Name + QLatin1Char('=') + e.Value;
}

int TNameList::IndexOfName(QStringView name) const
{
    int i = 0;
    return Find(name, i) ? i : -1;
}

QString TNameList::Values(QStringView name) const
{
    int i = 0;
    return Find(name, i) ? FItems.at(i).Value : QString();
}

void TNameList::SetValue(const QString &name, const QString &value)
{
    int i = 0;
    if (Find(name, i)) {
        Entry &e = FItems[i];
        e.Value = value;
        // A new value invalidates the cached number, since NumberDec 0 marks no cache; the stored
        // spelling of the name is kept even when this call's spelling differs in case.
        e.NumberDec = 0;
    } else {
        Entry e;
        e.Name = name;
        e.Value = value;
        FItems.insert(i, std::move(e));
    }
    Changed();
}

bool TNameList::Add(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The name is everything before the first '=', so later '=' signs stay in the value: "A=b=c"
    // gives name A and value b=c.
    const QString name = eq < 0 ? line : line.left(eq);
    int i = 0;
    if (Find(name, i))
        return false;
    Entry e;
    e.Name = name;
    if (eq >= 0)
        e.Value = line.mid(eq + 1);
    FItems.insert(i, std::move(e));
    Changed();
    return true;
}

void TNameList::Delete(int i)
{
    FItems.removeAt(i);
    Changed();
}

bool TNameList::Remove(QStringView name)
{
    int i = 0;
    if (!Find(name, i))
        return false;
    Delete(i);
    return true;
}

void TNameList::Clear()
{
    FItems.clear();
    Changed();
}

void TNameList::Assign(const TNameList &other)
{
    FItems = other.FItems;
    Changed();
}

QString TNameList::Text() const
{
    QString s;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0)
            s += QLatin1String("\r\n");
        s += FItems.at(i).Name;
        s += QLatin1Char('=');
        s += FItems.at(i).Value;
    }
    return s;
}

void TNameList::SetText(const QString &text)
{
    // The list is cleared before parsing, so duplicates are judged only against earlier lines of
    // this text and the first line with a name wins; one change event fires at the end, even for
    // an empty text.
    FItems.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        if (end > start) {
            const QString line = text.mid(start, end - start);
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? line : line.left(eq);
            int i = 0;
            if (!Find(name, i)) {
                Entry e;
                e.Name = name;
                if (eq >= 0)
                    e.Value = line.mid(eq + 1);
                FItems.insert(i, std::move(e));
            }
        }
        // A CR directly followed by LF is one break; any other CR or LF ends a line by itself, and
        // the empty lines between consecutive breaks are dropped by the end > start test.
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    Changed();
}

bool TNameList::CachedNumber(int i, long double &value) const
{
    const Entry &e = FItems.at(i);
    // The cache counts only while both separators match the current format, because the same value
    // text reads differently under another format.
    if (e.NumberDec == 0)
        return false;
    const TNumberFormat &f = NumberFormat();
    if (e.NumberDec != f.DecimalSeparator.unicode() || e.NumberThou != f.ThousandSeparator.unicode())
        return false;
    value = e.Number;
    return true;
}

void TNameList::SetCachedNumber(int i, long double value) const
{
    const Entry &e = FItems.at(i);
    const TNumberFormat &f = NumberFormat();
    // The entry's number fields are mutable, so this const method can store the cache through a
    // const reference.
    e.Number = value;
    e.NumberDec = f.DecimalSeparator.unicode();
    e.NumberThou = f.ThousandSeparator.unicode();
}

} // namespace kiv
