#pragma once
// A stand-in for the desktop's opener: a shell script that writes each argument it gets on a
// line of its own (first, when asked, its working folder) into a record file. Tests install it
// with SetShellOpener and read what it got with Recorded(); the opener runs detached, so
// Recorded() waits until the record appears.

#include <QFile>
#include <QStringList>
#include <QThread>

#include <chrono>

namespace kiv::testing {

class TRecordingOpener {
public:
    explicit TRecordingOpener(const QString &folder, bool withWorkingFolder = false)
            : FProgram(folder + QStringLiteral("/opener.sh")), FRecord(folder + QStringLiteral("/args.txt"))
    {
        QFile f(FProgram);
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray rec = QFile::encodeName(FRecord);
        f.write(QByteArray("#!/bin/sh\n{ ") + (withWorkingFolder ? "pwd; " : "") +
                "printf '%s\\n' \"$@\"; } > \"" + rec + ".tmp\" && mv \"" + rec + ".tmp\" \"" + rec + "\"\n");
        f.close();
        FReady = f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    bool Ready() const { return FReady; }
    const QString &Program() const { return FProgram; }
    const QString &RecordFile() const { return FRecord; }

    // The recorded lines (empty after 10 s without a record); the record is removed.
    QStringList Recorded() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!QFile::exists(FRecord) && std::chrono::steady_clock::now() < end)
            QThread::msleep(10);
        QFile f(FRecord);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        f.close();
        f.remove();
        return lines;
    }

private:
    QString FProgram, FRecord;
    bool FReady = false;
};

} // namespace kiv::testing
