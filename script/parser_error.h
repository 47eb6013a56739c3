#pragma once
// The exception of the expression calculator: every evaluation error raises a TParserError
// whose text is the error text, a line break and the position line.

#include "services/exceptions.h"

namespace kiv {

class TParserError : public Exception {
public:
    // Code is the calculator's error code (see TSimpleParser::SysError), Position the 1-based
    // start of the token that failed.
    TParserError(QString message, int code, int position)
            : Exception(std::move(message)), FCode(code), FPosition(position)
    {}
    ~TParserError() override;
    QString ClassName() const override { return QStringLiteral("TParserError"); }
    int Code() const noexcept { return FCode; }
    int Position() const noexcept { return FPosition; }

private:
    int FCode;
    int FPosition;
};

} // namespace kiv
