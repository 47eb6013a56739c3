#pragma once
// TConnections: the process-wide list of live channels.
//
// Every channel adds itself at creation and removes itself at destruction while the list
// exists. The list is created by _InitConnections() at start-up and torn down by
// _DoneConnections() at the end of main (in that order with the other units); tearing it down
// first clears ConnectionList and then frees the channels still in it, whose destructors then
// find no list to leave.

#include <QList>

namespace kiv {

class TCOMM_DEVICE;

class TConnections {
public:
    TConnections() = default;
    // Clears ConnectionList when it points here, then frees the channels still listed.
    ~TConnections();
    TConnections(const TConnections &) = delete;
    TConnections &operator=(const TConnections &) = delete;

    void AddCom(TCOMM_DEVICE *Dev);
    // Removes the first occurrence.
    void RemoveCom(TCOMM_DEVICE *Dev);
    // Dev is not null and in the list.
    bool ValidateCom(const TCOMM_DEVICE *Dev) const;
    int IndexOf(const TCOMM_DEVICE *Dev) const;
    int Count() const { return int(FItems.size()); }
    TCOMM_DEVICE *Items(int Index) const { return FItems.value(Index, nullptr); }

private:
    QList<TCOMM_DEVICE *> FItems;
};

// The live channels; nullptr before _InitConnections and after _DoneConnections.
extern TConnections *ConnectionList;

void _InitConnections();
void _DoneConnections();

} // namespace kiv
