#pragma once
// The books of a run that numbers sensors or records them: where its serial numbers come from
// (consecutive from --serial, the counter file of --serial-counter, or the line database of
// --db) and where the end of each number and the sensor's record go (the counter file, the
// database). The CSV production log is written by whoever updated the sensor (production_log.h).
//
// What became of a number is decided once, from the outcome of the run that wrote it (the
// sensor operations prove it with read-backs; a run that ended without telling leaves it
// unknown), and the counter file, the database and the log only store that decision: a number
// is handed out again only when it is proven not to be on a sensor. Numbers from --serial follow
// the same rule within the run.
// Main thread (the database connection belongs to it); the calls block on the counter file's
// lock and on the database server.

#include "app/line/line_run_options.h"
#include "app/line/production_log.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>

namespace flashwright {

class TLineDatabaseThread;

// The outcome code of a record that accounts for a reservation whose process is gone.
inline constexpr char ReservationDroppedOutcome[] = "reservation-dropped";

// What became of the number given to a worker, from its JSON result ("serial_used"); a result
// that does not say is unknown.
TSerialUse WorkerSerialUse(const nlohmann::json &result);

class TLineBooks {
public:
    explicit TLineBooks(const TLineOptions &options);
    ~TLineBooks();
    TLineBooks(const TLineBooks &) = delete;
    TLineBooks &operator=(const TLineBooks &) = delete;

    // Reaches the line database and checks the counter file, when the run has them; before any
    // sensor is touched. Empty on success, else the cause; notes say what became of records that
    // waited for the database.
    QString Open(QStringList &notes);
    // Whether the run was interrupted: a wait for the line database then ends within a short
    // grace (app/line/line_database_thread.h).
    void SetInterrupted(std::function<bool()> interrupted);
    // The next count numbers; empty on success, else why there are none (nothing reserved then).
    // Reservations of this station's processes that are gone become unknown on the way: each
    // gets a record (database, --log) and a line in notes.
    QString Reserve(int count, QStringList &numbers, QStringList &notes);
    // Stores the end of a sensor's run: what became of its number (none: empty) and its record.
    // Empty when everything was stored, else a warning (a record kept for later, a counter file
    // that could not be written).
    QString Settle(const QString &number, TSerialUse use, TProductionRecord record);

private:
    // Records the reservations dropped as unknown (database rows are marked by the database).
    void AccountDropped(const QList<QPair<QString, QString>> &dropped, QStringList &notes);

    const TLineOptions &FOptions;
    int FHandedOut = 0;  // numbers taken from --serial so far
    QStringList FGivenBack; // --serial numbers proven not to be on a sensor, handed out again first
    std::unique_ptr<TLineDatabaseThread> FDatabase;
};

} // namespace flashwright
