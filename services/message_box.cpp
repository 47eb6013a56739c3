#include "services/message_box.h"

#include "services/handover.h"
#include "services/report_errors.h"

#include <array>

namespace kiv {

namespace {

const std::array<TMsgBoxButtonDef, 30> &ButtonTable()
{
    static const std::array<TMsgBoxButtonDef, 30> table = [] {
        std::array<TMsgBoxButtonDef, 30> t{};
        const TMsgBoxButtonDef first[] = {
            {QStringLiteral("OK"), mbrs_Ok, QStringLiteral("BBOK")},
            {QStringLiteral("Yes"), mbrs_Yes, QStringLiteral("BBYES")},
            {QStringLiteral("Yes For All"), mbrs_YesForAll, QStringLiteral("BBALL")},
            {QStringLiteral("Retry"), mbrs_Retry, QStringLiteral("BBRETRY")},
            {QStringLiteral("Abort"), mbrs_Abort, QStringLiteral("BBABORT")},
            {QStringLiteral("No"), mbrs_No, QStringLiteral("BBNO")},
            {QStringLiteral("Ignore"), mbrs_Ignore, QString()},
            {QStringLiteral("Ok"), mbrs_Ok, QString()},
            {QStringLiteral("Login"), mbrs_Ok, QStringLiteral("BBLOGIN")},
            {QStringLiteral("Close"), mbrs_Close, QStringLiteral("BBDOOROPEN")},
            {QStringLiteral("Continue"), mbrs_Ok, QStringLiteral("BBOK")},
            {QStringLiteral("Open file"), mbrs_Execute, QString()},
            {QStringLiteral("Continue"), mbrs_DoNothing, QString()},
            {QStringLiteral("No"), mbrs_No, QStringLiteral("BBNO")},
            {QStringLiteral("Ignore"), mbrs_Ignore, QStringLiteral("BBIGNORE")},
            {QStringLiteral("Help"), mbrs_Help, QStringLiteral("BBHELP")},
        };
        for (int i = 0; i < 30; ++i)
            t[i] = i < 16 ? first[i] : TMsgBoxButtonDef{QStringLiteral("Cancel"), mbrs_Cancel, QStringLiteral("BBCANCEL")};
        return t;
    }();
    return table;
}

TMessageBoxProc &Proc()
{
    static TMessageBoxProc proc;
    return proc;
}

// Headless: the box answers the button that has the focus and leaves its text in the report log.
TMsgBoxResult DefaultAnswer(const QString &text, std::uint32_t flags, int defaultButton)
{
    ERROR_Report_Proc(ercl_Message, ErrUnit_Common, ermask::U, QStringLiteral("MessageBox: ") + text);
    const QList<int> buttons = MsgBoxButtons(flags);
    if (buttons.isEmpty())
        return mbrs_Cancel; // only Escape can close a box without buttons
    const int index = defaultButton >= 0 && defaultButton < buttons.size() ? defaultButton : 0;
    return MsgBoxButton(buttons[index]).Command;
}

} // namespace

const TMsgBoxButtonDef &MsgBoxButton(int index) { return ButtonTable().at(std::clamp(index, 0, 29)); }

QList<int> MsgBoxButtons(std::uint32_t flags)
{
    QList<int> list;
    for (int bit = 8; bit <= 30; ++bit)
        if (flags & (1u << bit))
            list.append(bit - 8);
    return list;
}

QString FormatPattern(const QString &pattern, const QStringList &args)
{
    if (args.isEmpty())
        return pattern;
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[index:][-][width][.prec]type
        qsizetype j = i + 1;
        while (j < pattern.size() && (pattern[j].isDigit() || pattern[j] == QLatin1Char('-') ||
                                      pattern[j] == QLatin1Char('.') || pattern[j] == QLatin1Char(':')))
            ++j;
        if (j < pattern.size() && QStringLiteral("sdxufegnmp").contains(pattern[j].toLower())) {
            out += next < args.size() ? args[next] : QString();
            ++next;
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

TMsgBoxResult MessageBox(const QString &text, const QStringList &args, std::uint32_t flags, int defaultButton)
{
    const QString shown = FormatPattern(text, args);
    const TMessageBoxProc proc = Proc();
    if (!proc)
        return DefaultAnswer(shown, flags, defaultButton);
    TMsgBoxResult result = mbrs_ERROR;
    // A window is shown by the main thread only.
    SynchronizeWithMain([&] { result = proc(shown, flags, defaultButton); });
    return result;
}

void SetMessageBoxProc(TMessageBoxProc proc) { Proc() = std::move(proc); }

} // namespace kiv
