#pragma once
// What the command line shows on the terminal while an operation runs: the model view whose
// message log goes to the error stream with --debug, the process box as one progress line, and
// the user's warnings echoed from the report hooks.
//
// Main thread only. The streams are the caller's and outlive the views; nothing here owns them.
// TWarningEcho holds the log-file hook that was in force and puts it back when it ends. Nothing
// here raises; a write that fails is lost with its stream.

#include "app/sensor/updater_view.h"
#include "services/process_box.h"
#include "services/report_errors.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace flashwright {

// The window's model without a window: the message log is the terminal's error stream with
// --debug.
class TCliView : public TUpdaterModel {
public:
    FILE *Err = stderr;
    bool Echo = false;
    QByteArray FileBytes; // the firmware file's name as the system gave it (else from File)
    void AppendMessageLog(const QString &line) override;
    QByteArray FileNameBytes() const override;
};

// The process box as one progress line: title, status, and during the upload percentage,
// bytes and rate. While the port is being opened, its retries show as attempts. Without a
// terminal each line is printed once, the percentage at every tenth reached.
class TProgressLine : public kiv::TProcessBoxView {
public:
    // everyPercent: every percentage gets a line (a worker's progress, read by its parent).
    TProgressLine(FILE *err, qint64 fileSize, QString portName, QString device, int openAttempts,
                  bool everyPercent);

    void ShowBox(bool, bool) override {}
    void HideBox() override { EndLine(); }
    void SetTitle(const QString &text) override;
    void SetStatus(const QString &text) override;
    void SetProgress(int value) override;
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}

private:
    bool Opening() const;
    void Line(const QString &progress);
    void EndLine();

    FILE *FErr;
    qint64 FFileSize;
    bool FTty;
    bool FEvery;
    QString FPortName;
    QString FDevice;
    int FOpenAttempts;
    bool FOpen = false;
    QString FTitle, FStatus, FLast;
    int FPercent = -1;
    QElapsedTimer FClock;
};

// Warnings meant for the user (report masks U and M: bad port entries, a language file left
// out) go to the error stream; every report goes on to the log-file hook that was in force.
// The previous hook is put back at the end.
class TWarningEcho {
public:
    explicit TWarningEcho(FILE *err);
    ~TWarningEcho();
    TWarningEcho(const TWarningEcho &) = delete;
    TWarningEcho &operator=(const TWarningEcho &) = delete;

private:
    kiv::TErrorReportProc FPrevious;
};

} // namespace flashwright
