/*
 * Routes the text and integer input boxes to window procedures installed by SetInputBoxProc and
 * SetInputBoxNProc, each held in a function-local static. With no procedure installed, a box falls
 * back to MessageBox with the password bit cleared. Otherwise the message is formatted once, and
 * the procedure runs inside SynchronizeWithMain. The result stays mbrs_ERROR unless the procedure
 * assigns one.
 */
#include "services/input_box.h"

#include "services/handover.h"

namespace kiv {

namespace {

TInputBoxProc &TextProc()
{
    static TInputBoxProc proc;
    return proc;
}

TInputBoxNProc &NumberProc()
{
    static TInputBoxNProc proc;
    return proc;
}

} // namespace

int InputBoxHistoryID(std::uint32_t flags, int historyID)
{
    // With the password bit set, the field gets history 0, so typed text is never recorded or
    // offered.
    return (flags & InputBoxPassword) ? 0 : historyID;
}

TMsgBoxResult InputBox(const QString &Text, const QStringList &Args, std::uint32_t Flags, QString &Value,
                       int HistoryID, int MaxLength, const QStringList &Items)
{
    // The copy pins the procedure installed at the moment of the call, even if it is replaced
    // meanwhile.
    const TInputBoxProc proc = TextProc();
    if (!proc)
        return MessageBox(Text, Args, Flags & ~InputBoxPassword, 0);
    const QString shown = FormatMsgBoxText(Text, Args);
    TMsgBoxResult result = mbrs_ERROR;
    SynchronizeWithMain([&] { result = proc(shown, Flags, Value, HistoryID, MaxLength, Items); });
    return result;
}

TMsgBoxResult InputBoxN(const QString &Text, const QStringList &Args, std::uint32_t Flags, long double &Value,
                        int HistoryID, const QList<TIntChoice> &Items)
{
    const TInputBoxNProc proc = NumberProc();
    if (!proc)
        return MessageBox(Text, Args, Flags & ~InputBoxPassword, 0);
    const QString shown = FormatMsgBoxText(Text, Args);
    TMsgBoxResult result = mbrs_ERROR;
    SynchronizeWithMain([&] { result = proc(shown, Flags, Value, HistoryID, Items); });
    return result;
}

void SetInputBoxProc(TInputBoxProc proc) { TextProc() = std::move(proc); }
void SetInputBoxNProc(TInputBoxNProc proc) { NumberProc() = std::move(proc); }

} // namespace kiv
