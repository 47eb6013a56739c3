#pragma once

// The simulated sensor: its command line, its bootloader menu and the state both keep.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tools/sensor-sim/event_log.h"
#include "tools/sensor-sim/image_check.h"
#include "tools/sensor-sim/pty_line.h"
#include "tools/sensor-sim/sim_options.h"
#include "tools/sensor-sim/xmodem_receiver.h"

namespace sensorsim {

// Fixed texts of the device.
inline constexpr std::string_view kClientPrompt = "CLIENT>";
inline constexpr std::string_view kBootloaderMenu = "\r\nZR315 Bootloader v1.4.0\r\n"
                                                    "1. upload gbl\r\n"
                                                    "2. run\r\n"
                                                    "BL > ";
inline constexpr std::string_view kApplicationStart = "\r\nZR315 application started\r\n";
inline constexpr std::string_view kUploadBegins = "\r\nbegin upload\r\n";
inline constexpr std::string_view kUploadComplete = "\r\nSerial upload complete\r\n";
inline constexpr std::string_view kUploadAborted = "\r\nSerial upload aborted\r\n";
// Before the reason why the received image is not run; the line ends with CR LF, the menu follows.
inline constexpr std::string_view kImageRefused = "\r\nERROR image not started: ";

// Largest identification number in characters (code points).
inline constexpr std::size_t kMaxIdentificationChars = 16;

enum class DeviceMode { Client, Bootloader };

struct DeviceState {
    std::string serial;
    std::string id;
    DeviceMode mode = DeviceMode::Client;
    std::string image;                 // data of the last transfer, as received
    std::string image_status = "none"; // none, ok or failed
    std::string image_check = "none";  // none (no upload), off, ok or bad: the bootloader's check
    std::string image_fault;           // why the check failed
    std::uint32_t image_blocks = 0;
    unsigned transfers_ok = 0;
    unsigned transfers_failed = 0;
};

// Number of UTF-8 characters, or -1 when the bytes are no valid UTF-8.
long utf8_length(std::string_view bytes);

class SensorDevice {
public:
    SensorDevice(PtyLine &line, EventLog &log, const SimOptions &options);

    // Serves the line until a stop is requested or the line was hung up.
    void run();
    const DeviceState &state() const { return state_; }

    // Writes the state file and the image file named in the options; false on failure.
    bool save() const;

private:
    // The next received byte, the LF of a CR LF passed over; negative when the line is gone.
    int read_input_byte(bool &after_cr);
    void run_client();
    void run_bootloader();
    void handle_command(const std::string &line);
    void answer(std::string_view text);
    // The answer to a get- command of a number: value, then the prompt, as the next read-back
    // fault says.
    void answer_number(const std::string &value);
    void upload();

    PtyLine &line_;
    EventLog &log_;
    const SimOptions &options_;
    XmodemReceiver receiver_;
    DeviceState state_;
    // The next read-back fault; past the list (as before the first write): none.
    std::size_t readback_fault_ = std::numeric_limits<std::size_t>::max();
};

} // namespace sensorsim
