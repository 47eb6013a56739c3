#pragma once
// The line database: the serial numbers and production records that every station of a line
// shares, in PostgreSQL through Qt SQL's driver (QPSQL).
//
// Numbers: one counter row per month ("YYMM"), advanced with UPDATE ... RETURNING inside a
// transaction, so no number is ever handed out twice across any number of stations; every
// number handed out has a row of its own (reserved, used, free, unknown). A number whose write
// was proven not to be on the sensor becomes free and is handed out again first; a number is used
// only after a read-back confirmed it, in the same transaction that stores the sensor's record;
// one that may be on a sensor is unknown and never handed out again. A reservation whose process
// is gone becomes unknown, with a record, when the next run of the same station reserves.
// Records: one row per sensor, the fields of the CSV production log plus the program's version.
// The schema is the file dist/line-database.sql (share/flashwright/line-database.sql), versioned
// in fw_schema_version: a station reads the version and changes nothing when it is current (its
// role needs no right to change the schema); a missing or older schema is made when the role may,
// else the cause names the version needed and the command that makes it (db init).
//
// Only prepared statements with bound values: no outside text becomes SQL. The password never
// appears on the command line: libpq takes it from PGPASSWORD or the password file (PGPASSFILE,
// ~/.pgpass); a URL that holds one is refused.
//
// When the server goes away during a run, a record that cannot be stored is kept in the pending
// file (JSON lines, under the file's lock) and stored, with its number's end, at the next call
// that reaches the server; each entry names its database, and only the records of the database
// at hand are stored, the others wait for theirs. The thread that made the object (a Qt SQL
// connection belongs to its thread); the calls block while the server answers: connecting at most
// connect_timeout, a statement at most statement_timeout on the server, a cut network noticed by
// the keepalives and tcp_user_timeout. A server that is frozen holds a call without end: the
// line runs call the database from a thread of its own (app/line/line_database_thread.h).

#include "app/line/production_log.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QSqlError;
class QSqlQuery;

namespace flashwright {

struct TLineDbAddress {
    QString Host = QStringLiteral("localhost");
    int Port = 5432;
    QString User;
    QString Database;
    // libpq's connection options from the URL's query (connect_timeout, sslmode, keepalives...),
    // checked, with the line's defaults for those not given.
    QStringList Options;
    int StatementTimeoutMs = 10000; // statement_timeout of every session
    QString Shown() const { return QStringLiteral("%1:%2").arg(Host).arg(Port); }
    // The database a pending record belongs to: "user@host:port/dbname".
    QString Key() const { return QStringLiteral("%1@%2:%3/%4").arg(User, Host).arg(Port).arg(Database); }
};

// postgresql://user@host:port/dbname[?option=value&...] (also postgres://); empty on success,
// else what is wrong. Options: connect_timeout (s, 5 unless given), statement_timeout (ms, 10000),
// keepalives_idle, keepalives_interval, keepalives_count, tcp_user_timeout (ms), sslmode,
// sslrootcert, sslcert, sslkey; a value holds no blank, quote or semicolon.
QString ParseLineDbUrl(const QString &url, TLineDbAddress &address);

// The pending file of this user: $XDG_STATE_HOME/flashwright/line-db-pending.jsonl, or the one
// in $XDG_DATA_HOME/flashwright/ where earlier versions kept it while only that exists.
QString DefaultLineDbPendingFile();
// Keeps a record (and its number's end) in the pending file for the database at address, until a
// run reaches it; problem is why it could not be stored. The answer says where it is kept, or
// that it is lost.
QString KeepLineDbRecord(const QString &pendingFile, const TLineDbAddress &address, const QString &number,
                         TSerialUse use, const TProductionRecord &record, const QString &problem);

class TLineDatabase {
public:
    TLineDatabase(TLineDbAddress address, QString pendingFile = DefaultLineDbPendingFile());
    ~TLineDatabase();
    TLineDatabase(const TLineDatabase &) = delete;
    TLineDatabase &operator=(const TLineDatabase &) = delete;

    // Connects, reads the schema's version (and makes or updates the schema when it is missing or
    // older and the role may) and stores the records still pending. Empty on success, else the
    // cause ("Cannot reach the line database at host:5432: Connection refused").
    QString Open();
    // Runs the schema file (for the tables' owner): db init. Empty on success, else the cause.
    QString Initialise();
    // Reserves count numbers of the current month for this station (given-back ones first).
    // This station's reservations whose process is gone become unknown first, each with a
    // record; dropped lists them (number, reason).
    QString Reserve(int count, QStringList &numbers, QList<QPair<QString, QString>> &dropped);
    // The program's version that the records name.
    void SetProgramVersion(const QString &version) { FProgramVersion = version; }
    // Ends the reservation of number (none: empty) as use says and stores the record, in one
    // transaction. When the server cannot be reached the record is kept in the pending file and
    // the answer says so; it is empty when the record is in the database.
    QString Finish(const QString &number, TSerialUse use, const TProductionRecord &record);
    // Reads records and changes nothing (the reporting role, which may only read, runs it):
    // those of serial (the number given, or the one the sensor held before the serial step;
    // empty: every record), of the day since (UTC) and later (an invalid date: every day), oldest
    // first. Empty on success, else the cause.
    QString ReadRecords(const QString &serial, const QDate &since, QList<TProductionRecord> &records);
    // Records waiting in the pending file (all databases).
    int PendingCount() const;
    // After Open: how many pending records went in, and how many wait for another database.
    int Replayed() const { return FReplayed; }
    int WaitingForOthers() const { return FWaitingForOthers; }

private:
    // Work done inside one transaction: false with the statement's error when a statement failed
    // (the connection is made again and the work done once more), or a refusal that another
    // attempt would not mend. Either rolls the transaction back.
    using TTransactionWork = std::function<bool(QSqlQuery &q, QSqlError &error, QString &refusal)>;
    QString InTransaction(const TTransactionWork &work);
    QString Connect();
    // Runs the schema's statements in one transaction; version is the one found (for the cause).
    QString RunSchema(QSqlQuery &q, int version);
    QString Store(const QString &number, TSerialUse use, const TProductionRecord &record);
    QString StorePending();
    QString Failure(const QString &what) const;
    QString Failure(const QSqlError &error) const;

    TLineDbAddress FAddress;
    QString FPendingFile;
    QString FConnection; // the Qt SQL connection's name
    QString FProgramVersion;
    int FReplayed = 0;
    int FWaitingForOthers = 0;
};

} // namespace flashwright
