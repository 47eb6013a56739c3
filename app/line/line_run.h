#pragma once
// Many sensors at once, for production lines: "update" with several --port arguments, and the
// station that updates every serial port that arrives.
//
// Each sensor is updated by a worker: a child process of this program running the single-port
// update ("update --worker --json --port COMn ..."), whose JSON result is read back. A fault, a
// hang or a crash on one port never stops or corrupts another, and the single-port path stays
// the only code that talks to a sensor. The parent checks the image before any worker starts,
// reserves the serial numbers (consecutive from --serial, or from the shared counter file,
// app/line/serial_counter.h), shows each worker's progress, forwards SIGINT and SIGTERM to every
// worker and waits until each has released its port; a worker whose parent was killed ends as
// if cancelled (TerminateWithParent, app/line/line_files.h). A worker appends its own line to the
// production log (app/line/production_log.h); the parent writes the line of a worker that ended
// without a result.
//
// Main thread only: the workers are served by a local event loop that runs until the last one
// ended (for the station: until a signal). Returns the exit status (CliExit*, line_run_options.h).

#include "app/line/line_run_options.h"

#include <cstdio>

namespace flashwright {

// The station's check for mapped ports whose device appeared or went (besides the hot-plug
// watcher's events).
constexpr int StationScanIntervalMs = 500;
// The environment variable that gives a worker its parent's process ID.
inline constexpr char WorkerParentVariable[] = "FLASHWRIGHT_WORKER_PARENT";

// update with several ports: every port at once, one table (or one JSON document) at the end.
int RunLineUpdate(const TLineOptions &options, FILE *out, FILE *err);
// station: every port that arrives is updated once; ends with SIGINT or SIGTERM.
int RunStation(const TLineOptions &options, FILE *out, FILE *err);

// The numbers count numbers from first on ("25120001", 3: ..01, ..02, ..03). Empty with the
// reason in problem when the four-digit counter behind YYMM would pass 9999.
QStringList ConsecutiveSerials(const QString &first, int count, QString &problem);

} // namespace flashwright
