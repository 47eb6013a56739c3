/*
 * Builds a SimOptions value from the simulator's command-line words, starting from the struct's
 * defaults and overwriting fields as options appear, left to right. Options that take a value
 * consume the following argument. Numbers go through a strict decimal parser with a ceiling per
 * option, and durations are capped at one day. Block lists and read-back fault lists are comma
 * separated, and any empty or unknown item rejects them. On failure the result is empty and error
 * holds a message; --help and --version also give an empty result but set their flags instead, so
 * the caller must check the flags before treating an empty result as an error.
 */
#include "tools/sensor-sim/sim_options.h"

#include <charconv>
#include <limits>

namespace sensorsim {

namespace {

// Accepts plain decimal digits only. A leading sign or space makes from_chars fail, and trailing
// text leaves ptr short of last, so "12x" fails at 'x'. A value too large for unsigned long long
// gives an out-of-range error, and anything above max is refused. When the number parsed but
// exceeds max, out already holds it although false is returned, so callers must ignore out on
// failure.
bool parse_unsigned(const std::string &text, unsigned long long max, unsigned long long &out)
{
    if (text.empty())
        return false;
    const char *first = text.data();
    const char *last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && out <= max;
}

// Adds each listed block to out as a count of NAKs: "3,3,7" gives {3:2, 7:1}. The map is added to,
// not cleared, so repeated --nak-blocks options add up. An empty text, an empty item (",3",
// "3,,7", "3,") or a block of 0 fails, and items before the bad one stay added.
bool parse_block_list(const std::string &text, std::map<std::uint32_t, int> &out)
{
    std::size_t start = 0;
    // The <= lets the item after the last comma, and an empty text, still be parsed; after the
    // last item start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        unsigned long long n = 0;
        if (!parse_unsigned(text.substr(start, comma - start), std::numeric_limits<std::uint32_t>::max(),
                            n) ||
            n == 0)
            return false;
        ++out[static_cast<std::uint32_t>(n)];
        start = comma + 1;
    }
    return true;
}

} // namespace

// parse_options also accepts "-h" for --help, which this text does not list.
std::string usage_text()
{
    return "usage: sensor-sim [options]\n"
           "  --link PATH               link the pty slave at PATH (replaced if present)\n"
           "  --serial TEXT             serial number at start (default 25120001)\n"
           "  --id TEXT                 identification number at start (UTF-8, default empty)\n"
           "  --start-in-bootloader     start in the bootloader menu\n"
           "  --start-in-upload         start in the bootloader, asking for an upload ('C') as after\n"
           "                            a transfer the sender never began\n"
           "  --state FILE              write the state (key=value) here when ending\n"
           "  --image-out FILE          write the last received image here\n"
           "  --log FILE                event log, one event per line\n"
           "  --log-tx                  also log every sent chunk (TX <bytes>)\n"
           "  --nak-blocks N,N,...      NAK these blocks (1 = first; listed k times: k NAKs)\n"
           "  --corrupt-every N         flip bit 0 of every N-th answer byte\n"
           "  --drop-every N            leave out every N-th answer byte\n"
           "  --fault-scope S           bytes the two faults above count: text, xmodem, all (default text)\n"
           "  --no-bootloader           refuse enter-bootloader\n"
           "  --answer-delay-ms N       wait N ms before each text answer\n"
           "  --ack-delay-ms N          wait N ms before each ACK/NAK\n"
           "  --echo                    echo received command bytes\n"
           "  --ignore-number-writes    answer set-serialnumber/set-identificationnumber, store nothing\n"
           "  --readback-faults F,F,... after each accepted number write, the next get- answers in turn:\n"
           "                            ok, cut (three bytes only), flip (bit 0 of the value's last\n"
           "                            byte), silent (no answer)\n"
           "  --no-image-check          run any received image on \"2\" (raw bytes sent with --any-image)\n"
           "  --hangup-after-block N    close the line after receiving block N, unanswered\n"
           "  --hangup-at-upload        close the line when the upload is chosen, before any 'C'\n"
           "  --no-start-request        the upload never asks for the first block ('C')\n"
           "  --baud N                  pace sent and received bytes at N baud (10 bits per byte)\n"
           "  --c-interval-ms N         interval of the 'C' start requests (default 1000)\n"
           "  --start-timeout-ms N      give up waiting for the first block (default 60000)\n"
           "  --rx-timeout-ms N         wait for the next block before NAK (default 10000)\n"
           "  --help                    this text\n"
           "  --version                 print the version\n";
}

std::optional<SimOptions> parse_options(const std::vector<std::string> &args, std::string &error,
                                        bool &help_requested, bool &version_requested)
{
    SimOptions o;
    // Both flags are reset first, because the caller's variables may still hold earlier values and
    // the loop only ever sets them to true.
    help_requested = false;
    version_requested = false;
    // One day in milliseconds (86,400,000), the ceiling for every *-ms option.
    const unsigned long long max_ms = 24ULL * 3600 * 1000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Takes the next argument by advancing the loop index, so the value is never read as an
        // option itself; "--link --log" takes "--log" as the path. When the option is last, error
        // names it.
        auto value = [&](std::string &out) -> bool {
            if (i + 1 >= args.size()) {
                error = "missing value for " + a;
                return false;
            }
            out = args[++i];
            return true;
        };
        // Reads the next argument as a number no larger than max; the message quotes both the
        // option and the bad text.
        auto number = [&](unsigned long long max, unsigned long long &out) -> bool {
            std::string v;
            if (!value(v))
                return false;
            if (!parse_unsigned(v, max, out)) {
                error = "bad number for " + a + ": " + v;
                return false;
            }
            return true;
        };
        auto millis = [&](std::chrono::milliseconds &out) -> bool {
            unsigned long long n = 0;
            if (!number(max_ms, n))
                return false;
            out = std::chrono::milliseconds(n);
            return true;
        };
        // Scratch values reused by the branches below; each loop round starts them afresh.
        unsigned long long n = 0;
        std::string v;
        // Returns at once without touching error, so later arguments, even invalid ones, are never
        // examined.
        if (a == "--help" || a == "-h") {
            help_requested = true;
            return std::nullopt;
        } else if (a == "--version") {
            version_requested = true;
            return std::nullopt;
        } else if (a == "--link") {
            if (!value(o.link))
                return std::nullopt;
        } else if (a == "--serial") {
            if (!value(o.serial))
                return std::nullopt;
        } else if (a == "--id") {
            if (!value(o.id))
                return std::nullopt;
        } else if (a == "--start-in-bootloader") {
            o.start_in_bootloader = true;
        } else if (a == "--start-in-upload") {
            o.start_in_upload = true;
        } else if (a == "--hangup-at-upload") {
            o.hangup_at_upload = true;
        } else if (a == "--no-start-request") {
            o.no_start_request = true;
        } else if (a == "--state") {
            if (!value(o.state_file))
                return std::nullopt;
        } else if (a == "--image-out") {
            if (!value(o.image_file))
                return std::nullopt;
        } else if (a == "--log") {
            if (!value(o.log_file))
                return std::nullopt;
        } else if (a == "--log-tx") {
            o.log_tx = true;
        } else if (a == "--nak-blocks") {
            if (!value(v))
                return std::nullopt;
            // Counts are added to whatever earlier --nak-blocks options gave.
            if (!parse_block_list(v, o.nak_blocks)) {
                error = "bad block list: " + v;
                return std::nullopt;
            }
        } else if (a == "--corrupt-every") {
            // The ceiling keeps the cast to unsigned from truncating; 0 is accepted and turns the
            // fault off.
            if (!number(std::numeric_limits<unsigned>::max(), n))
                return std::nullopt;
            o.corrupt_every = static_cast<unsigned>(n);
        } else if (a == "--drop-every") {
            if (!number(std::numeric_limits<unsigned>::max(), n))
                return std::nullopt;
            o.drop_every = static_cast<unsigned>(n);
        } else if (a == "--fault-scope") {
            if (!value(v))
                return std::nullopt;
            if (v == "text")
                o.fault_scope = FaultScope::Text;
            else if (v == "xmodem")
                o.fault_scope = FaultScope::XModem;
            else if (v == "all")
                o.fault_scope = FaultScope::All;
            else {
                error = "bad fault scope: " + v;
                return std::nullopt;
            }
        } else if (a == "--no-bootloader") {
            o.no_bootloader = true;
        } else if (a == "--answer-delay-ms") {
            if (!millis(o.answer_delay))
                return std::nullopt;
        } else if (a == "--ack-delay-ms") {
            if (!millis(o.ack_delay))
                return std::nullopt;
        } else if (a == "--echo") {
            o.echo = true;
        } else if (a == "--ignore-number-writes") {
            o.ignore_number_writes = true;
        } else if (a == "--readback-faults") {
            if (!value(v))
                return std::nullopt;
            // Each --readback-faults replaces the previous list, so the last one wins, unlike
            // --nak-blocks.
            o.readback_faults.clear();
            std::size_t start = 0;
            while (start <= v.size()) {
                // find gives npos when no comma follows; clamping it to the size makes the last
                // word run to the end.
                const std::size_t comma = std::min(v.find(',', start), v.size());
                const std::string word = v.substr(start, comma - start);
                if (word == "ok")
                    o.readback_faults.push_back(ReadbackFault::Ok);
                else if (word == "cut")
                    o.readback_faults.push_back(ReadbackFault::Cut);
                else if (word == "flip")
                    o.readback_faults.push_back(ReadbackFault::Flip);
                else if (word == "silent")
                    o.readback_faults.push_back(ReadbackFault::Silent);
                else {
                    error = "bad read-back fault: " + word;
                    return std::nullopt;
                }
                start = comma + 1;
            }
        } else if (a == "--no-image-check") {
            o.check_image = false;
        } else if (a == "--hangup-after-block") {
            // 0 is accepted and means no hang-up.
            if (!number(std::numeric_limits<std::uint32_t>::max(), n))
                return std::nullopt;
            o.hangup_after_block = static_cast<std::uint32_t>(n);
        } else if (a == "--baud") {
            // 0 passes and turns pacing off; the ceiling is 10,000,000 baud.
            if (!number(10'000'000, n))
                return std::nullopt;
            o.baud = static_cast<unsigned>(n);
        } else if (a == "--c-interval-ms") {
            if (!millis(o.c_interval))
                return std::nullopt;
            // A zero interval is refused here, while --start-timeout-ms accepts 0.
            if (o.c_interval.count() == 0) {
                error = "--c-interval-ms must be at least 1";
                return std::nullopt;
            }
        } else if (a == "--start-timeout-ms") {
            if (!millis(o.start_timeout))
                return std::nullopt;
        } else if (a == "--rx-timeout-ms") {
            if (!millis(o.rx_timeout))
                return std::nullopt;
            if (o.rx_timeout.count() == 0) {
                error = "--rx-timeout-ms must be at least 1";
                return std::nullopt;
            }
        } else {
            // Any argument that is not a known option, including a bare word, ends parsing.
            error = "unknown option: " + a;
            return std::nullopt;
        }
    }
    return o;
}

} // namespace sensorsim
