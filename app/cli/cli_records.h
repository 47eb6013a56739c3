#pragma once
// history and report: what the production records of the line tell, read from the line database
// (--db; read-only statements, so that the reporting role may run them) or from the CSV
// production log (--log). Main thread only; nothing raises: a source that cannot be read is the
// run's result (exit 1). The streams are the caller's.

#include "app/cli/cli_arguments.h"

#include <cstdio>

namespace flashwright {

// Checks the arguments of history and report: exactly one source, a serial number for history,
// --since as YYYY-MM-DD and --by as one of the groupings for report. Empty when they are sound,
// else what is wrong.
QString CheckRecordQuery(const TCliOptions &options);

// history SERIAL: the serial number's records as a table (or one JSON document); exit 0, or
// 1 when no record names it or the source cannot be read.
int PrintSerialHistory(const TCliOptions &options, FILE *out, FILE *err);
// report: the figures as tables (or one JSON document); exit 0, or 1 when the source cannot be
// read.
int PrintLineReport(const TCliOptions &options, FILE *out, FILE *err);

} // namespace flashwright
