#include "services/help_and_mail.h"

#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/process_messages.h"
#include "services/shared_data.h"
#include "services/shell_exec.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QUrl>

namespace kiv {

QString HelpDirectory;
QString HelpDirectoryAlt;
bool HelpViewerEnabled = true;

namespace {

QString &HelpFileName()
{
    static QString name;
    return name;
}

const QString secContact = QStringLiteral("Contact");

// A contact field of the loaded language file; the default when it is missing or blank.
QString ContactField(const QString &key, const QString &def)
{
    const QString v = TrimStr(RdStrEx(secContact, key, def));
    return v.isEmpty() ? def : v;
}

// Percent-encodes a whole field: only the unreserved characters (and "@" in an address) stay.
QString Encoded(const QString &text, const QByteArray &keep = QByteArray())
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

const QString CrLf = QStringLiteral("\r\n");

// The folder with one trailing separator ("\\" counts as one, as in addresses written with it).
QString WithSeparator(const QString &folder)
{
    return folder.endsWith(u'\\') ? folder : AddBackSlashWhenNead(folder);
}

} // namespace

// ---------------------------------------------------------------- help

void InitHelpDir()
{
    HelpDirectory = SharedDataFolder();
    HelpDirectoryAlt = HelpDirectory;
}

void SetApplicationHelpFile(const QString &name) { HelpFileName() = name; }
QString ApplicationHelpFile() { return HelpFileName(); }

void Expand_File_Name(QString &name)
{
    if (name.startsWith(u'*'))
        name = WithSeparator(HelpDirectoryAlt) + name.mid(1) + QStringLiteral(".html");
    else
        name = WithSeparator(HelpDirectory) + name + QStringLiteral(".html");
    // Web addresses and local names alike use "/" on this platform.
    name.replace(u'\\', u'/');
}

QString HelpFile(const QString &name)
{
    QString result = name;
    if (result.isEmpty())
        result = ApplicationHelpFile();
    Expand_File_Name(result);
    return result;
}

bool RestartWinHelp()
{
    if (!HelpViewerEnabled)
        return false;
    if (StringIsEmpty(ApplicationHelpFile()))
        return false;
    const bool failed = ShellExec(HelpFile(QString()), QString(), QString(), true);
    ProcessMessages();
    return !failed;
}

bool ShowHelpFile(const QString &name) { return ShellExec(HelpFile(name), QString(), QString(), true); }

QString ReadFirstHelpName(const QString &subFolder)
{
    const QString sub = TrimStr(subFolder);
    if (sub.isEmpty())
        return QStringLiteral("Help/ReadFirst");
    return QStringLiteral("Help/") + sub + QStringLiteral("/ReadFirst");
}

bool ShowReadFirstHelp() { return ShowHelpFile(ReadFirstHelpName(LngSubFolder)); }

// ---------------------------------------------------------------- contact data

QString MakerCompany()
{
    return ContactField(QStringLiteral("Company"), QString::fromUtf16(DefaultMakerCompany));
}
QString MakerWebsite()
{
    return ContactField(QStringLiteral("Website"), QString::fromUtf16(DefaultMakerWebsite));
}
QString MakerEMail() { return ContactField(QStringLiteral("EMail"), QString::fromUtf16(DefaultMakerEMail)); }

// ---------------------------------------------------------------- mail

QString MailToUrl(const QString &address, const QString &subject, const QString &body)
{
    QString url = QStringLiteral("mailto:") + Encoded(TrimStr(address), QByteArrayLiteral("@"));
    QStringList fields;
    if (!StringIsEmpty(subject))
        fields << QStringLiteral("subject=") + Encoded(subject);
    if (!StringIsEmpty(body))
        fields << QStringLiteral("body=") + Encoded(body);
    if (!fields.isEmpty())
        url += u'?' + fields.join(u'&');
    return url;
}

int SendMailMAPI(const QString &subject, const QString &body, const QString &attachment,
                 const QString &recipientAddress, const QString &recipientName, const QString &senderAddress,
                 const QString &senderName)
{
    Q_UNUSED(recipientName);
    Q_UNUSED(senderAddress);
    Q_UNUSED(senderName);
    if (!StringIsEmpty(attachment))
        return MailNotSupported;
    const QString url =
        MailToUrl(StringIsEmpty(recipientAddress) ? QString() : recipientAddress, subject, body);
    const int result = ShellExecute(QStringLiteral("open"), url, QString(), QString());
    return result > 32 ? MailSuccess : MailNoMailProgram;
}

QString GetSubject()
{
    return OptimizeStr(MakerCompany() + u';' + ApplicationTitle() + u';' +
                       GetAppInfo().FileVersionWithBuild());
}

QString MailBody(const QString &text)
{
    const QString hashes(20, u'#');
    const QString dashes(20, u'-');
    QStringList lines;
    lines << QString() << QString() << hashes << QStringLiteral("Weiteres nicht bearbeiten !!!")
          << QStringLiteral("Do not edit Others!!!") << QStringLiteral("D'autres ne modifiez pas !!!")
          << hashes << QStringLiteral("$#$AP$#$:") + ApplicationTitle()
          << QStringLiteral("$#$FV$#$:") + GetAppInfo().FileVersionWithBuild() << dashes << text << QString()
          << hashes << hashes;
    return lines.join(CrLf);
}

int MailTo(const QString &address, const QString &text)
{
    return SendMailMAPI(GetSubject(), MailBody(text), QString(), address, QString(), QString(), QString());
}

} // namespace kiv
