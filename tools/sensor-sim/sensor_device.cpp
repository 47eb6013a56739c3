/*
 * Runs the simulated sensor on the pty line and keeps its state. run switches between the
 * command-line loop and the bootloader loop according to state_.mode, and each loop returns when
 * the mode changes or the line stops. Both loops read through read_input_byte, which folds CR LF
 * into one line end. Commands go to handle_command and menu keys to upload or a mode change. Every
 * text goes out through answer. A read-back fault applies to get answers only after an accepted
 * set resets its index. save and upload write their files through write_file, which writes a
 * temporary file and renames it over the target.
 */
#include "tools/sensor-sim/sensor_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace sensorsim {

namespace {

// Bytes past this length are dropped from the line, but the line end still runs the command with
// the first 1024 bytes.
constexpr std::size_t kMaxLine = 1024;
// The state and image files: readable by all, writable by the owner (less what umask takes).
constexpr mode_t DefaultFileMode = 0666;

// Only spaces and tabs are blanks, so "  a\t" gives "a" and an all-blank input gives an empty
// string.
std::string trim_blanks(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

// The text between the double quotes of `"..."`; the value itself is not escaped, so the
// last quote of the argument closes it.
bool quoted_argument(const std::string &argument, std::string &value)
{
    // `"12345678"` gives 12345678 and `""` gives an empty value. A lone `"` fails on the size
    // check, and `"a"b"` gives a"b.
    if (argument.size() < 2 || argument.front() != '"' || argument.back() != '"')
        return false;
    value = argument.substr(1, argument.size() - 2);
    return true;
}

bool is_serial_number(const std::string &s)
{
    // Exactly eight ASCII digits, so both "1234567" and "1234567a" are refused.
    if (s.size() != 8)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Names a failed call on the error stream ("sensor-sim: rename /tmp/a.XXXXXX: No space left
// on device"); always false.
bool file_failure(const char *call, const std::string &path, int error)
{
    std::cerr << "sensor-sim: " << call << ' ' << path << ": " << std::strerror(error) << '\n';
    return false;
}

// Replaces path with content as a whole: a new file of an unpredictable name in the same folder
// (mkstemp creates it exclusively, so a link planted under a name known beforehand is never
// followed, even when the simulator runs as root), written, flushed, then renamed over path (a
// link at path itself is replaced, not followed). A failure is named and leaves path as it was.
bool write_file(const std::string &path, const std::string &content)
{
    // mkstemp replaces the six X's in place, so temp holds the real name afterwards.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return file_failure("mkstemp", temp, errno);
    // The umask can only be read by setting it, so it is set and then restored at once. With umask
    // 022 the file gets 0644 instead of mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, DefaultFileMode & ~mask) == 0 || file_failure("fchmod", temp, errno);
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // The stop signals are installed without SA_RESTART, so a write can be interrupted and is
        // then retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = file_failure("write", temp, errno);
        else
            done += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename makes it visible under path.
    ok = ok && (::fsync(fd) == 0 || file_failure("fsync", temp, errno));
    // The descriptor is closed even after a failure, but a close error is named only when nothing
    // failed before.
    if (::close(fd) != 0 && ok)
        ok = file_failure("close", temp, errno);
    ok = ok && (::rename(temp.c_str(), path.c_str()) == 0 || file_failure("rename", temp, errno));
    // On any failure only the temporary file is removed, and path keeps its old content.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace

// For example, C3 A9 has lead bits 110, so extra is 1 and cp starts at 0x03. The continuation 0xA9
// makes cp (0x03<<6)|0x29 = 0xE9, which is at least 0x80, so it counts as one character. Lone
// continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up are refused, and empty input gives 0.
long utf8_length(std::string_view bytes)
{
    long count = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (b < 0x80) {
            extra = 0;
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return -1;
        }
        // The last continuation byte must be at index i + extra, which needs i + extra < size.
        if (i + extra >= bytes.size())
            return -1; // sequence cut off
        for (std::size_t k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const std::uint32_t min_cp[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, which is below 0x80 for one extra byte, so it is refused as
        // overlong.
        if (cp < min_cp[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        i += extra + 1;
        ++count;
    }
    return count;
}

SensorDevice::SensorDevice(PtyLine &line, EventLog &log, const SimOptions &options)
        : line_(line), log_(log), options_(options), receiver_(line, log, options)
{
    state_.serial = options.serial;
    state_.id = options.id;
    // Starting in upload also means the bootloader, so the menu loop follows when the upload ends.
    state_.mode =
        options.start_in_bootloader || options.start_in_upload ? DeviceMode::Bootloader : DeviceMode::Client;
}

void SensorDevice::run()
{
    log_.event(state_.mode == DeviceMode::Client ? "MODE client" : "MODE bootloader");
    if (options_.start_in_upload)
        upload(); // as if "1" had come: the receiver asks until its time-out or a cancel
    // Each run_ call returns on a mode change or a negative read, and this condition tells the two
    // apart.
    while (!line_.stop_requested() && !line_.hung_up()) {
        if (state_.mode == DeviceMode::Client)
            run_client();
        else
            run_bootloader();
    }
}

void SensorDevice::answer(std::string_view text)
{
    // pause returns false only when a stop is requested, and then the answer is dropped.
    if (options_.answer_delay.count() > 0 && !line_.pause(options_.answer_delay))
        return;
    line_.send(text, Traffic::Text);
}

void SensorDevice::answer_number(const std::string &value)
{
    std::string text = value + "\r\n" + std::string(kClientPrompt);
    // The index starts at the maximum, so no fault applies until an accepted set resets it to 0.
    // With faults [Cut, Ok], the first get after a set is cut, the second is whole, and later ones
    // are past the list and so Ok.
    const ReadbackFault fault = readback_fault_ < options_.readback_faults.size()
                                    ? options_.readback_faults[readback_fault_++]
                                    : ReadbackFault::Ok;
    switch (fault) {
    case ReadbackFault::Ok:
        break;
    case ReadbackFault::Cut:
        // With value 12345678 only "123" is sent, and neither the line end nor the prompt follows.
        text.resize(std::min<std::size_t>(text.size(), 3));
        log_.event("READBACK cut");
        break;
    case ReadbackFault::Flip:
        // This flips bit 0 of the value's last character, so '8' (0x38) becomes '9'. An empty
        // value is sent unchanged but still logged.
        if (!value.empty())
            text[value.size() - 1] = static_cast<char>(text[value.size() - 1] ^ 0x01);
        log_.event("READBACK flip");
        break;
    case ReadbackFault::Silent:
        log_.event("READBACK silent");
        return;
    }
    answer(text);
}

int SensorDevice::read_input_byte(bool &after_cr)
{
    // CR LF counts as one line end: the LF that follows a CR is passed over.
    for (;;) {
        // The wait has no limit, so a negative result means a stop or a hang-up.
        const int b = line_.read_byte(std::chrono::milliseconds(-1));
        if (b < 0)
            return b;
        // after_cr lives in the caller across calls, so "get\r\n" runs the command at the CR and
        // passes over the LF. A second LF in "\n\n" still ends an empty line.
        const bool skip = b == '\n' && after_cr;
        after_cr = b == '\r';
        if (!skip)
            return b;
    }
}

void SensorDevice::run_client()
{
    std::string line;
    bool after_cr = false;
    while (state_.mode == DeviceMode::Client) {
        const int b = read_input_byte(after_cr);
        if (b < 0)
            return;
        const char c = static_cast<char>(b);
        // The echo is sent before handle_command, so it comes before the answer.
        if (options_.echo)
            line_.send(c == '\r' || c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1),
                       Traffic::Text);
        if (c == '\r' || c == '\n') {
            handle_command(line);
            line.clear();
        } else if (line.size() < kMaxLine) {
            line += c;
        }
    }
}

void SensorDevice::handle_command(const std::string &raw)
{
    // The raw line is logged before trimming, so the log shows the blanks as received.
    log_.event("RX " + escape_bytes(raw));
    const std::string text = trim_blanks(raw);
    // In `set-serialnumber  "12345678" ` the command is set-serialnumber and the trimmed argument
    // is `"12345678"`.
    const std::size_t space = text.find_first_of(" \t");
    const std::string command = text.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : trim_blanks(text.substr(space));
    const std::string prompt(kClientPrompt);
    const std::string new_prompt = "\r\n" + prompt;

    if (command.empty()) {
        answer(new_prompt);
    } else if (command == "get-serialnumber") {
        answer_number(state_.serial);
    } else if (command == "set-serialnumber") {
        std::string value;
        if (quoted_argument(argument, value) && is_serial_number(value)) {
            // With ignore_number_writes the write is logged and answered as accepted, but a later
            // get still returns the old value.
            if (!options_.ignore_number_writes)
                state_.serial = value;
            log_.event("SET serial " + escape_bytes(value));
            readback_fault_ = 0;
            answer(new_prompt);
        } else {
            answer("ERROR invalid serial number" + new_prompt);
        }
    } else if (command == "get-identificationnumber") {
        answer_number(state_.id);
    } else if (command == "set-identificationnumber") {
        std::string value;
        long chars = -1;
        bool control = false;
        if (quoted_argument(argument, value)) {
            chars = utf8_length(value);
            // The check runs on bytes: bytes of multibyte characters are 0x80 and above, so only
            // C0 controls and 0x7F refuse the value.
            for (char c : value)
                control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        }
        // The limit counts code points, so sixteen "é" (32 bytes) are accepted.
        if (chars >= 0 && static_cast<std::size_t>(chars) <= kMaxIdentificationChars && !control) {
            if (!options_.ignore_number_writes)
                state_.id = value;
            log_.event("SET id " + escape_bytes(value));
            readback_fault_ = 0;
            answer(new_prompt);
        } else {
            answer("ERROR invalid identification number" + new_prompt);
        }
    } else if (command == "enter-bootloader") {
        if (options_.no_bootloader) {
            answer("ERROR bootloader not available" + new_prompt);
        } else {
            // run_client's loop sees the new mode after this returns and ends, so run then enters
            // run_bootloader.
            state_.mode = DeviceMode::Bootloader;
            log_.event("MODE bootloader");
            answer(kBootloaderMenu);
        }
    } else {
        answer("ERROR unknown command" + new_prompt);
    }
}

void SensorDevice::run_bootloader()
{
    // The menu acts on single keys: "1" and "2" at once, a line end shows the menu again,
    // other bytes are only collected for the log.
    std::string line;
    bool after_cr = false;
    while (state_.mode == DeviceMode::Bootloader) {
        const int b = read_input_byte(after_cr);
        if (b < 0)
            return;
        const char c = static_cast<char>(b);
        // These keys act without a line end, and the bytes collected before them are logged
        // together with the key.
        if (c == '1' || c == '2') {
            log_.event("RX " + escape_bytes(line + c));
            line.clear();
            if (c == '1') {
                // upload blocks until the transfer ends, and the mode stays in the bootloader.
                upload();
            } else if (state_.image_check == "bad") {
                // A real bootloader runs no image that fails its check: it stays in the menu.
                log_.event("RUN REFUSED " + state_.image_fault);
                answer(std::string(kImageRefused) + state_.image_fault + "\r\n" +
                       std::string(kBootloaderMenu));
            } else {
                state_.mode = DeviceMode::Client;
                log_.event("MODE client");
                answer(std::string(kApplicationStart) + std::string(kClientPrompt));
            }
        } else if (c == '\r' || c == '\n') {
            // A CR LF yields one line end, so one menu is sent for it.
            log_.event("RX " + escape_bytes(line));
            line.clear();
            answer(kBootloaderMenu);
        } else if (line.size() < kMaxLine) {
            line += c;
        }
    }
}

void SensorDevice::upload()
{
    // After hang_up, hung_up() is true, so run's loop ends and the simulator goes on to exit.
    if (options_.hangup_at_upload) {
        log_.event("HANGUP");
        line_.hang_up();
        return;
    }
    answer(kUploadBegins);
    XmodemResult r = receiver_.receive();
    // The data is stored even after a failed transfer, so a partial image stays visible in the
    // state and the image file.
    state_.image = std::move(r.data);
    state_.image_blocks = r.blocks;
    state_.image_status = r.ok ? "ok" : "failed";
    if (!options_.check_image) {
        state_.image_check = "off";
    } else if (!r.ok) {
        state_.image_check = "bad";
        state_.image_fault = "the transfer failed";
    } else {
        const ImageCheck check = check_image(state_.image);
        state_.image_check = check.ok ? "ok" : "bad";
        state_.image_fault = check.ok ? std::string() : check.detail;
        log_.event(std::string(check.ok ? "IMAGE OK " : "IMAGE BAD ") + check.detail);
    }
    if (r.ok)
        ++state_.transfers_ok;
    else
        ++state_.transfers_failed;
    // The image file is rewritten after every transfer, and a failure here is only printed, since
    // save reports its own result at the end.
    if (!options_.image_file.empty())
        write_file(options_.image_file, state_.image);
    // After a hang-up or a stop, no closing answer or menu is sent.
    if (line_.hung_up() || line_.stop_requested())
        return;
    answer(std::string(r.ok ? kUploadComplete : kUploadAborted) + std::string(kBootloaderMenu));
}

bool SensorDevice::save() const
{
    // write_file comes before && ok, so both files are attempted even when the first write fails.
    bool ok = true;
    if (!options_.state_file.empty()) {
        std::string s;
        // Serial and id can hold any text from --serial or --id, so they are escaped; the other
        // values are fixed words or numbers.
        s += "serial=" + escape_bytes(state_.serial) + "\n";
        s += "id=" + escape_bytes(state_.id) + "\n";
        s += std::string("mode=") + (state_.mode == DeviceMode::Client ? "client" : "bootloader") + "\n";
        s += "image_status=" + state_.image_status + "\n";
        s += "image_bytes=" + std::to_string(state_.image.size()) + "\n";
        s += "image_blocks=" + std::to_string(state_.image_blocks) + "\n";
        s += "image_check=" + state_.image_check + "\n";
        s += "transfers_ok=" + std::to_string(state_.transfers_ok) + "\n";
        s += "transfers_failed=" + std::to_string(state_.transfers_failed) + "\n";
        ok = write_file(options_.state_file, s) && ok;
    }
    if (!options_.image_file.empty())
        ok = write_file(options_.image_file, state_.image) && ok;
    return ok;
}

} // namespace sensorsim
