#include "script/parser_error.h"

namespace kiv {

// Out of line, so that the class's virtual table lives in this unit.
TParserError::~TParserError() = default;

} // namespace kiv
