/*
 * Reads a firmware file into memory through one descriptor. It opens the file without blocking and
 * checks it with fstat and fstatfs on that same descriptor. Anything other than a non-empty
 * regular file within the size limit, outside /proc and /sys, is refused. It then reads exactly
 * the announced size and compares the size and modification time to catch a change during the
 * read.
 */
#include "app/image/firmware_image.h"
#include "services/message_box.h"
#include "services/text_catalogue.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace kiv;

namespace flashwright {

namespace {

// Closes the descriptor on every way out.
struct TFd {
    int Fd;
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

QString ReadFirmwareImage(const QByteArray &nativeName, TFirmwareImage &image)
{
    // The image is emptied first, so every refusal leaves no data behind.
    image = TFirmwareImage{};
    // Shown only: the bytes stay what they are for the system calls.
    const QString shown = QString::fromLocal8Bit(nativeName);
    const QString fileName = QFileInfo(shown).fileName();
    // Each refusal is a catalogue text that falls back to the default and takes the shown name and
    // an optional detail.
    auto problem = [&](const char *key, const char *def, const QString &detail = QString()) {
        return Say(key, def, {shown, detail});
    };
    // A name of only whitespace is refused before any system call.
    if (nativeName.trimmed().isEmpty())
        return QStringLiteral("\"*.gbl\" File not found.");

    // Non-blocking, so that a FIFO does not wait for a writer; it is refused below.
    TFd fd{::open(nativeName.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    if (fd.Fd < 0)
        return problem("Image_CannotOpen", "Cannot open the firmware file \"%s\": %s",
                       qt_error_string(errno));
    struct stat st {};
    // The descriptor is checked rather than the path, so the checks concern the file actually
    // opened.
    if (::fstat(fd.Fd, &st) != 0)
        return problem("Image_CannotOpen", "Cannot open the firmware file \"%s\": %s",
                       qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        return problem("Image_Folder", "The firmware file \"%s\" is a folder.");
    if (!S_ISREG(st.st_mode))
        return problem("Image_NotRegular",
                       "The firmware file \"%s\" is no regular file (a device, pipe or socket).");
    struct statfs fs {};
    // When fstatfs fails, this check is skipped rather than refused.
    if (::fstatfs(fd.Fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC))
        return problem("Image_SystemFile", "The firmware file \"%s\" is a file of the system (/proc, /sys).");
    if (st.st_size == 0)
        return problem("Image_Empty", "The firmware file \"%s\" is empty.");
    if (st.st_size > MaxFirmwareImageSize)
        return problem("Image_TooLarge", "The firmware file \"%s\" is larger than %s bytes.",
                       QString::number(MaxFirmwareImageSize));

    // The buffer has exactly the size fstat announced.
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        const qsizetype room = data.size() - got;
        // One byte more than announced shows a file that grew.
        char extra = 0;
        // Short reads go on filling the buffer. Once it is full, one more byte is tried: with 100
        // announced and 101 present, it returns 1 and got becomes 101. A file that shrank to 90
        // ends at 90. Either way got differs from 100.
        const ssize_t n =
            room > 0 ? ::read(fd.Fd, data.data() + got, std::size_t(room)) : ::read(fd.Fd, &extra, 1);
        // A read interrupted by a signal is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return problem("Image_CannotRead", "Cannot read the firmware file \"%s\": %s",
                           qt_error_string(errno));
        if (n == 0)
            break;
        if (room <= 0) {
            got = data.size() + 1;
            break;
        }
        got += n;
    }
    struct stat after {};
    if (got != data.size() || ::fstat(fd.Fd, &after) != 0 || after.st_size != st.st_size ||
        after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
        return problem("Image_Changed", "The firmware file \"%s\" changed while it was read; try again.");
    image.Data = std::move(data);
    image.DisplayName = fileName;
    return QString();
}

} // namespace flashwright
