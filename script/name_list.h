#pragma once
// The calculator's name lists: NAME=VALUE lines, kept sorted by name without regard to case,
// one line per name. Every change fires the list's change event.

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>

namespace kiv {

class TNameList {
public:
    TNameList() = default;
    // Copies the lines only; the copy has no change event.
    TNameList(const TNameList &other) : FItems(other.FItems) {}
    TNameList &operator=(const TNameList &) = delete;

    int Count() const { return int(FItems.size()); }
    // The line NAME=VALUE of entry i (0-based).
    QString Strings(int i) const;
    const QString &Names(int i) const { return FItems.at(i).Name; }
    const QString &ValueFromIndex(int i) const { return FItems.at(i).Value; }

    // Index of the entry with this name (case-insensitive), or -1.
    int IndexOfName(QStringView name) const;
    // The value of the named entry; empty when there is none.
    QString Values(QStringView name) const;
    // Replaces the value of the named entry or adds the entry.
    void SetValue(const QString &name, const QString &value);
    // Adds the line NAME=VALUE (a line without '=' is a name with an empty value). A line whose
    // name is already present is ignored; returns whether the line was added.
    bool Add(const QString &line);
    void Delete(int i);
    // Removes the named entry; false when there was none.
    bool Remove(QStringView name);
    void Clear();
    // Replaces the lines by those of other (one change event).
    void Assign(const TNameList &other);

    // All lines joined with CR LF (no line break after the last).
    QString Text() const;
    // Replaces the lines by the lines of text (CR LF, LF or CR separated; empty lines skipped).
    void SetText(const QString &text);

    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }

    // The number an entry's value was last read as, valid while the value and the process-wide
    // number format stay the same (numbers are stored as text and read back on every use).
    bool CachedNumber(int i, long double &value) const;
    void SetCachedNumber(int i, long double value) const;

    // Case-insensitive order of names (<0, 0, >0).
    static int CompareNames(QStringView a, QStringView b);

private:
    struct Entry {
        QString Name;
        QString Value;
        mutable long double Number = 0;
        mutable char16_t NumberDec = 0;  // decimal and thousands separator of the cached
        mutable char16_t NumberThou = 0; // number; NumberDec 0 means no number cached
    };
    // Binary search: true when found; index is the entry or the insertion point.
    bool Find(QStringView name, int &index) const;
    void Changed();

    QList<Entry> FItems;
    std::function<void()> FOnChange;
};

} // namespace kiv
