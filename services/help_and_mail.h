#pragma once
// Help pages and e-mail through the desktop.
//
// Help documents are HTML pages in the folder of the shipped files (services/shared_data.h), opened with the desktop's opener through
// ShellExec (argument lists, never a shell). A help name is a path relative to the help folder
// without ".html" ("Help/ReadFirst"); a leading "*" picks the alternate help folder.
//
// E-mail goes to the desktop's mail program as a "mailto:" address handed to the same opener:
// the program opens a prepared mail (recipient, subject, body) that the user edits and sends.
// Every field is percent-encoded as a whole, so a "?", "&", "#" or "%" in a subject, a body or
// an address stays text and never adds or changes a header.
//
// The maker's contact data (company, website, support address) come from section [Contact] of
// the loaded language file (keys "Company", "Website", "EMail"), else from the defaults below.
//
// Everything here runs on the user-interface thread.

#include <QString>

namespace kiv {

// ---- Help ----

// The help folders: both the folder of the shipped files (with a trailing "/") after InitHelpDir.
extern QString HelpDirectory;
extern QString HelpDirectoryAlt;
// False stops RestartWinHelp from opening anything.
extern bool HelpViewerEnabled;

// Sets both help folders to the folder of the shipped files (SharedDataFolder).
void InitHelpDir();

// The name the help asks for when no name is given (the main window's "Help/ReadFirst").
void SetApplicationHelpFile(const QString &name);
QString ApplicationHelpFile();

// A help name as a full document name: a name starting with "*" loses it and goes below
// HelpDirectoryAlt, any other below HelpDirectory, with ".html" appended. A result that is a
// web address ("HTTP:", "FTP:", any letter case) has every "\" turned into "/"; a local name
// uses this platform's separator, so its "\" become "/" as well.
void Expand_File_Name(QString &name);
// The full document of name; an empty name takes ApplicationHelpFile.
QString HelpFile(const QString &name);

// Opens HelpFile("") when HelpViewerEnabled and it names something; the message queue is
// served once afterwards. True when a page was handed to the opener.
bool RestartWinHelp();
// Opens the document of a help name (ShellExec with errors shown). True on failure.
bool ShowHelpFile(const QString &name);

// The help name of the start page for a language's help sub-folder: "Help/ReadFirst" when
// the sub-folder is blank, else "Help/<subFolder>/ReadFirst".
QString ReadFirstHelpName(const QString &subFolder);
// Opens the start page of the loaded language (LngSubFolder). True on failure.
bool ShowReadFirstHelp();

// ---- The maker's contact data ----

inline constexpr char16_t DefaultMakerCompany[] = u"Flashwright project";
inline constexpr char16_t DefaultMakerWebsite[] = u"https://flashwright.example.org";
inline constexpr char16_t DefaultMakerEMail[] = u"support@flashwright.example.org";

QString MakerCompany();
QString MakerWebsite();
QString MakerEMail();

// ---- Mail ----

// Results of SendMailMAPI, as the mail interface numbers them.
constexpr int MailSuccess = 0;
constexpr int MailNoMailProgram = -1; // the opener could not be started
constexpr int MailNotSupported = 26;  // attachments cannot travel in a mailto address

// "mailto:" + address, then "subject" and "body" fields, each percent-encoded as a whole
// (line breaks in the body as %0D%0A). Blank parts are left out.
QString MailToUrl(const QString &address, const QString &subject, const QString &body);

// Opens a prepared mail in the desktop's mail program. The sender fields are not passed (the
// mail program sends from the user's own account) and the recipient name is left out (a
// mailto address carries the address only). A non-blank attachment is refused with
// MailNotSupported and nothing is opened.
int SendMailMAPI(const QString &subject, const QString &body, const QString &attachment,
                 const QString &recipientAddress, const QString &recipientName, const QString &senderAddress,
                 const QString &senderName);

// Maker company + ";" + application title + ";" + version with build, on one line.
QString GetSubject();
// The fixed frame around text, lines separated by CR LF (the last line without one).
QString MailBody(const QString &text);
// A mail to address with GetSubject and MailBody(text).
int MailTo(const QString &address, const QString &text);

} // namespace kiv
