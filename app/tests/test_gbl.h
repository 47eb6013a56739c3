#pragma once
// GBL containers for the tests that upload firmware (tools/gbl-make/gbl_writer.h): a plain image
// with the application tag (version 1.2.0.3) and one program data tag, of an exact size.
// TFirmwareFolder: a temporary folder of firmware files that remembers the last one written, and
// what a sensor keeps of it after the upload. Writing reports a file that cannot be written as a
// test failure (GoogleTest).

#include "tools/gbl-make/gbl_writer.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace flashwright::testing {

// Header 16, application 36, program data 8 + 4 (address), end 12.
constexpr int GblOverhead = 76;
// XMODEM moves whole blocks: the receiver keeps the last one filled up with zeros.
constexpr int XmodemBlockSize = 128;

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

// A container of size bytes (GblOfSize) written as name into folder; its path.
inline QString WriteGbl(const QTemporaryDir &folder, int size, const QString &name = QStringLiteral("a.gbl"))
{
    const QString path = folder.filePath(name);
    EXPECT_TRUE(WriteFile(path, GblOfSize(size))) << path.toStdString();
    return path;
}

// The bytes as the sensor keeps them after an upload: zeros up to a whole XMODEM block.
inline QByteArray PaddedToBlocks(QByteArray bytes)
{
    if (bytes.size() % XmodemBlockSize)
        bytes.append(XmodemBlockSize - bytes.size() % XmodemBlockSize, '\0');
    return bytes;
}

// A temporary folder of firmware files; the bytes written last are the image to upload.
class TFirmwareFolder : public QTemporaryDir {
public:
    // The bytes as name in the folder; its path.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        image = bytes;
        const QString path = filePath(name);
        EXPECT_TRUE(WriteFile(path, bytes)) << path.toStdString();
        return path;
    }
    // A container of size bytes, its program data seeded with the size, as name.
    QString Gbl(int size, const QString &name) { return Write(name, GblOfSize(size, std::uint32_t(size))); }
    // The image written last.
    const QByteArray &Image() const { return image; }
    // What the sensor keeps of the image written last.
    QByteArray Padded() const { return PaddedToBlocks(image); }

private:
    QByteArray image;
};

} // namespace flashwright::testing
