#pragma once

// XMODEM-CRC receiver of the simulated bootloader: 128-byte blocks framed by SOH,
// block number and its complement, closed by a CRC-16/XMODEM of the data.

#include <cstdint>
#include <map>
#include <string>

#include "tools/sensor-sim/event_log.h"
#include "tools/sensor-sim/pty_line.h"
#include "tools/sensor-sim/sim_options.h"

namespace sensorsim {

struct XmodemResult {
    bool ok = false;
    std::string reason;       // why it failed
    std::string data;         // every accepted block, padding included, as received
    std::uint32_t blocks = 0; // accepted blocks
    bool hung_up = false;     // the line was closed on purpose (--hangup-after-block)
};

// CRC-16/XMODEM: polynomial 0x1021, start 0, no reflection, no final XOR.
std::uint16_t crc16_xmodem(const unsigned char *data, std::size_t size);

class XmodemReceiver {
public:
    XmodemReceiver(PtyLine &line, EventLog &log, const SimOptions &options);

    // Runs one transfer, from the first 'C' to EOT, a cancel, a failure or a stop.
    // Forced NAKs of the options are used up across transfers.
    XmodemResult receive();

private:
    void answer(char byte);
    void cancel();
    void purge();

    PtyLine &line_;
    EventLog &log_;
    const SimOptions &options_;
    std::map<std::uint32_t, int> naks_left_;
};

} // namespace sensorsim
