#pragma once
// The pauses and attempt counts of the device dialogue. The defaults are the device's documented
// values; tests and the simulated bench shorten them.

#include <QString>
#include <cstdint>

namespace flashwright {

struct TUpdaterTiming {
    std::uint32_t StepPauseMs = 1200;     // after each command, before looking at the answer
    std::uint32_t FirmwareStartMs = 8000; // for the new firmware to start before the serial step
    std::uint32_t RetrySleepMs = 100;     // between two attempts to enter the bootloader
    int BootloaderAttempts = 101;
    int OpenAttempts = 10;                 // retries of a port that does not open
    std::uint32_t OpenRetryPauseMs = 3000; // after each failed retry
    std::uint32_t ReaderPollMs = 1;        // the port's reader hands received bytes over this soon
    // Longest wait for the bootloader's "C" that starts the upload; 0: until cancelled (the
    // window, which has Cancel). The command line sets CliClientWaitMs.
    std::uint32_t ClientWaitMs = 0;
    // Longest silence after an image block before the upload fails; 0: the transfer's own
    // (XModemTimings, 500 ms). Tests of many processes at once on a loaded machine make it longer.
    std::uint32_t BlockAnswerMs = 0;

    // "step=50,start=200,retry=10,attempts=5,openattempts=1,openpause=10,cwait=60000,answer=500": the named
    // values replace the defaults.
    // Returns false (and changes nothing) when the text is not of that form.
    bool Parse(const QString &text);
};

// The command line's wait for the bootloader's "C": a bench has no one to press Cancel.
constexpr std::uint32_t CliClientWaitMs = 60000;

} // namespace flashwright
