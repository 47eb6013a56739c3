#pragma once
// Sets the process-wide number format for the lifetime of the object.

#include "services/number_format.h"
#include "services/tests/test_qstring_print.h"

#include <ostream>

namespace kiv::test {

struct TFormatCase {
    const char *Name;
    char Decimal;
    char Thousand;
};

// The two number formats the calculator is tested with.
inline constexpr TFormatCase PointFormat{"Point", '.', ','};
inline constexpr TFormatCase CommaFormat{"Comma", ',', '.'};

inline std::ostream &operator<<(std::ostream &os, const TFormatCase &f) { return os << f.Name; }

class ScopedNumberFormat {
public:
    explicit ScopedNumberFormat(const TFormatCase &f)
    {
        SetNumberFormat(QLatin1Char(f.Decimal), QLatin1Char(f.Thousand));
    }
    ~ScopedNumberFormat() { ResetNumberFormat(); }
};

} // namespace kiv::test
