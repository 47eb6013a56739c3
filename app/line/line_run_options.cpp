/*
 * Writes one console line as UTF-8 and flushes it at once.
 */
#include "app/line/line_run_options.h"

namespace flashwright {

void PrintLine(FILE *f, const QString &text)
{
    std::fprintf(f, "%s\n", text.toUtf8().constData());
    std::fflush(f);
}

} // namespace flashwright
