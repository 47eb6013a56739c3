/*
 * escape_bytes turns arbitrary bytes into one printable log line, and EventLog writes each event
 * as a line through a single descriptor opened with O_APPEND, retrying short writes and EINTR. An
 * EventLog that was never opened, or was opened with an empty path, drops every event.
 */
#include "tools/sensor-sim/event_log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sensorsim {

// Example: the bytes 'a', newline, backslash become "a\x0a\\\\", with the backslash doubled so
// that a literal "\x" stays distinguishable.
std::string escape_bytes(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if ((b >= 0x20 && b < 0x7f) || b >= 0x80) {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0x0f];
        }
    }
    return out;
}

EventLog::~EventLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool EventLog::open(const std::string &path)
{
    if (path.empty())
        return true;
    // O_TRUNC empties an earlier log, and O_APPEND puts each write at the current end.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void EventLog::event(std::string_view line)
{
    if (fd_ < 0)
        return;
    std::string text(line);
    text += '\n';
    // One write per event keeps the line whole for a concurrent reader.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Any other write error drops the rest of the line without a report.
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace sensorsim
