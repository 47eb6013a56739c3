/*
 * Serves the hand-over queue before the application's own event queue, and skips the events while
 * no QCoreApplication exists.
 */
#include "services/process_messages.h"

#include "services/handover.h"

#include <QCoreApplication>

namespace kiv {

bool ProcessMessages()
{
    if (!IsMainThread())
        return true;
    ServeHandOvers();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return false;
}

} // namespace kiv
