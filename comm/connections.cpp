#include "comm/connections.h"

#include "comm/comm_device.h"

namespace kiv {

TConnections *ConnectionList = nullptr;

TConnections::~TConnections()
{
    if (ConnectionList == this)
        ConnectionList = nullptr;
    // The channels still listed are freed; with the list gone they do not try to leave it.
    const QList<TCOMM_DEVICE *> items = std::move(FItems);
    FItems.clear();
    for (TCOMM_DEVICE *dev : items)
        delete dev;
}

void TConnections::AddCom(TCOMM_DEVICE *Dev) { FItems.append(Dev); }

void TConnections::RemoveCom(TCOMM_DEVICE *Dev)
{
    const qsizetype i = FItems.indexOf(Dev);
    if (i >= 0)
        FItems.removeAt(i);
}

bool TConnections::ValidateCom(const TCOMM_DEVICE *Dev) const { return Dev && IndexOf(Dev) >= 0; }

int TConnections::IndexOf(const TCOMM_DEVICE *Dev) const
{
    return int(FItems.indexOf(const_cast<TCOMM_DEVICE *>(Dev)));
}

void _InitConnections()
{
    if (!ConnectionList)
        ConnectionList = new TConnections;
}

void _DoneConnections()
{
    // The destructor clears ConnectionList before it frees the remaining channels.
    delete ConnectionList;
    ConnectionList = nullptr;
}

} // namespace kiv
