#pragma once
// What the production records tell afterwards: the history of one serial number and the line's
// report (attempts, passes, failures, first-pass yield by unit, failures by cause), from the
// CSV production log (app/line/production_log.h) or from the line database
// (TLineDatabase::ReadRecords) alike: both give the same records, and the same records give the
// same rows and figures. Pure functions of their arguments, any thread; ReadProductionLog reads
// the file only. Nothing raises: a file that cannot be read or a line that is no record comes
// back as the text that names it.

#include "app/line/production_log.h"

#include <QDate>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace flashwright {

// Reads every record of a production log, in the file's order (its header names the columns:
// a log written before a column existed leaves that field empty). A cell written as text for a
// spreadsheet (a leading apostrophe) comes back as the text it was. since: only the records of
// that day (UTC) and later (an invalid date: all). Empty on success, else the failure naming the
// file and, for a line that is no record, its number.
QString ReadProductionLog(const QString &fileName, const QDate &since, QList<TProductionRecord> &records);

// The records of one serial number, oldest first (the sources' order among equal times): those
// that gave it and those whose sensor held it before the serial step.
QList<TProductionRecord> HistoryOf(const QList<TProductionRecord> &records, const QString &serial);
// The history as a table with a header line: time, station, port, outcome, firmware version,
// the serial number given and what became of it, the serial before and the identification.
void PrintHistory(FILE *f, const QList<TProductionRecord> &history);
// The history as one JSON document: ok, serial and the records.
nlohmann::json HistoryDocument(const QString &serial, const QList<TProductionRecord> &history);

// How the report groups the records.
enum class TReportGrouping { Day, Station, Firmware, Outcome };
// "day", "station", "firmware", "outcome"; false for any other text.
bool ReportGroupingFromText(const QString &text, TReportGrouping &grouping);
QString ReportGroupingText(TReportGrouping grouping);

// The figures of a group of records. A unit is known by its identity: the serial number read
// before the serial step, else the identification read then, else the serial number given (a
// record with none of them is a unit of its own). A unit counts in the group of its first
// attempt among the records; it passed first time when that attempt passed.
struct TReportFigures {
    QString Key; // the group: "2026-12-13", the station, the firmware version, the outcome
    int Attempts = 0;
    int Passed = 0;
    int Failed = 0;
    int Units = 0;
    int FirstPass = 0;
    // First-pass yield in percent; -1 without a unit.
    double FirstPassYield() const { return Units > 0 ? 100.0 * FirstPass / Units : -1; }
};

struct TLineReportFigures {
    TReportGrouping Grouping = TReportGrouping::Day;
    QDate Since; // invalid: every record
    QList<TReportFigures> Groups; // ordered by key
    TReportFigures Total;
    QList<QPair<QString, int>> Failures; // failed attempts by outcome: most first, then by name
};

TLineReportFigures ReportOf(const QList<TProductionRecord> &records, TReportGrouping grouping, const QDate &since);
// The report as tables with header lines: the groups and their total, then the failures by cause.
void PrintReport(FILE *f, const TLineReportFigures &report);
// The report as one JSON document: ok, by, since, groups, total and failures.
nlohmann::json ReportDocument(const TLineReportFigures &report);

// The unit a record belongs to (empty: none known).
QString UnitIdentity(const TProductionRecord &record);

} // namespace flashwright
