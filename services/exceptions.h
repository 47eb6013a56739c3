#pragma once
// Failures are exceptions derived from kiv::Exception, which carries a message text.
// EAbort is the abort class: the application drops it silently.

#include <QByteArray>
#include <QString>
#include <exception>

namespace kiv {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }
    // Class name as reports show it ("Exception", "EAbort", ...).
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The silent abort: a cancelled operation ends with it.
class EAbort : public Exception {
public:
    // The standard text of a plain abort.
    static QString DefaultText() { return QStringLiteral("Operation aborted"); }
    explicit EAbort(QString message = DefaultText()) : Exception(std::move(message)) {}
    QString ClassName() const override { return QStringLiteral("EAbort"); }
};

// The class name of any caught exception, for reports.
QString ExceptionClassName(const std::exception &e);
// The message of any caught exception as text.
QString ExceptionMessage(const std::exception &e);

} // namespace kiv
