#pragma once

// Command-line options of the simulated sensor.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sensorsim {

// Which answers the byte faults (--corrupt-every, --drop-every) touch.
enum class FaultScope { Text, XModem, All };

// What happens to one read-back answer on the line.
enum class ReadbackFault {
    Ok,     // as it is
    Cut,    // only the first three bytes arrive
    Flip,   // bit 0 of the value's last byte flipped (a digit becomes another digit)
    Silent, // nothing arrives
};

struct SimOptions {
    std::string link; // symbolic link to the pty slave; empty: none
    std::string serial = "25120001";
    std::string id; // UTF-8
    bool start_in_bootloader = false;
    bool start_in_upload = false; // start in the bootloader, its receiver asking for an upload
    std::string state_file;
    std::string image_file;
    std::string log_file;
    bool log_tx = false; // log every sent chunk as "TX <bytes>"

    // Faults.
    std::map<std::uint32_t, int> nak_blocks; // block index (1 = first) -> NAKs still to give
    unsigned corrupt_every = 0;              // every n-th answer byte XOR 0x01; 0 = off
    unsigned drop_every = 0;                 // every n-th answer byte left out; 0 = off
    FaultScope fault_scope = FaultScope::Text;
    bool no_bootloader = false;
    std::chrono::milliseconds answer_delay{0};
    std::chrono::milliseconds ack_delay{0};
    bool echo = false;
    bool ignore_number_writes = false;    // a sensor that loses what is written
    // The answers to get-serialnumber and get-identificationnumber after each accepted write,
    // one fault each in turn (then answers are sound again): a noisy line on the read-back.
    std::vector<ReadbackFault> readback_faults;
    bool check_image = true;              // "2" runs only a sound GBL container
    std::uint32_t hangup_after_block = 0; // 0 = off
    bool hangup_at_upload = false;        // close the line when the upload is chosen, before any 'C'
    bool no_start_request = false;        // the receiver never asks with 'C'
    unsigned baud = 0;                    // 0 = no pacing

    // Receiver timing.
    std::chrono::milliseconds c_interval{1000};
    std::chrono::milliseconds start_timeout{60000};
    std::chrono::milliseconds rx_timeout{10000};
};

// The usage text printed by --help and after a bad option.
std::string usage_text();

// Parses argv. On failure returns nothing and sets error; `--help` sets help_requested and
// `--version` version_requested (and nothing is returned).
std::optional<SimOptions> parse_options(const std::vector<std::string> &args, std::string &error,
                                        bool &help_requested, bool &version_requested);

} // namespace sensorsim
