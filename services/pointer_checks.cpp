/*
 * Treats the null pointer and the all-ones address as bad. CheckPtr turns a bad pointer into an
 * exception, a message box, or only a true result, as the mode asks.
 */
#include "services/pointer_checks.h"

#include "services/message_box.h"

namespace kiv {

bool PtrIsBad(const void *p)
{
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return v == 0 || v == ~std::uintptr_t(0);
}

bool PtrIsGood(const void *p) { return !PtrIsBad(p); }

bool CheckPtr(const void *p, const QString &message, TRaiseOnError mode)
{
    if (PtrIsGood(p))
        return false;
    switch (mode) {
    case roeRaise:
        throw EInvalidPointer(QStringLiteral("PTR CHECK ERROR: ") + message);
    case roeMsgBxShow:
        MessageBox(message, {}, 0x121, 0);
        return true;
    case roeMsgBxAsk:
        return MessageBox(message, {}, 0x121 | 0x10000000, 1) != mbrs_Ok;
    case roeSilent:
        break;
    }
    // Mode values outside the enumeration also return true.
    return true;
}

} // namespace kiv
