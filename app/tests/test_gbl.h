#pragma once
// GBL containers for the tests that upload firmware (tools/gbl-make/gbl_writer.h): a plain image
// with the application tag (version 1.2.0.3) and one program data tag, of an exact size.

#include "tools/gbl-make/gbl_writer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace flashwright::testing {

// Header 16, application 36, program data 8 + 4 (address), end 12.
constexpr int GblOverhead = 76;

// A container of exactly size bytes (at least GblOverhead); program data of reproducible bytes.
inline QByteArray GblOfSize(int size, std::uint32_t seed = 1, std::uint32_t type = gblmake::kTypePlain)
{
    gblmake::ImageSpec want;
    want.image_type = type;
    want.seed = seed;
    want.program_bytes = size > GblOverhead ? std::size_t(size - GblOverhead) : 0;
    want.chunk = want.program_bytes > 0 ? want.program_bytes : 1;
    const std::string bytes = gblmake::image(want);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Writes the bytes to path; true when written.
inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace flashwright::testing
