// gbl-make: writes a GBL container of reproducible program data, for scripts/run and the
// benchmarks.
//
//   gbl-make OUT [--size BYTES] [--type plain|encrypted|signed|encrypted,signed]
//                [--version A.B.C.D] [--seed N] [--no-application]
//
// The container: header tag (format version 0x03000000 and the type), for an encrypted type an
// encryption-init tag, the application tag (type 32, the version, product ID A0..AF), program
// data in tags of at most 64 KiB, for a signed type a signature tag, the end tag with the
// CRC-32. Exit status 0 when written, 2 for wrong arguments, 1 when the file cannot be written.

#include "tools/gbl-make/gbl_writer.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool parse_number(const std::string &text, unsigned long long max, unsigned long long &out)
{
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && out <= max;
}

bool parse_version(const std::string &text, std::uint32_t &out)
{
    std::uint32_t v = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.', start) : text.size();
        if (dot == std::string::npos)
            return false;
        unsigned long long n = 0;
        if (!parse_number(text.substr(start, dot - start), 255, n))
            return false;
        v = v << 8 | static_cast<std::uint32_t>(n);
        start = dot + 1;
    }
    out = v;
    return true;
}

const char usage_line[] = "usage: gbl-make OUT [--size BYTES] [--type plain|encrypted|signed|"
                          "encrypted,signed] [--version A.B.C.D] [--seed N] [--no-application]\n";

int usage(const char *problem)
{
    std::fprintf(stderr, "gbl-make: %s\n%s", problem, usage_line);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    gblmake::ImageSpec want;
    want.program_bytes = 65536;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        unsigned long long n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(usage_line, stdout);
            return 0;
        } else if (a == "--size" && has_value) {
            if (!parse_number(argv[++i], 64ULL * 1024 * 1024, n))
                return usage("bad --size");
            want.program_bytes = static_cast<std::size_t>(n);
        } else if (a == "--seed" && has_value) {
            if (!parse_number(argv[++i], 0xFFFFFFFFULL, n))
                return usage("bad --seed");
            want.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--version" && has_value) {
            if (!parse_version(argv[++i], want.version))
                return usage("bad --version (A.B.C.D, each 0 to 255)");
        } else if (a == "--type" && has_value) {
            const std::string t = argv[++i];
            if (t == "plain")
                want.image_type = gblmake::kTypePlain;
            else if (t == "encrypted")
                want.image_type = gblmake::kTypeEncrypted;
            else if (t == "signed")
                want.image_type = gblmake::kTypeSigned;
            else if (t == "encrypted,signed")
                want.image_type = gblmake::kTypeEncrypted | gblmake::kTypeSigned;
            else
                return usage("bad --type");
        } else if (a == "--no-application") {
            want.application = false;
        } else if (a.rfind("--", 0) == 0 || !out.empty()) {
            return usage(("unexpected argument " + a).c_str());
        } else {
            out = a;
        }
    }
    if (out.empty())
        return usage("no output file");
    const std::string image = gblmake::image(want);
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(image.data(), static_cast<std::streamsize>(image.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "gbl-make: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
