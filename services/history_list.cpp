#include "services/history_list.h"

#include "services/desktop_storage.h"
#include "services/ini_file.h"

#include <QObject>

namespace kiv {

namespace {

QList<THistoryEntry> &List()
{
    static QList<THistoryEntry> list;
    return list;
}

QString Key(const QString &prefix, int i, const char *suffix)
{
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
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].ID == ID && list[i].Text == Text) {
            list.removeAt(i);
            break;
        }
    }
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
    for (int i = 0; i < count && list.size() < MaxReadEntries; ++i) {
        const QString vKey = Key(Prefix, i, "_V");
        if (!F.ValueExists(Section, vKey))
            continue; // a gap left by an earlier writer
        const int id = F.ReadInteger(Section, vKey, 0);
        const QString text = F.ReadString(Section, Key(Prefix, i, "_S"), QString());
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
    const auto children = Form.findChildren<QObject *>();
    for (QObject *o : children)
        if (auto *r = dynamic_cast<THistoryRecorder *>(o))
            r->RecordHistory();
}

} // namespace kiv
