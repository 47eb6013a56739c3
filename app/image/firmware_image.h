#pragma once
// The firmware image as the update sends it: checked and read whole into memory before the
// sensor is touched, so that a file that changes or shrinks during the upload cannot reach the
// sensor as a partial image. The name is kept as the file system's bytes (a name that is not
// valid UTF-8 still opens). One implementation per platform (firmware_image_posix.cpp). The
// update checks the snapshot as a GBL container (app/image/gbl_image.h); the file is not read again.

#include <QByteArray>
#include <QString>

namespace flashwright {

// Larger files are refused: at 115200 baud 16 MiB take more than 25 minutes.
constexpr qint64 MaxFirmwareImageSize = qint64(16) * 1024 * 1024;

struct TFirmwareImage {
    QByteArray Data;     // the whole file
    QString DisplayName; // the file name (without folder) for the process box and messages
};

// Reads the file named by nativeName (the bytes of the path). Refuses a missing or unreadable
// file, a folder, a device, pipe or socket, a file of /proc or /sys, an empty file, a file over
// MaxFirmwareImageSize, and a file whose size changes while it is read. Returns the reason as
// one sentence naming the file, empty on success.
QString ReadFirmwareImage(const QByteArray &nativeName, TFirmwareImage &image);

} // namespace flashwright
