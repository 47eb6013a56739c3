/*
 * Keeps one in-memory list of entered texts, each tagged with a history number, with the newest
 * entry at index 0, and moves that list to and from an ini section. At runtime AddHistory grows
 * the list. ReadHistory replaces the whole list from a file, and WriteHistory dumps it.
 * InstallDesktopHistory hands those two to the desktop storage. RecordHistory walks a form so that
 * each recorder object can feed its value into AddHistory.
 */
#include "services/history_list.h"

#include "services/desktop_storage.h"
#include "services/ini_file.h"

#include <QObject>

#include <algorithm>

namespace kiv {

namespace {

QList<THistoryEntry> &List()
{
    // The list is a function-local static, built on first use, so it exists before any caller
    // reaches it whatever the order of static initialisation.
    static QList<THistoryEntry> list;
    return list;
}

QString Key(const QString &prefix, int i, const char *suffix)
{
    // Example: prefix "H", index 3 and suffix "_V" give "H3_V".
    return prefix + QString::number(i) + QLatin1String(suffix);
}

// The most entries a file may give, whatever its count says.
constexpr int MaxReadEntries = HistoryMaxIndex + 2;

} // namespace

void AddHistory(int ID, const QString &Text)
{
    if (ID == 0 || Text.isEmpty())
        return;
    auto &list = List();
    // Only an entry with the same number and the same text is dropped. The same text under another
    // number stays, so each number keeps its own history.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].ID == ID && list[i].Text == Text) {
            list.removeAt(i);
            break;
        }
    }
    // Trimming happens before the prepend. With 4002 entries, 4001 > 4000 drops the last one and
    // the prepend brings the list back to 4002. With 4001 entries nothing is dropped.
    if (list.size() - 1 > HistoryMaxIndex)
        list.removeLast();
    list.prepend({Text, ID});
}

void ClearHistory() { List().clear(); }

void GetHistory(int ID, QStringList &Strings)
{
    Strings.clear();
    for (const auto &e : List())
        if (e.ID == ID)
            Strings.append(e.Text);
}

QStringList GetHistory(int ID)
{
    QStringList s;
    GetHistory(ID, s);
    return s;
}

const QList<THistoryEntry> &HistoryEntries() { return List(); }

void WriteHistory(TKIV_CustomIniFile &F, const QString &Section, const QString &Prefix)
{
    F.EraseSection(Section);
    int written = 0;
    for (const auto &e : List()) {
        // A skipped entry uses up no index, so the written keys run from 0 to written - 1 without
        // gaps.
        if (e.ID > HistoryIDBase)
            continue;
        F.WriteInteger(Section, Key(Prefix, written, "_V"), e.ID);
        F.WriteString(Section, Key(Prefix, written, "_S"), e.Text);
        ++written;
    }
    F.WriteInteger(Section, Prefix + QStringLiteral("_C"), written);
}

void ReadHistory(const TKIV_CustomIniFile &F, const QString &Section, const QString &Prefix)
{
    auto &list = List();
    list.clear();
    const int count = F.ReadInteger(Section, Prefix + QStringLiteral("_C"), 0);
    // The entries are found from the keys the section holds, never by counting up to what the
    // file claims: a damaged count (H_C=2000000000) costs no more than the entries present.
    QStringList keys;
    F.ReadSection(Section, keys);
    const QString suffix = QStringLiteral("_V");
    QList<int> indexes;
    for (const QString &key : keys) {
        if (!key.startsWith(Prefix, Qt::CaseInsensitive) || !key.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(key).mid(Prefix.size(), key.size() - Prefix.size() - 2);
        bool ok = false;
        const int i = digits.toInt(&ok);
        // Rebuilding the key rejects spellings that toInt accepts but the writer never makes:
        // "H007_V" parses as 7 but rebuilds as "H7_V". Indexes at or above the stored count are
        // ignored.
        if (ok && i >= 0 && i < count && Key(Prefix, i, "_V").compare(key, Qt::CaseInsensitive) == 0)
            indexes << i;
    }
    std::sort(indexes.begin(), indexes.end());
    // Sorting restores the stored order, newest first. unique drops an index that two keys
    // differing only in case both named.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (const int i : indexes) {
        if (list.size() >= MaxReadEntries)
            break;
        const int id = F.ReadInteger(Section, Key(Prefix, i, "_V"), 0);
        const QString text = F.ReadString(Section, Key(Prefix, i, "_S"), QString());
        // Gaps from older files and entries lacking a number or a text are passed over, not stored
        // as empty entries.
        if (id == 0 || text.isEmpty())
            continue;
        list.append({text, id});
    }
}

void InstallDesktopHistory()
{
    SetDesktopHistoryProcs([](TKIV_CustomIniFile &ini, const QString &section,
                              const QString &prefix) { WriteHistory(ini, section, prefix); },
                           [](TKIV_CustomIniFile &ini, const QString &section, const QString &prefix) {
                               ReadHistory(ini, section, prefix);
                           });
}

void RemoveDesktopHistory() { SetDesktopHistoryProcs(); }

void RecordHistory(QObject &Form)
{
    if (auto *r = dynamic_cast<THistoryRecorder *>(&Form))
        r->RecordHistory();
    // findChildren searches recursively, so nested recorders are reached too; the form itself is
    // asked first.
    const auto children = Form.findChildren<QObject *>();
    for (QObject *o : children)
        if (auto *r = dynamic_cast<THistoryRecorder *>(o))
            r->RecordHistory();
}

} // namespace kiv
