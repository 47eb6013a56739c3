#pragma once
// What a line run shows: the progress of its running workers on the error stream, the table of
// the results at its end (or one JSON document with --json), and the station's line for each
// sensor that ended.
//
// On a terminal the progress is one line per worker, drawn again in place, with lines printed
// above it; otherwise the workers' own lines with the port in front, a percentage at every tenth
// reached, every change of phase and every other line that differs from the one before (each
// attempt to open the port or to reach the bootloader; the device's pauses between them are left
// out). Main thread only. The streams are the caller's and
// outlive the progress; nothing here owns them. Nothing raises; a write that fails is lost with
// its stream.

#include "app/line/line_workers.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace flashwright {

class TLineProgress {
public:
    explicit TLineProgress(FILE *err);
    bool Tty() const { return FTty; }

    // A worker for the port started ("starting") or ended (its line goes).
    void Add(const QString &port);
    void Remove(const QString &port);
    // A line the worker printed on its error stream.
    void WorkerLine(const QString &port, const QString &line);
    // A line printed above the live lines (or simply printed without a terminal).
    void Above(const QString &line, FILE *to = nullptr);
    // Takes the live lines off the terminal.
    void Clear();
    // Rings the terminal's bell (only on a terminal).
    void Bell(int times);

private:
    void Draw();

    FILE *FErr;
    bool FTty;
    QStringList FOrder;
    QMap<QString, QString> FText, FPhase;
    QMap<QString, int> FTenth;
    int FDrawn = 0;
};

// How many results a station keeps for its final table; of the earlier ones it keeps counts.
constexpr int StationTableRows = 100;

// The results a station's table shows: the last StationTableRows in full (without their JSON
// documents, which were printed when each sensor ended) and how many came before them.
struct TLineTally {
    QList<TLineResult> Rows;
    int Earlier = 0;       // results left out of Rows
    int EarlierFailed = 0; // of them, the failed ones
    void Add(TLineResult r, int keep = StationTableRows);
    int Total() const { return Earlier + int(Rows.size()); }
};

// The table at the end: port, device, outcome, serial, seconds; the failures' causes below. A
// tally with earlier results says how many are not listed, and the last line counts them all.
void PrintTable(FILE *f, const QList<TLineResult> &results);
void PrintTable(FILE *f, const TLineTally &tally);
// The run's JSON document: ok, succeeded, failed and each port's result.
nlohmann::json LineDocument(const QList<TLineResult> &results);
// The station's line for a sensor that ended: port, device, outcome, serial, seconds, cause.
QString StationLine(const TLineResult &r);

} // namespace flashwright
