/*
 * Holds the reader's shared settings and text helpers: the default time a chunk may collect, the
 * quiet gap derived from the line rate, and the text of comm error flags and event masks for
 * terminal and debug lines, each built by walking a fixed table in its order.
 */
#include "comm/serial_reader.h"

#include <algorithm>

namespace kiv {

// Atomic, so any thread may change it; each port object takes its value when it is made.
std::atomic<std::uint32_t> RS232_ReadSleepTime{20};

namespace {

struct FlagText {
    std::uint32_t Bit;
    const char *Text;
};

// The order of the comm error line.
constexpr FlagText ErrorTexts[] = {
    {CE_BREAK, "* BREAK CONDITION"},
    {CE_DNS, "* Windows 95 only: A parallel device is not selected."},
    {CE_FRAME, "* FRAMING ERROR"},
    {CE_IOE, "* An I/O error occurred during communications with the device."},
    {CE_MODE, "* The requested mode is not supported, or the hFile parameter is invalid. If this "
              "value is specified, it is the only valid error."},
    {CE_OOP, "* Windows 95 only: A parallel device signaled that it is out of paper."},
    {CE_OVERRUN, "* A character-buffer overrun has occurred. The next character is lost."},
    {CE_PTO, "* Windows 95 only: A time-out occurred on a parallel device."},
    {CE_RXOVER, "* An input buffer overflow has occurred. There is either no room in the input "
                "buffer, or a character was received after the end-of-file (EOF) character."},
    {CE_RXPARITY, "* The hardware detected a parity error."},
    {CE_TXFULL, "* The application tried to transmit a character, but the output buffer was full."},
};

constexpr FlagText EventNames[] = {
    {EV_BREAK, "EV_BREAK"},   {EV_CTS, "EV_CTS"},       {EV_DSR, "EV_DSR"},
    {EV_ERR, "EV_ERR"},       {EV_RING, "EV_RING"},     {EV_RLSD, "EV_RLSD"},
    {EV_RXCHAR, "EV_RXCHAR"}, {EV_RXFLAG, "EV_RXFLAG"}, {EV_TXEMPTY, "EV_TXEMPTY"},
};

} // namespace

std::int64_t QuietGapFor(std::uint32_t baud)
{
    // Two characters of ten bits; never below 100 µs (pseudo-terminals, very fast lines).
    const std::int64_t us = baud ? 20'000'000 / static_cast<std::int64_t>(baud) : 2000;
    // At 9600 baud: 20,000,000 / 9600 = 2083 µs; rate 0 gives 2000 µs; 1,000,000 baud gives 20 µs
    // and is raised to 100.
    return std::max<std::int64_t>(us, 100);
}

QString CommErrorText(std::uint32_t flags)
{
    // The text always begins with ":", so no flags give ":" alone; the texts follow in table order
    // without separators.
    QString s = QStringLiteral(":");
    for (const FlagText &f : ErrorTexts)
        if (flags & f.Bit)
            s += QString::fromLatin1(f.Text);
    return s;
}

QString CommEventText(std::uint32_t mask)
{
    QString s;
    for (const FlagText &e : EventNames)
        if (mask & e.Bit)
            s = QStringLiteral(" ") + s + QString::fromLatin1(e.Text) + QStringLiteral(";");
    // A mask with none of the listed bits gives "0".
    return s.isEmpty() ? QStringLiteral("0") : s;
}

} // namespace kiv
