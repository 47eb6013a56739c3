#pragma once
// The serial numbers the window offers and writes, under the same rule as the command line's
// --serial-counter (app/line/serial_counter.h): the number is reserved in a counter file before it
// goes to the sensor, and what became of it is stored when the write ends, so that a number that
// is or may be on a sensor is never offered again: not after a restart of the window (with or
// without RD), not beside the stations of a line that share the file.
//
// The file is a line's counter named in $XDG_CONFIG_HOME/flashwright/window.conf
// ("serial-counter=/srv/line/counter"; it must exist), else the window's own
// $XDG_DATA_HOME/flashwright/serial-counter, made with the month's first number when the first
// number is taken. A number typed into the field by hand is the technician's: it is written as
// typed and takes nothing from the file.
// Main thread; the calls block while another station holds the file's lock.

#include "app/sensor/operation_outcome.h"

#include <QString>

namespace flashwright {

class TWindowSerials {
public:
    // The file of window.conf, else the window's own.
    TWindowSerials();
    TWindowSerials(QString file, bool own);

    const QString &File() const { return FFile; }
    // The number the next write takes (nothing is reserved); empty with the problem, or empty
    // without one while the window's own file is not made yet (the field's number is offered).
    QString Offered(QString &problem) const;
    // Reserves the number to write; empty with the problem (nothing reserved then). The window's
    // own file is made first when missing, its counter starting at start (the field's number: the
    // one a window of an earlier version kept, or the month's first).
    QString Take(const QString &start, QString &problem);
    // Stores what became of a number taken; empty, or the problem.
    QString Settle(const QString &number, TSerialUse use, const QString &reason);

private:
    QString FFile;
    bool FOwn = true;
};

} // namespace flashwright
