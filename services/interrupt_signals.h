#pragma once
// Ctrl+C (SIGINT) and SIGTERM during a run of the command line, and signals passed on to child
// processes.
//
// TInterruptSignals catches SIGINT and SIGTERM while it lives and puts the handlers that were in
// force back when it ends. The handler only notes the number of the signal that arrived last
// (an atomic store, safe in a signal handler) and writes one byte to the catcher's wake-up pipe
// (write is safe there too); nothing else happens in it. Waiting code notices the signal by
// reading Caught() from its own loop (the pump of a script run, an operation's waits) or is woken
// by the event loop (OnCaught: the pipe's read end behind a socket notifier, so an idle loop
// needs no timer), and turns it into a cancel there: the process-wide abort flag
// (services/op_abort.h), forwarding to workers, the end of a wait.
//
// Main thread only; one catcher at a time owns the signals. A catcher made while another lives
// takes them over and hands them back when it ends; both read the same caught number, which every
// new catcher clears. The constructor raises Exception naming the call and the system's message
// ("sigaction(SIGINT) failed: ...", "pipe2 failed: ...") when a handler or the pipe cannot be
// made; the handlers already replaced are put back first. Putting them back never raises.
//
// Every signal system call of the program's run lives in the platform file
// (interrupt_signals_posix.cpp: sigaction, kill, the self-pipe); a Windows build supplies
// interrupt_signals_win.cpp (SetConsoleCtrlHandler, with CTRL_C_EVENT as SIGINT and the close
// events as SIGTERM, an event object behind a QWinEventNotifier; TerminateProcess for
// SendSignal).

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace kiv {

// Whether a system call that the signal interrupts fails (EINTR) or is started again.
enum class TInterruptedCalls { Fail, Restart };

class TInterruptSignals {
public:
    explicit TInterruptSignals(TInterruptedCalls calls = TInterruptedCalls::Fail);
    ~TInterruptSignals();
    TInterruptSignals(const TInterruptSignals &) = delete;
    TInterruptSignals &operator=(const TInterruptSignals &) = delete;

    // The signal that arrived last since this catcher was made (SIGINT or SIGTERM), else 0.
    int Caught() const;
    // From now on, woken is called on the main thread, from its event loop, after a signal
    // arrived (once for signals that arrive close together: read Caught() there). Replaces an
    // earlier call's function; ends with the catcher or with context.
    void OnCaught(QObject *context, std::function<void()> woken);

private:
    struct TPrevious;
    std::unique_ptr<TPrevious> FPrevious;
};

// Sends sig to the process pid (a worker). Empty on success, else the failure naming the call
// and the system's message ("kill(4711, SIGTERM) failed: No such process").
QString SendSignal(qint64 pid, int sig);

} // namespace kiv
