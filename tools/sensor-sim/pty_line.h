#pragma once

// The simulator's side of the serial line: the master of a pseudo-terminal whose slave
// the program under test opens as its serial port.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sensor-sim/event_log.h"
#include "tools/sensor-sim/sim_options.h"

namespace sensorsim {

// What a sent byte belongs to; the byte faults count only the bytes of their scope.
enum class Traffic { Text, XModem };

class PtyLine {
public:
    static constexpr int kTimeout = -1; // read_byte: nothing arrived in time
    static constexpr int kStopped = -2; // read_byte: stop requested or line hung up

    PtyLine(const SimOptions &options, EventLog &log, const volatile std::sig_atomic_t &stop_flag);
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Opens the pty, makes the slave raw and links it; false with error text on failure.
    bool open(std::string &error);
    // The path the program opens: the link when one was asked for, else the slave device.
    std::string port_path() const;

    // One received byte, kTimeout or kStopped. A negative timeout waits without limit.
    // With a baud rate a byte arrives as on a real line: one character time (ten bit times)
    // after the previous one, and no earlier than one character time after the program
    // wrote it; a byte still on its way when the timeout ends is not yet received.
    int read_byte(std::chrono::milliseconds timeout);
    // Bytes handed out by read_byte so far.
    std::uint64_t received_bytes() const { return received_; }
    // True when received bytes wait to be read (or are on their way).
    bool input_pending();
    // Sends bytes with the byte faults of their scope and the baud pacing. While no program
    // has the port open the bytes are lost, as on a real line.
    void send(std::string_view bytes, Traffic kind);
    // Sleeps, ending early when a stop is requested; false when stopped.
    bool pause(std::chrono::milliseconds duration);
    // Closes the pty: the program sees a hang-up.
    void hang_up();

    bool stop_requested() const { return stop_flag_ != 0; }
    bool hung_up() const { return master_ < 0; }

    // True while a program has the port open.
    bool port_open();

private:
    // Ten bit times (start bit, 8 data bits, stop bit) at the --baud rate.
    std::chrono::nanoseconds byte_time() const
    {
        return std::chrono::nanoseconds(10'000'000'000LL / options_.baud);
    }
    bool write_all(const char *data, std::size_t size);
    void watch_openers();
    bool fill_input();

    const SimOptions &options_;
    EventLog &log_;
    const volatile std::sig_atomic_t &stop_flag_;
    int master_ = -1;
    int slave_keep_ = -1; // kept open so that the program's closing never hangs up the master
    std::string slave_name_;
    bool linked_ = false;
    std::string input_; // received, not yet taken
    std::size_t input_pos_ = 0;
    std::vector<std::chrono::steady_clock::time_point>
        input_due_;                                       // arrival of each byte of input_ (baud pacing)
    std::chrono::steady_clock::time_point rx_last_due_{}; // arrival of the last byte taken in
    std::uint64_t received_ = 0;
    int watch_fd_ = -1; // inotify on the slave device: the program's opens and closes
    int openers_ = 0;
    bool openers_known_ = true;
    std::uint64_t fault_counter_ = 0;
    std::chrono::steady_clock::time_point next_byte_time_{};
};

} // namespace sensorsim
