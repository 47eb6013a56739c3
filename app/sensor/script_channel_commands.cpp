/*
 * Gives each script executer at most one serial channel to the sensor and registers the five COM_
 * words that use it. TScriptChannels is registered as an execution init and maps each executer to
 * its channel, closing that channel when a run starts and when it ends. The file-level pointer
 * Channels lets the words and the exported functions reach that one instance. COM_OPEN builds and
 * opens a port through the sensor_port helpers and hands it over with Take only once it is active.
 * COM_SEND, COM_WAIT and COM_READLN reach the channel through OpenChannel and work on the port
 * parser's received text, which WaitFor polls until a test holds or the time limit passes.
 */
#include "app/sensor/script_channel_commands.h"

#include "app/sensor/device_texts.h"
#include "app/sensor/operation_outcome.h"
#include "app/sensor/sensor_port.h"

#include "comm/comm_device.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/text_parser.h"
#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/ansi_codepage.h"
#include "services/delays.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/string_utils.h"

#include <algorithm>
#include <chrono>
#include <map>

using namespace kiv;

namespace flashwright {

namespace {

// The line end the sensor expects after a command.
const QByteArray SensorLineEnd("\r");
// The longest step of a wait between two looks at the received text.
constexpr std::int64_t WaitStepMs = 20;

// The name under which RegisterChannelCommands adds the channel list as an execution init.
const QString ChannelInitName = QStringLiteral("flashwright.ScriptChannel");

// One executer's channel and what its words remember.
struct TScriptChannel {
    std::unique_ptr<TCommPort> Port;
    // Port name, device path and channel name, captured before the open so that PortFailureOutcome
    // can name the port in open and write failures.
    TPortIdentity Identity;
    QString LastSent; // the last line sent, to know its echo
};

// The channels of all executers; closes each at the end of its executer's run.
class TScriptChannels : public TExecutionInit {
public:
    TScriptChannels();
    ~TScriptChannels() override;
    // Init and Done both close the executer's channel, so a run neither starts with nor leaves
    // behind a channel from an earlier one.
    void Init(TScriptExecuter *Caller) override { Close(Caller); }
    void Done(TScriptExecuter *Caller) override { Close(Caller); }

    TScriptChannel *Find(const TScriptExecuter *E)
    {
        const auto it = FChannels.find(E);
        return it == FChannels.end() ? nullptr : it->second.get();
    }
    // Any channel the executer already has is closed first, so an executer never holds two; the
    // reference returned is the stored channel.
    TScriptChannel &Take(const TScriptExecuter *E, std::unique_ptr<TScriptChannel> Channel)
    {
        Close(E);
        return *(FChannels[E] = std::move(Channel));
    }
    void Close(const TScriptExecuter *E)
    {
        const auto it = FChannels.find(E);
        if (it == FChannels.end())
            return;
        // The entry is moved out and erased before the port is touched, so the map no longer holds
        // it even when one of the closing steps throws.
        std::unique_ptr<TScriptChannel> channel = std::move(it->second);
        FChannels.erase(it);
        try {
            channel->Port->AddDebugComment(QStringLiteral("#---- Closed ----"));
            channel->Port->SetTerminal(nullptr);
            channel->Port.reset();
        } catch (...) {
            // Closing at the end of a run never replaces the run's own outcome.
        }
    }

private:
    std::map<const TScriptExecuter *, std::unique_ptr<TScriptChannel>> FChannels;
};

// The one live channel list: set by its constructor, cleared by its destructor only while it still
// points at that instance, null before RegisterChannelCommands.
TScriptChannels *Channels = nullptr;

TScriptChannels::TScriptChannels() { Channels = this; }

TScriptChannels::~TScriptChannels()
{
    // Close erases the first entry on each pass, so this loop ends once every channel is closed.
    while (!FChannels.empty())
        Close(FChannels.begin()->first);
    if (Channels == this)
        Channels = nullptr;
}

// Throws when no list is registered; the exported ScriptChannel and CloseScriptChannel test
// Channels themselves instead and never reach this throw.
TScriptChannels &AllChannels()
{
    if (!Channels)
        throw Exception(QStringLiteral("The channel words are not registered"));
    return *Channels;
}

// The open channel of the running executer; ERROR_COMM_NOT_OPENED and nullptr (with I-) when
// there is none.
TScriptChannel *OpenChannel(TScrExecuterDataRec &Ctx)
{
    TScriptChannel *channel = AllChannels().Find(Ctx.E);
    // A channel whose port is no longer active counts as not open here, but it stays in the map
    // until it is closed.
    if (channel && channel->Port->Active())
        return channel;
    Ctx.E->SetError(ERROR_COMM_NOT_OPENED, 0, Say("Script_NotOpened", "No port is open (COM_OPEN first)."));
    return nullptr;
}

// The received text as the sensor sent it (the receive path decoded the bytes with the ANSI
// code page; the sensor speaks UTF-8).
QString FromSensor(const QString &received) { return QString::fromUtf8(StrUnicodeToAnsi(received)); }
// A text as the receive buffer holds it once the sensor has sent it.
QString AsReceived(const QString &text) { return StrAnsiToUnicode(text.toUtf8()); }

// Waits until Found says yes, at most TimeoutMs; pumps the executer's messages and serves the
// reader's hand-overs meanwhile. The abort flag raises the abort exception; the terminate switch
// ends the wait like the time limit.
template <typename F> bool WaitFor(TScrExecuterDataRec &Ctx, int TimeoutMs, F Found)
{
    // A negative limit counts as 0. With a limit of 0, Found is tested, messages are pumped once,
    // and Found is tested again without any sleep in between.
    const std::int64_t deadline = TickCount64() + std::max(TimeoutMs, 0);
    for (;;) {
        if (Found())
            return true;
        Ctx.E->ProcessMessages();
        opAbort_CheckForAbort(false);
        const std::int64_t left = deadline - TickCount64();
        // On the deadline or the terminate switch, Found gets one last look, so text that arrived
        // during the final sleep still counts.
        if (left <= 0 || Ctx.E->Terminated())
            return Found();
        // Each sleep is at most WaitStepMs and shorter near the deadline: with a 50 ms limit the
        // steps are 20, 20 and 10 ms.
        WaitAndServeHandOvers(std::chrono::milliseconds(std::min(left, WaitStepMs)));
    }
}

QString Quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// ---------------------------------------------------------------------------------------------
// The words

class TSCRcmd_COM_OPEN : public TScrCommand {
public:
    explicit TSCRcmd_COM_OPEN(const QString &R) : TScrCommand(R, "TSCRcmd_COM_OPEN") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[*In:Str:'Port']"); }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { DoGetVarstring(Ctx, false); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(0);
        DoGetVarstring(Ctx, false);
        // A blank parameter falls back to the trimmed DefaultPort of the settings.
        QString portText = TrimStr(E.Registers.S2);
        if (portText.isEmpty())
            portText = TrimStr(ScriptChannelSettings().DefaultPort);
        // The old channel is closed before the text is checked, so a failed COM_OPEN leaves the
        // executer with no channel at all.
        AllChannels().Close(&E);
        if (portText.isEmpty()) {
            E.SetError(
                ERROR_COMM_NOT_EXISTS, 0,
                Say("Script_NoPort", "No port given: name one after COM_OPEN or give the program's port."));
            return;
        }
        // Exactly "COMn", "n" or a device path: "COM3,COM4" names no port (not COM34).
        const int number = StrictSensorPortNumber(portText);
        if (number <= 0) {
            E.SetError(ERROR_COMM_NOT_EXISTS, 0,
                       Say("Script_NamesNoPort", "\"%s\" names no port.", {portText}));
            return;
        }
        auto channel = std::make_unique<TScriptChannel>();
        channel->Port = MakeSensorPort(number, ScriptChannelSettings().Timing);
        TCommPort &port = *channel->Port;
        channel->Identity = TPortIdentity{PortNameOf(number), port.DevicePath(), port.GetChannelName()};
        E.AddDebugComment(QStringLiteral("COM_OPEN ") + channel->Identity.PortName + QStringLiteral(" (") +
                          channel->Identity.DevicePath + QLatin1Char(')'));
        QString failure;
        try {
            // SetActive may return without activating the port; that case is reported like a
            // thrown failure, with an empty system error.
            port.SetActive(true);
            if (port.Active())
                SetSensorLine(port);
            else
                failure = PortFailureOutcome(channel->Identity, kiv::TSysError{}, true).Cause;
        } catch (const std::exception &e) {
            // An abort passes through unchanged; every other exception becomes ERROR_COM_INIT
            // carrying the failure text.
            if (opAbort_IsAborted())
                throw;
            failure = PortFailureOutcome(channel->Identity, e, true).Cause;
        }
        if (!failure.isEmpty()) {
            // A port that did not open is freed here and never stored.
            channel.reset();
            E.SetError(ERROR_COM_INIT, 0, failure);
            return;
        }
        AllChannels().Take(&E, std::move(channel));
    }
};

class TSCRcmd_COM_SEND : public TScrCommand {
public:
    explicit TSCRcmd_COM_SEND(const QString &R) : TScrCommand(R, "TSCRcmd_COM_SEND") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[In:Str:'Text']"); }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { DoGetVarstring(Ctx, false); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(0);
        DoGetVarstring(Ctx, false);
        const QString text = E.Registers.S2;
        // Quotes may stand in the line (the command puts them around its values); nothing may
        // end or split it.
        const QString problem = DeviceTextProblem(QString(text).replace(QLatin1Char('"'), QLatin1Char(' ')));
        if (!problem.isEmpty()) {
            E.SetError(ERROR_INVALID_PARAM, 0,
                       Say("Script_SendRefused", "The text %s is not sent: %s", {Quoted(text), problem}));
            return;
        }
        // The text is checked before the port, so a refused text is reported even when no port is
        // open, and nothing is sent.
        TScriptChannel *open = OpenChannel(Ctx);
        if (!open)
            return;
        TScriptChannel &channel = *open;
        E.AddDebugComment(QStringLiteral("COM_SEND ") + Quoted(text));
        // LastSent is set before the write, so it holds the text even when the write then fails.
        channel.LastSent = text;
        try {
            // The line goes out as UTF-8 bytes followed by CR.
            channel.Port->_SendEx(text.toUtf8() + SensorLineEnd);
        } catch (const std::exception &e) {
            if (opAbort_IsAborted())
                throw;
            // A failed write keeps the channel in the map; only the error and the port's failure
            // text are left for the script.
            E.SetError(ERROR_COMM_NOT_OPENED, 0,
                       PortFailureOutcome(channel.Identity, e, false).Cause);
        }
    }
};

// The time limit that follows the other parameters.
int TimeoutParam(TScrExecuterDataRec &Ctx) { return GetIntParam(Ctx, numNoNead, ScrChannelDefaultTimeoutMs); }

class TSCRcmd_COM_WAIT : public TScrCommand {
public:
    explicit TSCRcmd_COM_WAIT(const QString &R) : TScrCommand(R, "TSCRcmd_COM_WAIT") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[In:Str:'Text';] [*In:Int:'TimeOut_1/1000s']");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        DoGetVarstring(Ctx, true);
        TimeoutParam(Ctx);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(0);
        DoGetVarstring(Ctx, true);
        const QString text = E.Registers.S2;
        const int timeout = TimeoutParam(Ctx);
        // This check is needed because indexOf of an empty string matches at 0, so an empty wait
        // would succeed at once.
        if (text.isEmpty()) {
            E.SetError(ERROR_INVALID_PARAM, 0,
                       Say("Script_WaitNoText", "COM_WAIT needs the text to wait for."));
            return;
        }
        TScriptChannel *channel = OpenChannel(Ctx);
        if (!channel)
            return;
        TTextParser &received = *channel->Port->Parser;
        // The wanted text is converted into the receive buffer's decoding, so both sides are
        // compared in the same form.
        const QString wanted = AsReceived(text);
        qsizetype at = -1;
        const bool found = WaitFor(Ctx, timeout, [&] {
            at = received.GetText().indexOf(wanted);
            return at >= 0;
        });
        if (found) {
            // Everything up to the end of the match is consumed, including what came before it:
            // with the buffer "abcOK\r" and the wanted text "OK" found at 3, SkipNext(5) leaves
            // "\r".
            received.SkipNext(int(at + wanted.size()));
            E.AddDebugComment(QStringLiteral("COM_WAIT ") + Quoted(text) + QStringLiteral(": arrived"));
            return;
        }
        E.AddDebugComment(QStringLiteral("COM_WAIT ") + Quoted(text) + QStringLiteral(": not within ") +
                          QString::number(timeout) + QStringLiteral(" ms, received ") +
                          Quoted(ConvertStrWS(FromSensor(received.GetText()))));
        // On timeout nothing is consumed; the buffer stays as it was for the next word.
        E.SetError(ERROR_NO_ETX_RECEIVED, 0,
                   Say("Script_WaitTimeout", "%s did not arrive within %s ms.",
                       {Quoted(text), QString::number(timeout)}));
    }
};

// The next complete line of the received text, consumed; empty lines and the echo of the last
// sent line are passed over. False while no such line is complete.
bool TakeLine(TTextParser &received, const QString &echo, QString &line)
{
    // Each pass consumes one line, so lines that are skipped as empty or as the echo are gone from
    // the buffer as well.
    for (;;) {
        const QString text = received.GetText();
        const auto lineEnd = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
            return c == QLatin1Char('\r') || c == QLatin1Char('\n');
        });
        if (lineEnd == text.cend())
            return false;
        // CR LF counts as one line end. For "\r\nX", end is 0 and next is 2; for "a\rb", end is 1
        // and next is 2. A CR at the very end of the buffer consumes only itself, and a later LF
        // then shows up as an empty line, which is skipped.
        const qsizetype end = lineEnd - text.cbegin();
        qsizetype next = end + 1;
        if (text[end] == QLatin1Char('\r') && next < text.size() && text[next] == QLatin1Char('\n'))
            ++next;
        const QString candidate = TrimStr(FromSensor(text.left(end)));
        received.SkipNext(int(next));
        // Every line equal to the echo is skipped, not only the first one; with an empty echo,
        // nothing is skipped as an echo.
        if (candidate.isEmpty() || (!echo.isEmpty() && candidate == echo))
            continue;
        line = candidate;
        return true;
    }
}

class TSCRcmd_COM_READLN : public TScrCommand {
public:
    explicit TSCRcmd_COM_READLN(const QString &R) : TScrCommand(R, "TSCRcmd_COM_READLN") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[Out:Str:'VarName',] [*In:Int:'TimeOut_1/1000s']");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        TimeoutParam(Ctx);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(0);
        const QString name = GetVarName(Ctx);
        const int timeout = TimeoutParam(Ctx);
        if (name.isEmpty()) {
            E.SetError(ERROR_INVALID_PARAM, 0,
                       Say("Script_ReadNoVariable", "COM_READLN needs the variable for the line."));
            return;
        }
        // The variable is emptied before the channel check, so every failure path, including no
        // open port, leaves it empty.
        Ctx.EP->SetStringVar(name, QString());
        TScriptChannel *channel = OpenChannel(Ctx);
        if (!channel)
            return;
        TTextParser &received = *channel->Port->Parser;
        // The echo is trimmed just as each candidate line is, so the two can compare equal.
        const QString echo = TrimStr(channel->LastSent);
        QString line;
        const bool found = WaitFor(Ctx, timeout, [&] { return TakeLine(received, echo, line); });
        // On timeout, line was never assigned and the variable stays empty, while lines skipped
        // during the wait remain consumed.
        Ctx.EP->SetStringVar(name, line);
        if (found) {
            E.AddDebugComment(QStringLiteral("COM_READLN ") + name + QStringLiteral(" = ") + Quoted(line));
            return;
        }
        E.AddDebugComment(QStringLiteral("COM_READLN ") + name + QStringLiteral(": no line within ") +
                          QString::number(timeout) + QStringLiteral(" ms, received ") +
                          Quoted(ConvertStrWS(FromSensor(received.GetText()))));
        E.SetError(ERROR_NO_ETX_RECEIVED, 0,
                   Say("Script_ReadTimeout", "No line arrived within %s ms.", {QString::number(timeout)}));
    }
};

class TSCRcmd_COM_CLOSE : public TScrCommand {
public:
    explicit TSCRcmd_COM_CLOSE(const QString &R) : TScrCommand(R, "TSCRcmd_COM_CLOSE") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // The debug line is written only when there is a channel; Close does nothing otherwise.
        if (AllChannels().Find(Ctx.E))
            Ctx.E->AddDebugComment(QStringLiteral("COM_CLOSE"));
        AllChannels().Close(Ctx.E);
    }
};

} // namespace

TScriptChannelSettings &ScriptChannelSettings()
{
    static TScriptChannelSettings settings;
    return settings;
}

void RegisterChannelCommands()
{
    // A COM_OPEN already in the command list means the words are registered, so the channel list
    // is not added twice.
    if (CommandList().Find(QStringLiteral("COM_OPEN")))
        return;
    // Constructing the list sets Channels, which makes AllChannels usable from then on.
    AddExecutionInit(ChannelInitName, std::make_unique<TScriptChannels>());
    RegisterScrCommand<TSCRcmd_COM_CLOSE>(QStringLiteral("COM_CLOSE"));
    RegisterScrCommand<TSCRcmd_COM_OPEN>(QStringLiteral("COM_OPEN"));
    RegisterScrCommand<TSCRcmd_COM_READLN>(QStringLiteral("COM_READLN"));
    RegisterScrCommand<TSCRcmd_COM_SEND>(QStringLiteral("COM_SEND"));
    RegisterScrCommand<TSCRcmd_COM_WAIT>(QStringLiteral("COM_WAIT"));
}

TCommPort *ScriptChannel(const TScriptExecuter *E)
{
    // Returns the port even when it is inactive, and nullptr without throwing when no list is
    // registered.
    TScriptChannel *channel = Channels ? Channels->Find(E) : nullptr;
    return channel ? channel->Port.get() : nullptr;
}

void CloseScriptChannel(const TScriptExecuter *E)
{
    if (Channels)
        Channels->Close(E);
}

} // namespace flashwright
