/*
 * Talks to the PostgreSQL line database through Qt SQL, on a named connection of its own for each
 * object. It parses the --db URL, connects and brings the schema up to date, reserves serial
 * numbers, stores production records and reads them back. Reserve and Store go through
 * InTransaction, which connects on demand, runs the given work in one transaction and tries once
 * more after a failure. Records that cannot be stored are appended to a JSON-lines pending file by
 * KeepLineDbRecord. StorePending replays that file when the database is opened and before each new
 * record in Finish, so older records are stored first.
 */
#include "app/line/line_database.h"

#include "app/sensor/device_texts.h"
#include "app/line/line_books.h"
#include "app/line/line_database_schema.h"
#include "app/line/line_files.h"
#include "services/app_info.h"

#include <QDate>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <nlohmann/json.hpp>

#include <atomic>

namespace flashwright {

namespace {

// The statements of the schema file, one by one (the driver runs one statement per call).
QStringList SchemaStatements()
{
    // Everything after "--" on a line is dropped. Lines are gathered until one ends with a
    // semicolon, and that semicolon is cut off. Text after the last semicolon is not returned.
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(LineDatabaseSchemaSql).split(QLatin1Char('\n'))) {
        const QString code = line.section(QLatin1String("--"), 0, 0).trimmed();
        if (code.isEmpty())
            continue;
        current += (current.isEmpty() ? QString() : QStringLiteral("\n")) + code;
        if (code.endsWith(QLatin1Char(';'))) {
            current.chop(1);
            statements << current;
            current.clear();
        }
    }
    return statements;
}

// SQLSTATE insufficient_privilege: the role may not change the schema.
constexpr char InsufficientPrivilege[] = "42501";

// Only Used and NotUsed map to "used" and "free"; anything else becomes "unknown", so a number
// without a known end is never marked free.
QString StateOf(TSerialUse use)
{
    switch (use) {
    case TSerialUse::Used:
        return QStringLiteral("used");
    case TSerialUse::NotUsed:
        return QStringLiteral("free");
    case TSerialUse::Unknown:
    case TSerialUse::None:
        break;
    }
    return QStringLiteral("unknown");
}

// What libpq said, without the lines of advice: "Connection refused", "password authentication
// failed for user "line"".
QString CauseOf(const QSqlError &e)
{
    // Prefers the server's text, else the driver's. It keeps the first line, the part after the
    // last "failed: ", and drops a FATAL: or ERROR: prefix.
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    const qsizetype failed = text.lastIndexOf(QLatin1String("failed: "));
    if (failed >= 0)
        text = text.mid(failed + 8);
    if (text.startsWith(QLatin1String("FATAL:")) || text.startsWith(QLatin1String("ERROR:")))
        text = text.section(QLatin1Char(':'), 1).trimmed();
    return text.isEmpty() ? QStringLiteral("no answer") : text;
}

// One line of the pending file. The database key lets StorePending tell which database a record
// belongs to; an invalid start time is written as an empty string.
nlohmann::json PendingEntry(const QString &database, const QString &number, TSerialUse use,
                            const TProductionRecord &r)
{
    return {{"database", database.toStdString()},
            {"number", number.toStdString()},
            {"use", SerialUseText(use).toStdString()},
            {"time", r.Time.toUTC().toString(Qt::ISODateWithMs).toStdString()},
            {"host", r.Host.toStdString()},
            {"version", r.ProgramVersion.toStdString()},
            {"port", r.Port.toStdString()},
            {"device", r.Device.toStdString()},
            {"by_id", r.ById.toStdString()},
            {"image", r.Image.toStdString()},
            {"image_sha256", r.ImageSha256.toStdString()},
            {"outcome", r.Outcome.toStdString()},
            {"message", r.Message.toStdString()},
            {"serial_given", r.SerialGiven.toStdString()},
            {"serial_read", r.SerialRead.toStdString()},
            {"id_read", r.IdRead.toStdString()},
            {"seconds", r.Seconds},
            {"station", r.Station.toStdString()},
            {"operator", r.Operator.toStdString()},
            {"started", r.Started.isValid() ? r.Started.toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string()},
            {"serial_before", r.SerialBefore.toStdString()},
            {"firmware_updated", r.FirmwareUpdated},
            {"image_version", r.ImageVersion.toStdString()},
            {"image_type", r.ImageType.toStdString()},
            {"key", r.Key.toStdString()}};
}

// The reverse of PendingEntry; missing fields take empty or default values, and an unmatched use
// text gives None. A line counts only with a valid time and a key, since the key is what keeps a
// replay from storing a record twice.
bool FromPendingEntry(const nlohmann::json &j, QString &number, TSerialUse &use, TProductionRecord &r)
{
    if (!j.is_object())
        return false;
    const auto text = [&](const char *name) { return QString::fromStdString(j.value(name, std::string())); };
    number = text("number");
    const QString u = text("use");
    use = u == QLatin1String("yes")       ? TSerialUse::Used
          : u == QLatin1String("no")      ? TSerialUse::NotUsed
          : u == QLatin1String("unknown") ? TSerialUse::Unknown
                                          : TSerialUse::None;
    r.Time = QDateTime::fromString(text("time"), Qt::ISODateWithMs);
    r.Host = text("host");
    r.ProgramVersion = text("version");
    r.Port = text("port");
    r.Device = text("device");
    r.ById = text("by_id");
    r.Image = text("image");
    r.ImageSha256 = text("image_sha256");
    r.Outcome = text("outcome");
    r.Message = text("message");
    r.SerialGiven = text("serial_given");
    r.SerialUse = use;
    r.SerialRead = text("serial_read");
    r.IdRead = text("id_read");
    r.Seconds = j.value("seconds", 0.0);
    r.Station = text("station");
    r.Operator = text("operator");
    r.Started = QDateTime::fromString(text("started"), Qt::ISODateWithMs);
    r.SerialBefore = text("serial_before");
    r.FirmwareUpdated = j.value("firmware_updated", -1);
    r.ImageVersion = text("image_version");
    r.ImageType = text("image_type");
    r.Key = text("key");
    return r.Time.isValid() && !r.Key.isEmpty();
}

// One statement with its values bound by name; false with the error in error. A statement
// without values (the schema's, which the server cannot prepare) runs as it is.
bool Exec(QSqlQuery &q, const char *sql, const QVariantMap &values, QSqlError &error)
{
    if (values.isEmpty()) {
        if (q.exec(QString::fromLatin1(sql)))
            return true;
        error = q.lastError();
        return false;
    }
    // Values are bound by name, so the map keys must match the placeholders, colon included.
    if (!q.prepare(QString::fromLatin1(sql))) {
        error = q.lastError();
        return false;
    }
    // An empty text is stored as one, not as NULL.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(it.key(), it.value().typeId() == QMetaType::QString && it.value().toString().isNull()
                                  ? QVariant(QStringLiteral(""))
                                  : it.value());
    if (!q.exec()) {
        error = q.lastError();
        return false;
    }
    return true;
}

// Stores a production record. The key makes storing twice harmless (a commit whose answer was
// lost, then the pending file).
bool InsertRecord(QSqlQuery &q, const TProductionRecord &r, QSqlError &error)
{
    // The station falls back to the host when none is set. A missing start time and a
    // FirmwareUpdated below zero are bound as typed NULLs; above zero is bound as true, zero as
    // false.
    return Exec(q,
                "INSERT INTO fw_production_record (record_key, time_utc, station, program_version, "
                "port, device, by_id, image, image_sha256, outcome, message, serial_given, "
                "serial_used, serial_read, id_read, seconds, started_utc, host, operator, serial_before, "
                "firmware_updated, image_version, image_type) "
                "VALUES (:key, :time, :station, :version, :port, :device, :by_id, :image, :sha, "
                ":outcome, :message, :given, :used, :read, :id, :seconds, :started, :host, :operator, "
                ":before, :updated, :image_version, :image_type) "
                "ON CONFLICT (record_key) DO NOTHING",
                {{":key", r.Key},
                 {":time", r.Time.toUTC()},
                 {":station", r.Station.isEmpty() ? r.Host : r.Station},
                 {":started", r.Started.isValid() ? QVariant(r.Started.toUTC()) : QVariant(QMetaType(QMetaType::QDateTime))},
                 {":host", r.Host},
                 {":operator", r.Operator},
                 {":before", r.SerialBefore},
                 {":updated", r.FirmwareUpdated < 0 ? QVariant(QMetaType(QMetaType::Bool)) : QVariant(r.FirmwareUpdated > 0)},
                 {":image_version", r.ImageVersion},
                 {":image_type", r.ImageType},
                 {":version", r.ProgramVersion},
                 {":port", r.Port},
                 {":device", r.Device},
                 {":by_id", r.ById},
                 {":image", r.Image},
                 {":sha", r.ImageSha256},
                 {":outcome", r.Outcome},
                 {":message", r.Message},
                 {":given", r.SerialGiven},
                 {":used", SerialUseText(r.SerialUse)},
                 {":read", r.SerialRead},
                 {":id", r.IdRead},
                 {":seconds", r.Seconds}},
                error);
}

// Numbers the connection names, so no two TLineDatabase objects in the process share a Qt SQL
// connection; atomic, so concurrent constructions cannot draw the same number.
std::atomic<int> ConnectionCount{0};

} // namespace

QString ParseLineDbUrl(const QString &text, TLineDbAddress &a)
{
    // StrictMode rejects malformed text instead of repairing it; both spellings of the scheme are
    // taken.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        return QStringLiteral("\"%1\" is no postgresql://user@host:port/dbname").arg(text);
    // A password in the URL is refused before anything else is read from it.
    if (!url.password().isEmpty())
        return QStringLiteral("the password does not belong on the command line: put it into ~/.pgpass "
                              "(or the file PGPASSFILE names) or PGPASSWORD");
    if (url.hasFragment())
        return QStringLiteral("\"%1\": nothing may follow #").arg(url.toString(QUrl::RemovePassword));
    a = TLineDbAddress();
    // An empty host leaves the address's default host; the port defaults to 5432.
    if (!url.host().isEmpty())
        a.Host = url.host();
    a.Port = url.port(5432);
    a.User = url.userName();
    // path() begins with the slash, which mid(1) drops: "/line" gives "line", while "/" and "/a/b"
    // are refused.
    a.Database = url.path().mid(1);
    if (a.Database.isEmpty() || a.Database.contains(QLatin1Char('/')))
        return QStringLiteral("\"%1\" names no database (postgresql://user@host:port/dbname)").arg(text);
    // The line's defaults: a dead host or a cut network is noticed within seconds.
    QMap<QString, QString> options{{"connect_timeout", "5"},     {"keepalives", "1"},
                                   {"keepalives_idle", "5"},     {"keepalives_interval", "2"},
                                   {"keepalives_count", "3"},    {"tcp_user_timeout", "10000"}};
    // The query may set only these numeric options, sslmode from a fixed list and the three
    // certificate file paths; any other key is refused.
    static const QStringList numeric{"connect_timeout", "statement_timeout", "keepalives_idle",
                                     "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
    static const QStringList modes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
    static const QStringList files{"sslrootcert", "sslcert", "sslkey"};
    // A value may hold no whitespace, semicolon, quote or backslash, since the options are joined
    // with semicolons into the connect string.
    static const QRegularExpression plain(QStringLiteral("^[^\\s;'\"\\\\]+$"));
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        bool ok = plain.match(value).hasMatch();
        // For a numeric option the conversion decides ok; sslmode must be one of the listed modes.
        if (numeric.contains(key))
            value.toUInt(&ok);
        else if (key == QLatin1String("sslmode"))
            ok = modes.contains(value);
        else if (!files.contains(key))
            return QStringLiteral("\"%1\": the option %2 is not taken (%3, sslmode, %4)")
                .arg(url.toString(QUrl::RemovePassword), key, numeric.join(QStringLiteral(", ")),
                     files.join(QStringLiteral(", ")));
        if (!ok)
            return QStringLiteral("\"%1\": %2=%3 is no value of that option").arg(url.toString(QUrl::RemovePassword), key, value);
        // statement_timeout is not passed as a connect option; Connect sets it with set_config
        // once the connection is open. Every other key overrides the defaults above.
        if (key == QLatin1String("statement_timeout"))
            a.StatementTimeoutMs = value.toInt();
        else
            options[key] = value;
    }
    // QMap iterates in key order, so the options come out sorted.
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        a.Options << it.key() + QLatin1Char('=') + it.value();
    return QString();
}

QString DefaultLineDbPendingFile()
{
    // The state folder; a file an earlier version kept in the data folder goes on being used
    // until it is moved, so that no kept record is lost.
    const QString name = QStringLiteral("line-db-pending.jsonl");
    return kiv::FileToRead({{kiv::UserStateFolder() + name},
                            {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/flashwright/") + name,
                             true}});
}

TLineDatabase::TLineDatabase(TLineDbAddress address, QString pendingFile)
        : FAddress(std::move(address)), FPendingFile(std::move(pendingFile)),
          FConnection(QStringLiteral("flashwright-line-%1").arg(++ConnectionCount))
{}

TLineDatabase::~TLineDatabase()
{
    {
        // db lives in its own scope, so the handle is released before removeDatabase, which
        // expects no handle to the connection to remain.
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

QString TLineDatabase::Failure(const QString &what) const
{
    return QStringLiteral("Cannot reach the line database at %1: %2").arg(FAddress.Shown(), what);
}

// A connection error reads as not reaching the database; any other error as a refused statement.
QString TLineDatabase::Failure(const QSqlError &error) const
{
    if (error.type() == QSqlError::ConnectionError)
        return Failure(CauseOf(error));
    return QStringLiteral("The line database at %1 refused a statement: %2")
        .arg(FAddress.Shown(), CauseOf(error));
}

QString TLineDatabase::Connect()
{
    // Reuses the named connection when it exists; false keeps database() from opening it.
    QSqlDatabase db = QSqlDatabase::contains(FConnection)
                          ? QSqlDatabase::database(FConnection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FConnection);
    // An invalid handle means the QPSQL driver could not be loaded.
    if (!db.isValid())
        return QStringLiteral("The line database needs Qt SQL's PostgreSQL driver, which is not installed: "
                              "install the package libqt6sql6-psql (sudo apt install libqt6sql6-psql)");
    // An open connection is used as it is; its settings and schema were handled when this method
    // opened it.
    if (db.isOpen())
        return QString();
    db.setHostName(FAddress.Host);
    db.setPort(FAddress.Port);
    db.setUserName(FAddress.User);
    db.setDatabaseName(FAddress.Database);
    // The URL's options plus application_name, joined with semicolons for the driver's connect
    // options.
    db.setConnectOptions((FAddress.Options + QStringList{QStringLiteral("application_name=flashwright")})
                             .join(QLatin1Char(';')));
    if (!db.open())
        return Failure(CauseOf(db.lastError()));
    // The schema's version first: a station changes nothing when it is current, so that its role
    // needs no right to change the schema. The server's notices are no news for the user.
    QString problem;
    {
        QSqlQuery q(db);
        QSqlError error;
        // Each step runs only when the one before it succeeded, and a failure leaves its error in
        // error. The timeout is set for the session and passed as text. to_regclass gives NULL for
        // a missing table, so a database without the version table counts as version 0.
        bool ok = Exec(q, "SET client_min_messages TO warning", {}, error) &&
                  Exec(q, "SELECT set_config('statement_timeout', :ms, false)",
                       {{":ms", QString::number(FAddress.StatementTimeoutMs)}}, error) &&
                  Exec(q, "SELECT to_regclass('fw_schema_version') IS NOT NULL", {}, error) && q.next();
        const bool versioned = ok && q.value(0).toBool();
        int version = 0;
        if (ok && versioned) {
            ok = Exec(q, "SELECT coalesce(max(version), 0) FROM fw_schema_version", {}, error) && q.next();
            version = ok ? q.value(0).toInt() : 0;
        }
        // A newer schema is refused, since its tables may not match this program; an older or
        // missing one is brought up to date by running the schema file.
        if (!ok)
            problem = Failure(error);
        else if (version > LineDatabaseSchemaVersion)
            problem = QStringLiteral("The line database at %1 has schema version %2; this program knows %3 "
                                     "(update the program)")
                          .arg(FAddress.Shown())
                          .arg(version)
                          .arg(LineDatabaseSchemaVersion);
        else if (version < LineDatabaseSchemaVersion)
            problem = RunSchema(q, version);
    }
    if (!problem.isEmpty())
        db.close(); // after the query is gone: the driver wants its statements freed first
    return problem;
}

QString TLineDatabase::RunSchema(QSqlQuery &q, int version)
{
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlError error;
    // All statements and the commit run in one transaction: the whole schema is applied, or after
    // the rollback none of it is.
    bool ok = db.transaction();
    if (!ok)
        error = db.lastError();
    for (const QString &statement : SchemaStatements()) {
        if (!ok)
            break;
        ok = q.exec(statement);
        if (!ok)
            error = q.lastError();
    }
    if (ok && !db.commit()) {
        ok = false;
        error = db.lastError();
    }
    if (ok)
        return QString();
    db.rollback();
    // A missing right is reported with what the tables' owner must run instead; other errors read
    // as a refused statement.
    if (error.nativeErrorCode() == QLatin1String(InsufficientPrivilege))
        return QStringLiteral("The line database at %1 has %2; this program needs schema version %3, and the "
                              "role %4 may not make it: the tables' owner runs flashwright-cli db init --db "
                              "postgresql://OWNER@%1/%5 (or share/flashwright/line-database.sql)")
            .arg(FAddress.Shown(),
                 version == 0 ? QStringLiteral("no schema") : QStringLiteral("schema version %1").arg(version),
                 QString::number(LineDatabaseSchemaVersion), FAddress.User, FAddress.Database);
    return Failure(error);
}

QString TLineDatabase::Initialise()
{
    const QString problem = Connect();
    if (!problem.isEmpty())
        return problem;
    // Connect made or updated the schema when it was missing or older; a current one is run
    // again, which only adds what is missing.
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlQuery q(db);
    // The schema runs even when it is current; version is used only in the message on failure.
    return RunSchema(q, LineDatabaseSchemaVersion);
}

QString TLineDatabase::Open()
{
    const QString problem = Connect();
    if (!problem.isEmpty())
        return problem;
    // Opening also replays the pending records, and a failure there is the result.
    return StorePending();
}

QString TLineDatabase::InTransaction(const TTransactionWork &work)
{
    QString problem;
    // A connection that broke since the last call is made again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        problem = Connect();
        if (!problem.isEmpty())
            return problem;
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        QSqlError error;
        QString refusal;
        // work runs only when the transaction began; it sets refusal for a fault that another
        // attempt cannot help.
        bool ok = db.transaction();
        if (!ok)
            error = db.lastError();
        {
            // Gone before the connection may close: the driver frees its statements first.
            QSqlQuery q(db);
            ok = ok && work(q, error, refusal);
        }
        // A refusal is returned at once, without another attempt and without closing the
        // connection.
        if (!refusal.isEmpty()) {
            db.rollback();
            return refusal;
        }
        if (ok && !db.commit()) {
            ok = false;
            error = db.lastError();
        }
        if (ok)
            return QString();
        // Any other failure rolls back and closes the connection, so the next attempt's Connect
        // opens it anew; after two failed attempts the last failure is returned.
        db.rollback();
        db.close();
        problem = Failure(error);
    }
    return problem;
}

QString TLineDatabase::Reserve(int count, QStringList &numbers, QList<QPair<QString, QString>> &dropped)
{
    numbers.clear();
    dropped.clear();
    // Numbers belong to a month: the yyMM of the current local date, followed by a counter.
    const QString yymm = QDate::currentDate().toString(QStringLiteral("yyMM"));
    const QString station = StationHostName();
    const qint64 pid = CurrentProcessId();
    QStringList taken;
    QList<QPair<QString, QString>> gone;
    // The work clears its outputs first because InTransaction may run it twice; numbers and
    // dropped are set only after a commit.
    const QString problem = InTransaction([&](QSqlQuery &q, QSqlError &error, QString &refusal) {
        taken.clear();
        gone.clear();
        // This station's reservations whose process is gone: the numbers may be on sensors.
        bool ok = Exec(q,
                       "SELECT serial, pid FROM fw_serial_number WHERE state = 'reserved' AND station = :station "
                       "AND pid <> :pid FOR UPDATE",
                       {{":station", station}, {":pid", pid}}, error);
        // The rows are gathered before any is changed, since the same query object runs the
        // updates.
        QList<QPair<QString, qint64>> held;
        while (ok && q.next())
            held << qMakePair(q.value(0).toString(), q.value(1).toLongLong());
        // A reservation whose process still runs is left alone. The others become unknown and get
        // a record whose key names the station, process and serial, so dropping the same one twice
        // stores one record.
        for (const auto &[serial, holder] : std::as_const(held)) {
            if (!ok || ProcessIsRunning(holder))
                continue;
            TProductionRecord r;
            r.Time = QDateTime::currentDateTimeUtc();
            r.Host = station;
            r.ProgramVersion = FProgramVersion;
            r.Outcome = QString::fromLatin1(ReservationDroppedOutcome);
            r.Message = QStringLiteral("reserved by process %1 of %2, which ended without saying what became of it")
                            .arg(holder)
                            .arg(station);
            r.SerialGiven = serial;
            r.SerialUse = TSerialUse::Unknown;
            r.Key = QStringLiteral("%1/%2/dropped/%3").arg(station).arg(holder).arg(serial);
            ok = Exec(q, "UPDATE fw_serial_number SET state = 'unknown', changed = now() WHERE serial = :serial",
                      {{":serial", serial}}, error) &&
                 InsertRecord(q, r, error);
            gone << qMakePair(serial, r.Message);
        }
        // Free numbers of this month come first, lowest first; SKIP LOCKED leaves rows that
        // another transaction holds at this moment to it.
        ok = ok && Exec(q,
                       "SELECT serial FROM fw_serial_number WHERE state = 'free' AND serial LIKE :month "
                       "ORDER BY serial LIMIT :count FOR UPDATE SKIP LOCKED",
                       {{":month", yymm + QLatin1Char('%')}, {":count", count}}, error);
        while (ok && q.next())
            taken << q.value(0).toString();
        for (const QString &serial : std::as_const(taken))
            ok = ok && Exec(q,
                            "UPDATE fw_serial_number SET state = 'reserved', station = :station, pid = :pid, "
                            "changed = now() WHERE serial = :serial",
                            {{":station", station}, {":pid", pid}, {":serial", serial}}, error);
        // The numbers still missing come from the month's counter. The upsert claims them in one
        // step and returns the counter after them. Example: with a new month and 3 missing, next
        // is 4 and counters 1 to 3 are used; a counter already at 10 becomes 13, giving 10 to 12.
        const int fresh = count - int(taken.size());
        if (!ok || fresh <= 0)
            return ok;
        ok = Exec(q,
                  "INSERT INTO fw_serial_counter (yymm, next_counter) VALUES (:yymm, :after) "
                  "ON CONFLICT (yymm) DO UPDATE SET next_counter = fw_serial_counter.next_counter + :fresh "
                  "RETURNING next_counter",
                  {{":yymm", yymm}, {":after", 1 + fresh}, {":fresh", fresh}}, error) &&
             q.next();
        const int next = ok ? q.value(0).toInt() : 0;
        // next - 1 is the highest counter claimed; past LastSerialCounter the whole reservation is
        // refused and rolled back.
        if (ok && next - 1 > LastSerialCounter) {
            refusal = QStringLiteral("The line database at %1 has no serial number left in %2 (the counter "
                                     "reached %3)")
                          .arg(FAddress.Shown(), yymm)
                          .arg(LastSerialCounter);
            return false;
        }
        for (int c = next - fresh; ok && c < next; ++c) {
            // The counter is padded with zeros to SerialCounterLength digits after the month.
            const QString serial =
                yymm + QStringLiteral("%1").arg(c, SerialCounterLength, 10, QLatin1Char('0'));
            ok = Exec(q,
                      "INSERT INTO fw_serial_number (serial, state, station, pid) "
                      "VALUES (:serial, 'reserved', :station, :pid)",
                      {{":serial", serial}, {":station", station}, {":pid", pid}}, error);
            taken << serial;
        }
        return ok;
    });
    // Results are passed out only after the transaction committed.
    if (problem.isEmpty()) {
        numbers = taken;
        dropped = gone;
    }
    return problem;
}

QString TLineDatabase::Store(const QString &number, TSerialUse use, const TProductionRecord &r)
{
    return InTransaction([&](QSqlQuery &q, QSqlError &error, QString &) {
        bool ok = true;
        // A record without a number inserts the record alone.
        if (!number.isEmpty())
            ok = Exec(q, "UPDATE fw_serial_number SET state = :state, changed = now() WHERE serial = :serial",
                      {{":state", StateOf(use)}, {":serial", number}}, error);
        return ok && InsertRecord(q, r, error);
    });
}

QString TLineDatabase::StorePending()
{
    // Counts for this pass: records stored, and lines left because they are not this database's.
    FReplayed = FWaitingForOthers = 0;
    if (!QFile::exists(FPendingFile))
        return QString();
    TReplacedFile file;
    QByteArray text;
    QString problem = file.Open(FPendingFile, true);
    if (problem.isEmpty())
        problem = file.ReadAll(text);
    if (!problem.isEmpty())
        return QStringLiteral("The pending records cannot be read: ") + problem;
    QByteArray left;
    QString failure;
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QString number;
        TSerialUse use = TSerialUse::None;
        TProductionRecord record;
        // Parses without exceptions: a broken line gives the discarded value, which is not an
        // object, so the line is kept.
        const nlohmann::json entry = nlohmann::json::parse(line.toStdString(), nullptr, false);
        // Only the records of this database go in here; a line this program cannot read is kept too.
        const bool ours = entry.is_object() && entry.value("database", std::string()) == FAddress.Key().toStdString();
        // After the first failed store, every later line is kept unchanged, so records keep their
        // order and the server is not tried again in this pass.
        if (!ours || !failure.isEmpty() || !FromPendingEntry(entry, number, use, record)) {
            // Unparseable lines count here too, as they are no object of this database.
            FWaitingForOthers += !ours;
            left += line + '\n';
            continue;
        }
        failure = Store(number, use, record);
        if (!failure.isEmpty())
            left += line + '\n';
        else
            ++FReplayed;
    }
    // The file is rewritten only when what is left differs from what was read, as after a stored
    // line.
    if (left != text) {
        problem = file.Replace(left);
        if (!problem.isEmpty())
            return QStringLiteral("The pending records cannot be written back: ") + problem;
    }
    // A failed store is returned even after the file was written back; Finish then keeps the new
    // record too.
    return failure;
}

QString TLineDatabase::Finish(const QString &number, TSerialUse use, const TProductionRecord &record)
{
    // Pending records go first; when one of them fails, the new record is not sent but kept in the
    // file behind them.
    QString problem = StorePending();
    if (problem.isEmpty())
        problem = Store(number, use, record);
    if (problem.isEmpty())
        return QString();
    // The result joins the problem with where the record went, so it is never empty here.
    return KeepLineDbRecord(FPendingFile, FAddress, number, use, record, problem);
}

QString KeepLineDbRecord(const QString &pendingFile, const TLineDbAddress &address, const QString &number,
                         TSerialUse use, const TProductionRecord &record, const QString &problem)
{
    // Kept until the server can be reached again.
    QDir().mkpath(QFileInfo(pendingFile).absolutePath());
    TReplacedFile file;
    QString kept = file.Open(pendingFile, true);
    if (kept.isEmpty())
        kept = file.Append(QByteArray::fromStdString(PendingEntry(address.Key(), number, use, record).dump()) + '\n');
    if (!kept.isEmpty())
        return problem + QStringLiteral("; the record of %1 is lost: %2").arg(record.Port, kept);
    return problem + QStringLiteral("; the record of %1 is kept in %2 until then").arg(record.Port, pendingFile);
}

QString TLineDatabase::ReadRecords(const QString &serial, const QDate &since, QList<TProductionRecord> &records)
{
    records.clear();
    QString problem = Connect();
    if (!problem.isEmpty())
        return problem;
    // The times as the production log writes them: UTC with milliseconds.
    QString sql = QStringLiteral(
        "SELECT to_char(time_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), host, port, device, "
        "by_id, image, image_sha256, outcome, message, serial_given, serial_used, serial_read, id_read, seconds, "
        "station, operator, to_char(started_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "serial_before, firmware_updated, image_version, image_type, program_version, record_key "
        "FROM fw_production_record WHERE true");
    QVariantMap values;
    if (!serial.isEmpty()) {
        sql += QStringLiteral(" AND (serial_given = :serial OR serial_before = :serial)");
        values[QStringLiteral(":serial")] = serial;
    }
    if (since.isValid()) {
        sql += QStringLiteral(" AND time_utc >= :since");
        // since counts from midnight UTC of that day.
        values[QStringLiteral(":since")] = QDateTime(since, QTime(0, 0), Qt::UTC);
    }
    // id orders records that have the same time.
    sql += QStringLiteral(" ORDER BY time_utc, id");
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        QSqlError error;
        // Exec takes Latin-1 text; the serial and the date are bound values, not part of the text.
        const QByteArray statement = sql.toLatin1();
        if (!Exec(q, statement.constData(), values, error))
            problem = Failure(error);
        while (problem.isEmpty() && q.next()) {
            const auto text = [&](int column) { return q.value(column).toString(); };
            TProductionRecord r;
            r.Time = QDateTime::fromString(text(0), Qt::ISODateWithMs);
            r.Host = text(1);
            r.Port = text(2);
            r.Device = text(3);
            r.ById = text(4);
            r.Image = text(5);
            r.ImageSha256 = text(6);
            r.Outcome = text(7);
            r.Message = text(8);
            r.SerialGiven = text(9);
            // An empty column gives None, not whatever SerialUseFromText makes of empty text.
            r.SerialUse = text(10).isEmpty() ? TSerialUse::None : SerialUseFromText(text(10));
            r.SerialRead = text(11);
            r.IdRead = text(12);
            r.Seconds = q.value(13).toDouble();
            r.Station = text(14);
            r.Operator = text(15);
            r.Started = q.value(16).isNull() ? QDateTime() : QDateTime::fromString(text(16), Qt::ISODateWithMs);
            r.SerialBefore = text(17);
            // NULL maps back to -1, the value InsertRecord stores as NULL.
            r.FirmwareUpdated = q.value(18).isNull() ? -1 : q.value(18).toBool() ? 1 : 0;
            r.ImageVersion = text(19);
            r.ImageType = text(20);
            r.ProgramVersion = text(21);
            r.Key = text(22);
            records << r;
        }
    }
    if (!problem.isEmpty())
        db.close(); // after the query is gone: the driver wants its statements freed first
    return problem;
}

int TLineDatabase::PendingCount() const
{
    // Counts the lines of every database, not only this one's; a file that cannot be opened counts
    // as 0.
    QFile f(FPendingFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

} // namespace flashwright
