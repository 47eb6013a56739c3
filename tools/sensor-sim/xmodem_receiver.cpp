/*
 * Receives one XMODEM-CRC upload over the simulated line and answers each 128-byte block with ACK
 * or NAK, logging every step. receive() first sends 'C' requests until an SOH arrives. It then
 * reads whole frames, checks the complement, the CRC and the block sequence, and appends accepted
 * data to the result. Options can delay answers, force NAKs on chosen blocks, skip the start
 * requests or hang up after a block. naks_left_ is copied from the options once per receiver, so
 * each forced NAK is used up once across all calls of receive().
 */
#include "tools/sensor-sim/xmodem_receiver.h"

#include <algorithm>

namespace sensorsim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned char SOH = 0x01;
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char NAK = 0x15;
constexpr unsigned char CAN = 0x18;
constexpr char kStartRequest = 'C';

constexpr std::size_t kBlockData = 128;
// Consecutive errors (NAKs, time-outs) after which the receiver gives up.
constexpr int kMaxErrors = 10;
// Longest wait for one byte inside a block, and the silence that ends a purge.
constexpr milliseconds kByteTimeout{1000};
constexpr milliseconds kPurgeSilence{50};

} // namespace

// Feeds each byte into the high bits and processes eight bits MSB first, XORing 0x1021 whenever
// the top bit shifts out; a size of 0 returns 0.
std::uint16_t crc16_xmodem(const unsigned char *data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The shift promotes to int, so the cast keeps only the low 16 bits.
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

XmodemReceiver::XmodemReceiver(PtyLine &line, EventLog &log, const SimOptions &options)
        : line_(line), log_(log), options_(options), naks_left_(options.nak_blocks)
{}

void XmodemReceiver::answer(char byte)
{
    // If pause returns false, the answer byte is dropped rather than sent early.
    if (options_.ack_delay.count() > 0 && !line_.pause(options_.ack_delay))
        return;
    line_.send(std::string_view(&byte, 1), Traffic::XModem);
}

void XmodemReceiver::cancel()
{
    const char cancel_bytes[] = {static_cast<char>(CAN), static_cast<char>(CAN)};
    line_.send(std::string_view(cancel_bytes, 2), Traffic::XModem);
}

void XmodemReceiver::purge()
{
    // Drains input until 50 ms pass without a byte or the read stops, so leftovers of a bad frame
    // are not taken for the next SOH.
    while (line_.read_byte(kPurgeSilence) >= 0) {
    }
}

XmodemResult XmodemReceiver::receive()
{
    XmodemResult r;
    // Fills the failure fields of r and logs them; the copy it returns is ignored at the hang-up
    // path, where r itself is returned.
    auto fail = [&](const std::string &reason) {
        r.ok = false;
        r.reason = reason;
        log_.event("XMODEM FAIL " + reason);
        return r;
    };

    // Caps the wait between bytes of one frame at 1 s, or at rx_timeout if that is shorter.
    const milliseconds byte_timeout = std::min(kByteTimeout, options_.rx_timeout);
    log_.event("XMODEM START");

    // Start: ask for a CRC transfer with 'C' until the sender's first frame arrives.
    bool started = false;
    const auto start_deadline = Clock::now() + options_.start_timeout;
    auto next_request = Clock::now();
    // expected is one byte, so it wraps from 255 to 0 like the block number on the wire.
    unsigned char expected = 1;
    int errors = 0;
    Clock::time_point line_start{}; // the first frame's SOH arrived
    std::uint64_t line_bytes_start = 0;

    for (;;) {
        int b;
        if (!started) {
            auto now = Clock::now();
            if (now >= start_deadline)
                return fail("no sender");
            // A request that crossed the sender's first frame would be taken for the
            // frame's answer: send none while bytes wait.
            if (now >= next_request && !options_.no_start_request && !line_.input_pending()) {
                const char c = kStartRequest;
                line_.send(std::string_view(&c, 1), Traffic::XModem);
                next_request = now + options_.c_interval;
            }
            // Sleeps only until the next request or the deadline. For example, with 1 s of
            // deadline left and a later request time, it waits 1000 ms and then loops to recheck.
            auto until = std::min(next_request, start_deadline);
            auto wait = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            b = line_.read_byte(std::max(wait, milliseconds(0)));
            if (b == PtyLine::kTimeout)
                continue;
        } else {
            b = line_.read_byte(options_.rx_timeout);
            if (b == PtyLine::kTimeout) {
                log_.event("XMODEM NAK " + std::to_string(r.blocks + 1) + " timeout");
                // errors is cleared only when a block is accepted, so timeouts and bad frames add
                // up until then.
                if (++errors >= kMaxErrors) {
                    cancel();
                    return fail("timeout");
                }
                answer(static_cast<char>(NAK));
                continue;
            }
        }
        if (b == PtyLine::kStopped)
            return fail(line_.hung_up() ? "line closed" : "stopped");

        // An EOT before any frame also ends in success with empty data; the line timing is skipped
        // because line_start was never set.
        if (b == EOT) {
            answer(static_cast<char>(ACK));
            r.ok = true;
            log_.event("XMODEM OK " + std::to_string(r.data.size()) + " " + std::to_string(r.blocks));
            if (options_.baud != 0 && started) {
                // What the paced line took: from the first frame's SOH to the EOT, both counted.
                const auto took =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - line_start);
                // Because line_bytes_start was taken one below the SOH, the difference counts
                // every byte from SOH to EOT inclusive.
                log_.event("XMODEM LINE " + std::to_string(line_.received_bytes() - line_bytes_start) +
                           " bytes " + std::to_string(took.count()) + " us at " +
                           std::to_string(options_.baud) + " baud");
            }
            return r;
        }
        if (b == CAN) {
            // Two CAN bytes cancel; so does a single one that nothing follows.
            int next = line_.read_byte(byte_timeout);
            if (next == PtyLine::kStopped)
                return fail(line_.hung_up() ? "line closed" : "stopped");
            if (next == CAN || next == PtyLine::kTimeout)
                return fail("cancelled by sender");
            // The byte after the CAN has already been consumed; -1 sends this case down the
            // garbage path below.
            b = -1; // CAN followed by other bytes: line noise
        }
        if (b != SOH) {
            if (!started)
                continue; // the line end after the menu choice, noise before the first frame
            purge();
            log_.event("XMODEM NAK " + std::to_string(r.blocks + 1) + " garbage");
            if (++errors >= kMaxErrors) {
                cancel();
                return fail("too many errors");
            }
            answer(static_cast<char>(NAK));
            continue;
        }

        if (!started) {
            line_start = Clock::now();
            // Subtracts one because received_bytes already counts the SOH.
            line_bytes_start = line_.received_bytes() - 1; // the SOH just taken
        }
        started = true;
        // Holds the block number, its complement, 128 data bytes and the CRC high and low bytes:
        // 132 in all.
        unsigned char frame[2 + kBlockData + 2];
        std::size_t got = 0;
        while (got < sizeof frame) {
            int c = line_.read_byte(byte_timeout);
            // A time-out or stop both leave the frame short; a stop is then caught by the check
            // below.
            if (c < 0)
                break;
            frame[got++] = static_cast<unsigned char>(c);
        }
        if (line_.stop_requested() || line_.hung_up())
            return fail(line_.hung_up() ? "line closed" : "stopped");

        const std::uint32_t index = r.blocks + 1;
        std::string nak_reason;
        if (got < sizeof frame) {
            nak_reason = "short";
        } else if (static_cast<unsigned char>(frame[0] ^ frame[1]) != 0xFF) {
            nak_reason = "complement";
        } else {
            const std::uint16_t crc =
                static_cast<std::uint16_t>((frame[2 + kBlockData] << 8) | frame[3 + kBlockData]);
            if (crc != crc16_xmodem(frame + 2, kBlockData)) {
                nak_reason = "crc";
            } else if (frame[0] == static_cast<unsigned char>(expected - 1) && r.blocks > 0) {
                // The sender missed our ACK and repeated the block: acknowledge it again.
                log_.event("XMODEM DUP " + std::to_string(r.blocks) + " block " + std::to_string(frame[0]));
                answer(static_cast<char>(ACK));
                continue;
            } else if (frame[0] != expected) {
                cancel();
                return fail("sequence: got block " + std::to_string(frame[0]) + ", expected " +
                            std::to_string(expected));
            } else if (auto it = naks_left_.find(index); it != naks_left_.end() && it->second > 0) {
                --it->second;
                nak_reason = "forced";
            }
        }
        if (!nak_reason.empty()) {
            // Only a short read can leave bytes of the frame still arriving, so only it purges.
            if (nak_reason == "short")
                purge();
            log_.event("XMODEM NAK " + std::to_string(index) + " " + nak_reason);
            if (++errors >= kMaxErrors) {
                cancel();
                return fail("too many errors");
            }
            answer(static_cast<char>(NAK));
            continue;
        }

        r.data.append(reinterpret_cast<const char *>(frame + 2), kBlockData);
        ++r.blocks;
        ++expected;
        errors = 0;
        // The block is kept in data but never ACKed; r.ok stays false and hung_up marks the
        // deliberate close.
        if (options_.hangup_after_block != 0 && r.blocks == options_.hangup_after_block) {
            r.hung_up = true;
            fail("hangup after block " + std::to_string(r.blocks));
            log_.event("HANGUP");
            line_.hang_up();
            return r;
        }
        answer(static_cast<char>(ACK));
    }
}

} // namespace sensorsim
