#pragma once
// What each command of the command line runs, once its arguments are checked
// (cli_arguments.h) and the units are started (RunCli, cli_runner.h). Each returns the exit
// status (CliExit*, app/line/line_run_options.h) and prints its result: the text on the output
// stream, or one JSON document with --json; notes and warnings go to the error stream.
//
// Main thread only; one run at a time. RunOperation installs the process box view (a progress
// line, cli_console.h) and the SIGINT and SIGTERM catcher for the run and puts the previous ones
// back at its end; a signal cancels the operation and gives 130 (SIGINT) or 143 (SIGTERM).
// Nothing here raises: a failure of the sensor, the files or the line database is the run's
// result. The streams are the caller's.

#include "app/cli/cli_arguments.h"

#include <cstdio>

namespace flashwright {

// update (one port), read-serial, write-serial, read-id, write-id: the operation on the sensor
// at --port, its production record (update) and its result.
int RunOperation(const TCliOptions &options, FILE *out, FILE *err);
// ports: the serial devices with the fields of the device window; --json as fields.
int PrintSerialDevices(bool json, FILE *out, FILE *err);
// info: what the firmware file holds and whether it is sound; 0 for a sound GBL image.
int PrintImageInfo(const TCliOptions &options, FILE *out);
// db init: the schema file run by the tables' owner.
int InitLineDatabase(const TCliOptions &options, FILE *out, FILE *err);

} // namespace flashwright
