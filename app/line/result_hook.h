#pragma once
// The result hook of a line run (--on-result): a command run once for every sensor that ended,
// with the sensor's JSON result (the document --json prints for it) on its standard input, for
// label printers and pushes to a plant's systems.
//
// The command is split into program and arguments as QProcess::splitCommand does (double quotes
// group, no shell: no variables, no globbing, no pipes); the sensor's data goes to the standard
// input only, never into the command line. Each run is an asynchronous QProcess served by the
// caller's event loop, so the station goes on while a hook runs; one that runs longer than its
// time limit is killed. A failure (the command cannot start, ends with a status other than 0,
// crashes or is killed) is passed to the warning function as one line that names the command and
// the cause; it never changes the sensor's outcome or the run's exit status.
//
// Main thread only. TResultHooks owns its processes; Wait() serves them in a local event loop
// until each has ended (each within its limit). A hook still running when the object goes is
// killed and awaited.

#include "app/line/line_run_options.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <functional>
#include <list>

class QProcess;
class QTimer;

namespace flashwright {

// What is wrong with the command of --on-result (empty when it names a program).
QString ResultHookProblem(const QString &command);

class TResultHooks {
public:
    // command: the text of --on-result (empty: no hook runs); limitMs: ResultHookLimitMs unless
    // a test needs a shorter one; warn: gets each failure's line.
    TResultHooks(const QString &command, int limitMs, std::function<void(const QString &)> warn);
    ~TResultHooks();
    TResultHooks(const TResultHooks &) = delete;
    TResultHooks &operator=(const TResultHooks &) = delete;

    // Starts the command for one sensor's result.
    void Run(const nlohmann::json &result);
    // The hooks that have not ended yet.
    int Running() const { return int(FRuns.size()); }
    // Serves the running hooks until each has ended or was killed at its limit.
    void Wait();

private:
    struct TRun {
        QProcess *Process = nullptr;
        QTimer *Limit = nullptr;
        bool Killed = false;
    };
    void End(std::list<TRun>::iterator run, const QString &failure);

    QString FCommand;
    QString FProgram;
    QStringList FArguments;
    int FLimitMs;
    std::function<void(const QString &)> FWarn;
    std::list<TRun> FRuns;
    std::function<void()> FAllEnded;
};

} // namespace flashwright
