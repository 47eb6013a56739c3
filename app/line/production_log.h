#pragma once
// The production log: one CSV line (RFC 4180, CRLF line ends) per sensor that a station
// handled (columns are only ever added at the end, so that what reads the first ones goes on), appended to a file that any number of workers and stations share. The header line is
// written when the file is new. Each line goes out in one write under the file's exclusive lock
// (app/line/line_files.h) and is on the disk before AppendProductionRecord returns, so a worker reports
// success only for a sensor whose line is kept. Any thread.

#include "app/sensor/operation_outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace flashwright {

struct TProductionRecord {
    QDateTime Time; // UTC
    QString Host;
    QString Port;   // "COM33"
    QString Device; // "/dev/ttyUSB0"
    QString ById;   // "/dev/serial/by-id/..." or empty
    QString Image;  // the image file's name
    QString ImageSha256;
    QString Outcome; // "ok" or the failure's code
    QString Message;
    QString SerialGiven;
    TSerialUse SerialUse = TSerialUse::None;
    QString SerialRead;
    QString IdRead;       // update with the serial step: the identification read before it
                          // (IdentificationUnknown when the sensor did not give it)
    double Seconds = 0;
    // What traces the unit (the log's later columns, so that readers of the first ones go on):
    QString Station;         // the station's name (--station; the host name unless given)
    QString Operator;        // the login name the station runs under
    QDateTime Started;       // UTC; when the sensor's run began
    QString SerialBefore;    // the sensor's serial number before the serial step
    int FirmwareUpdated = -1; // 1 the whole image went in, 0 not, -1 unknown (no result)
    QString ImageVersion;    // the image's application version
    QString ImageType;       // "plain", "encrypted (AES-CCM)", ...
    // For the line database only (the CSV log has no columns for them):
    QString ProgramVersion;
    QString Key; // unique per record: station, process, time and port
};

// The outcome column of a success.
constexpr const char *ProductionOutcomeOk = "ok";

QByteArray ProductionLogHeader();
QByteArray ProductionLogLine(const TProductionRecord &record);
// One field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line end.
QByteArray CsvField(const QString &text);
// A cell of the log as a spreadsheet shows it as text, never as a formula: a text that begins
// with "=", "+", "-", "@", a tab or a carriage return (after any apostrophes) gets an apostrophe
// in front. LogCellValue takes the cell back to the text it was.
QString LogCellText(const QString &text);
QString LogCellValue(const QString &cell);

// Whether the file can be opened for appending (it is made, empty, when missing): checked before
// any sensor is touched. Empty on success, else the failure naming the file.
QString CheckProductionLog(const QString &fileName);

// Appends the record's line; empty on success, else the failure naming the file.
QString AppendProductionRecord(const QString &fileName, const TProductionRecord &record);

} // namespace flashwright
