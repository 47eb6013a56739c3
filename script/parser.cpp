/*
 * Defines TParser's constructor and destructor, passing the parent to TUsrFncParser.
 */
#include "script/parser.h"

namespace kiv {

TParser::TParser(TSimpleParser *Parent) : TUsrFncParser(Parent) {}

TParser::~TParser() = default;

} // namespace kiv
