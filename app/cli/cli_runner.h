#pragma once
// The command-line front end: parses its arguments (cli_arguments.h), starts the units and the
// warning echo, checks the shared files of a line run and hands the command to what runs it
// (cli_commands.h, the line's app/line/line_run.h, the script run cli_script.h). Main thread
// only; one run at a time (the process box view, the log-file hook and the SIGINT and SIGTERM
// handlers are installed for the run and the previous ones put back at its end). Nothing is
// raised: every failure is printed and given as the exit status.

#include "app/cli/cli_arguments.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstdio>

namespace flashwright {

// Runs the command and returns the exit status (CliExit*).
int RunCli(const QStringList &args, FILE *out = stdout, FILE *err = stderr,
           const QList<QByteArray> &rawArgs = {});

} // namespace flashwright
