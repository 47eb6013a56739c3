#pragma once
// The calculator the rest of the system creates: all of TUsrFncParser, nothing added.

#include "script/usr_fnc_parser.h"

namespace kiv {

class TParser : public TUsrFncParser {
public:
    explicit TParser(TSimpleParser *Parent = nullptr);
    ~TParser() override;
};

} // namespace kiv
