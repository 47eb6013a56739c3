/*
 * Reads comma-separated name=value overrides of the dialogue's pauses and attempt counts into a
 * TUpdaterTiming, all or nothing.
 */
#include "app/sensor/updater_timing.h"

#include <QStringList>

namespace flashwright {

bool TUpdaterTiming::Parse(const QString &text)
{
    // Changes go to a copy, which replaces *this only after every part is accepted, so
    // "step=50,foo=1" leaves the step pause unchanged too; an empty text has no parts and returns
    // true unchanged.
    TUpdaterTiming t = *this;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Rejects a part without '=' (index -1) and one that starts with it (empty name).
        if (eq <= 0)
            return false;
        const QString name = part.left(eq).trimmed().toLower();
        bool ok = false;
        const qulonglong value = part.mid(eq + 1).trimmed().toULongLong(&ok);
        // Rejects a negative, non-numeric or empty value and any value above one hour in
        // milliseconds, counts included.
        if (!ok || value > 3600000)
            return false;
        // Names are trimmed and lower-cased, so "Step = 50" works; "attempts=0" falls through to
        // the last branch and fails the whole text.
        if (name == QLatin1String("step"))
            t.StepPauseMs = std::uint32_t(value);
        else if (name == QLatin1String("start"))
            t.FirmwareStartMs = std::uint32_t(value);
        else if (name == QLatin1String("retry"))
            t.RetrySleepMs = std::uint32_t(value);
        else if (name == QLatin1String("attempts") && value >= 1)
            t.BootloaderAttempts = int(value);
        else if (name == QLatin1String("openattempts"))
            t.OpenAttempts = int(value);
        else if (name == QLatin1String("openpause"))
            t.OpenRetryPauseMs = std::uint32_t(value);
        else if (name == QLatin1String("cwait"))
            t.ClientWaitMs = std::uint32_t(value);
        else if (name == QLatin1String("answer"))
            t.BlockAnswerMs = std::uint32_t(value);
        else
            return false;
    }
    *this = t;
    return true;
}

} // namespace flashwright
