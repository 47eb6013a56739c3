/*
 * Runs the --on-result command once per result, several runs at a time, giving each its JSON on
 * standard input and killing it after the time limit. Run starts a process and a single-shot timer
 * kept in FRuns. Every ending goes through End, which removes the entry, warns with the cause and,
 * once no run is left, wakes Wait. Wait runs a local event loop until every run has ended.
 */
#include "app/line/result_hook.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace flashwright {

QString ResultHookProblem(const QString &command)
{
    // A command that splits to nothing, such as blanks only, is refused.
    if (QProcess::splitCommand(command).isEmpty())
        return QStringLiteral("--on-result needs a command");
    return QString();
}

TResultHooks::TResultHooks(const QString &command, int limitMs, std::function<void(const QString &)> warn)
        : FCommand(command), FLimitMs(limitMs), FWarn(std::move(warn))
{
    FArguments = QProcess::splitCommand(command);
    if (!FArguments.isEmpty())
        FProgram = FArguments.takeFirst();
}

TResultHooks::~TResultHooks()
{
    for (TRun &run : FRuns) {
        QObject::disconnect(run.Process, nullptr, nullptr, nullptr);
        run.Process->kill();
        // Each remaining run is killed and awaited for up to the time limit.
        run.Process->waitForFinished(FLimitMs);
        delete run.Process;
        delete run.Limit;
    }
}

void TResultHooks::Run(const nlohmann::json &result)
{
    // With no program, no entry is made, so Wait returns at once.
    if (FProgram.isEmpty())
        return;
    // A std::list keeps this iterator valid while other runs are added or erased, so the lambdas
    // may hold it.
    const auto run = FRuns.insert(FRuns.end(), TRun{new QProcess, new QTimer, false});
    QProcess *p = run->Process;
    QTimer *limit = run->Limit;
    const QString port = QString::fromStdString(result.value("port", std::string()));
    // What the hook prints on its output would mix with the station's results: only its error
    // stream reaches the terminal.
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QByteArray document = QByteArray::fromStdString(result.dump()) + '\n';
    // The document is written once the process has started, and standard input is then closed so
    // the command sees the end of its input.
    QObject::connect(p, &QProcess::started, [p, document] {
        p->write(document);
        p->closeWriteChannel();
    });
    const auto named = [this, port](const QString &cause) {
        return QStringLiteral("the result command \"%1\" for %2 %3").arg(FCommand, port, cause);
    };
    QObject::connect(p, &QProcess::errorOccurred, [this, run, p, named](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            End(run, named(QStringLiteral("could not be started: ") + p->errorString()));
    });
    QObject::connect(p, &QProcess::finished, [this, run, p, named](int code, QProcess::ExitStatus status) {
        // A kill by the timer is checked first, so a time-limit stop is not reported as a crash.
        if (run->Killed)
            End(run, named(QStringLiteral("was killed after its time limit of %1 s").arg(FLimitMs / 1000.0)));
        else if (status != QProcess::NormalExit)
            End(run, named(QStringLiteral("crashed: ") + p->errorString()));
        else if (code != 0)
            End(run, named(QStringLiteral("ended with status %1").arg(code)));
        else
            End(run, QString());
    });
    limit->setSingleShot(true);
    // The timer only marks the run and kills it; the finished signal then ends the run through
    // End.
    QObject::connect(limit, &QTimer::timeout, [run, p] {
        run->Killed = true;
        p->kill();
    });
    limit->start(FLimitMs);
    p->start(FProgram, FArguments);
}

void TResultHooks::End(std::list<TRun>::iterator run, const QString &failure)
{
    // Called from the process's own signal: the objects go once it has returned.
    QObject::disconnect(run->Process, nullptr, nullptr, nullptr);
    QObject::disconnect(run->Limit, nullptr, nullptr, nullptr);
    run->Limit->stop();
    run->Process->deleteLater();
    run->Limit->deleteLater();
    // Erasing invalidates run, so nothing after this line touches it.
    FRuns.erase(run);
    if (!failure.isEmpty() && FWarn)
        FWarn(failure);
    if (FRuns.empty() && FAllEnded)
        FAllEnded();
}

void TResultHooks::Wait()
{
    if (FRuns.empty())
        return;
    QEventLoop loop;
    // FAllEnded is set only during Wait, so End quits this loop when the last run ends.
    FAllEnded = [&loop] { loop.quit(); };
    loop.exec();
    FAllEnded = nullptr;
}

} // namespace flashwright
