#pragma once
// Checks of object pointers that come from outside (hooks, lists): none and the all-ones
// value count as bad.

#include "services/exceptions.h"

#include <QString>
#include <cstdint>

namespace kiv {

enum TRaiseOnError : std::uint8_t {
    roeRaise = 0,     // raise EInvalidPointer
    roeMsgBxShow = 1, // show the message in a message box
    roeMsgBxAsk = 2,  // ask with OK and Cancel
    roeSilent = 3,    // only the result
};

class EInvalidPointer : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EInvalidPointer"); }
};

bool PtrIsBad(const void *p);
bool PtrIsGood(const void *p);

// False for a good pointer. For a bad one: roeRaise raises EInvalidPointer
// "PTR CHECK ERROR: " + message; roeMsgBxShow shows message (flags 0x121) and returns true;
// roeMsgBxAsk asks with OK and Cancel (Cancel focused) and returns false only on OK;
// roeSilent returns true.
bool CheckPtr(const void *p, const QString &message, TRaiseOnError mode);

} // namespace kiv
