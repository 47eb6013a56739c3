// What a failed system call means for a port, from POSIX error numbers.

#include "comm/comm_device_error.h"

#include <cerrno>
#include <cstring>

namespace kiv {

TSysErrorKind TSysError::Kind() const
{
    switch (Code) {
    case 0:
        return TSysErrorKind::None;
    case ENOENT: // no such file
    case ENODEV: // the file names no device (or the driver has none)
    case ENXIO:  // the device number has no device behind it
        return TSysErrorKind::Missing;
    case EACCES:
    case EPERM:
        return TSysErrorKind::Permission;
    case EBUSY:
        return TSysErrorKind::Busy;
    case EIO: // a hung-up terminal answers every read and write with it
        return TSysErrorKind::Gone;
    default:
        break;
    }
    // A lock that another user holds: flock refuses a non-blocking request with EWOULDBLOCK.
    if (Code == EWOULDBLOCK && Call && std::strcmp(Call, "flock") == 0)
        return TSysErrorKind::Busy;
    return TSysErrorKind::Other;
}

} // namespace kiv
