#pragma once
// The history of entered values: one process-wide list of recent texts, each with the history
// number of the field it was typed into. The newest entry stands first. The desktop storage
// writes it to and reads it from the desktop file (section "History", prefix "H").
//
// Main thread only: the list is process-wide and unlocked. Nothing here raises.
//
// Stored form (WriteHistory): Prefix + "_C" = the number of entries written; for entry i
// (0 .. count - 1, without gaps) Prefix + i + "_V" = its history number and Prefix + i + "_S" =
// its text. Entries whose number is above HistoryIDBase stay in memory only. ReadHistory also
// reads files of earlier versions, which counted the skipped entries and left gaps in the key
// numbering: a missing or empty entry is skipped, never read as an empty text. Reading costs
// what the section holds (at most HistoryMaxIndex + 2 entries are taken), whatever count the
// file claims.

#include <QList>
#include <QString>
#include <QStringList>

class QObject;

namespace kiv {

class TKIV_CustomIniFile;

// Highest index the list keeps after an addition (so it never holds more than 4002 entries).
constexpr int HistoryMaxIndex = 4000;
// History numbers above this stay in memory and are never written.
constexpr int HistoryIDBase = 200000000;

struct THistoryEntry {
    QString Text;
    int ID = 0;
    bool operator==(const THistoryEntry &) const = default;
};

// For ID != 0 and a non-empty text: removes the first entry with the same number and text,
// trims the list to HistoryMaxIndex + 1 entries, and puts the text first.
void AddHistory(int ID, const QString &Text);
void ClearHistory();
// The texts of that number, newest first (Strings is cleared first).
void GetHistory(int ID, QStringList &Strings);
QStringList GetHistory(int ID);
// The whole list, newest first.
const QList<THistoryEntry> &HistoryEntries();

// Erases Section and writes the list (see above).
void WriteHistory(TKIV_CustomIniFile &F, const QString &Section, const QString &Prefix);
// Clears the list and reads it (see above).
void ReadHistory(const TKIV_CustomIniFile &F, const QString &Section, const QString &Prefix);

// Makes the desktop storage (services/desktop_storage.h) write and read this list with the
// desktop; RemoveDesktopHistory detaches it again.
void InstallDesktopHistory();
void RemoveDesktopHistory();

// An object of a form that keeps its value in the history when the form is confirmed.
class THistoryRecorder {
public:
    virtual ~THistoryRecorder() = default;
    virtual void RecordHistory() = 0;
};

// Asks every object below Form (Form included) that is a THistoryRecorder to record its value.
void RecordHistory(QObject &Form);

} // namespace kiv
