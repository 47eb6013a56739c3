#pragma once

// The simulator's event log: one event per line, written at once so that a reader
// sees every event as soon as it happened.

#include <string>
#include <string_view>

namespace sensorsim {

// Bytes made readable for one log line: printable ASCII and bytes from 0x80 up stay
// as they are (UTF-8 text stays readable), a backslash becomes "\\", every other byte
// "\xNN" (two lower-case hexadecimal digits).
std::string escape_bytes(std::string_view bytes);

class EventLog {
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // Opens (truncates) the log file; an empty path logs nothing.
    bool open(const std::string &path);
    // Writes one event line; the line end is added here.
    void event(std::string_view line);

private:
    int fd_ = -1;
};

} // namespace sensorsim
