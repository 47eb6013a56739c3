#include "app/ui/desktop_page.h"

#include "app/sensor/operation_outcome.h"
#include "services/clipboard.h"
#include "services/help_and_mail.h"
#include "services/message_box.h"
#include "services/report_errors.h"
#include "services/shell_exec.h"
#include "services/string_utils.h"

#include <QFileInfo>
#include <QProcess>

using namespace kiv;

namespace flashwright::ui {

namespace {

// The box of a page that was not opened: red title word "Error", Yes and No, No the default.
constexpr std::uint32_t MsgStyle_PageQuestion = 0x2201;
// The box that says where the path went: one button.
constexpr std::uint32_t MsgStyle_PageInfo = 0x102;

// Why the opener did not open the page, from how it ended.
QString OpenerFailure(const QProcess &p)
{
    if (p.error() == QProcess::FailedToStart)
        return Say("Page_OpenerNotStarted", "%s could not be started (%s).", {p.program(), p.errorString()});
    if (p.exitStatus() == QProcess::CrashExit)
        return Say("Page_OpenerCrashed", "%s ended abnormally.", {p.program()});
    return Say("Page_OpenerFailed", "%s found no program to open it (exit code %s).",
               {p.program(), QString::number(p.exitCode())});
}

// Starts the opener on target; failed(reason) runs when it cannot start or ends with a failure.
// The process object has no parent: a window that goes meanwhile does not end the opener.
bool StartOpener(const QString &target, std::function<void(const QString &)> failed)
{
    auto *p = new QProcess();
    p->setProgram(ShellOpener());
    p->setArguments({target});
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, [p, failed](int code, QProcess::ExitStatus status) {
        p->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            failed(OpenerFailure(*p));
    });
    p->start();
    if (p->waitForStarted())
        return true;
    const QString why = OpenerFailure(*p);
    p->disconnect();
    p->deleteLater();
    failed(why);
    return false;
}

} // namespace

void PageNotOpened(const QString &page, const QString &reason)
{
    ERROR_Report_Proc(ercl_Warning, ErrUnit_Main, ermask::U, page + QStringLiteral(": ") + reason);
    if (IsWebAddress(page)) {
        // A web address: offered for the clipboard, to paste into a browser by hand.
        if (MessageBox(Say("Page_AddressNotOpened",
                           "The address %s could not be opened: %s^N|^N|Copy the address?", {page, reason}),
                       {}, MsgStyle_PageQuestion, 1) == mbrs_Yes)
            SetClipboardText(page);
        return;
    }
    const QString folder = QFileInfo(page).absolutePath();
    if (MessageBox(Say("Page_NotOpened", "The page %s could not be opened: %s^N|^N|Open its folder?",
                       {page, reason}),
                   {}, MsgStyle_PageQuestion, 1) != mbrs_Yes)
        return;
    StartOpener(folder, [page](const QString &) {
        // No file manager either: the path goes where the user can paste it.
        SetClipboardText(page);
        MessageBox(
            Say("Page_PathCopied",
                "The folder could not be opened either. The path of the page is on the clipboard:^N|%s",
                {page}),
            {}, MsgStyle_PageInfo, 0);
    });
}

bool OpenPageWatched(const QString &page)
{
    const QString target = TrimStr(page);
    if (target.isEmpty())
        return false;
    if (!IsWebAddress(target) && !QFileInfo(target).isFile()) {
        PageNotOpened(target, Say("Page_Missing", "the file does not exist."));
        return false;
    }
    return StartOpener(target, [target](const QString &reason) { PageNotOpened(target, reason); });
}

bool OpenHelpPageWatched(const QString &helpName)
{
    if (!HelpViewerEnabled || (helpName.isEmpty() && StringIsEmpty(ApplicationHelpFile())))
        return false;
    return OpenPageWatched(HelpFile(helpName));
}

} // namespace flashwright::ui
