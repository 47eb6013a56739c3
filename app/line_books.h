#pragma once
// The books of a run that numbers sensors or records them: where its serial numbers come from
// (consecutive from --serial, the counter file of --serial-counter, or the line database of
// --db) and where the end of each number and the sensor's record go (the counter file, the
// database). The CSV production log is written by whoever updated the sensor (production_log.h).
// Main thread (the database connection belongs to it); the calls block on the counter file's
// lock and on the database server.

#include "app/cli_runner.h"
#include "app/production_log.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace flashwright {

class TLineDatabase;

class TLineBooks {
public:
    explicit TLineBooks(const TCliOptions &options);
    ~TLineBooks();
    TLineBooks(const TLineBooks &) = delete;
    TLineBooks &operator=(const TLineBooks &) = delete;

    // Reaches the line database, when the run has one; before any sensor is touched. Empty on
    // success, else the cause.
    QString Open();
    // The next count numbers; empty on success, else why there are none (nothing reserved then).
    QString Reserve(int count, QStringList &numbers);
    // The end of a sensor's run: what became of its number (none: empty) and its record. Empty
    // when everything was stored, else a warning (a record kept for later, a counter file that
    // could not be written).
    QString Settle(const QString &number, TSerialUse use, TProductionRecord record);

private:
    const TCliOptions &FOptions;
    int FHandedOut = 0; // numbers taken from --serial so far
    std::unique_ptr<TLineDatabase> FDatabase;
};

} // namespace flashwright
