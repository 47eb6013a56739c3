/*
 * Brings the process-wide units up and down in a fixed order, and holds the startup helpers the
 * front ends share: loading the updater's language file, the version line, the window's usage text
 * and a report of the shipped files found. StopUnits tears down what StartUnits set up, mostly in
 * reverse order. LoadLanguage fills the translation file lists and sets CurrentLangID.
 * ShippedFilesReport then reads CurrentLangID together with the help folder state.
 */
#include "app/sensor/app_startup.h"

#include "app/sensor/updater_operations.h"
#include "app/sensor/script_channel_commands.h"
#include "comm/connections.h"
#include "script/calculator_hook.h"
#include "script/script_engine.h"
#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/handover.h"
#include "services/help_and_mail.h"
#include "services/ini_file.h"
#include "services/op_abort.h"
#include "services/report_errors.h"
#include "services/shared_data.h"
#include "services/syslog_client.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace kiv;

namespace flashwright {

// The order is fixed. The channel words are registered only after InitScriptEngine has run, and
// the calculator comes last, after the updater unit.
void StartUnits()
{
    InstallHandOverWaker();
    _InitReportErrors();
    InitDefaultSysLog();
    _InitTranslation();
    GetAppInfo();
    _InitConnections();
    InitScriptEngine();
    // Scripts of every front end talk to the sensor through the channel words.
    RegisterChannelCommands();
    InitFlashwrightMainUnit();
    // Number conversion falls back to the expression calculator in every front end.
    InstallCalculator();
}

// The calculator, installed last, goes first, and the hand-over waker, installed first, goes last.
// _DoneReportErrors runs before DoneSysLog. opAbort_Reset has no counterpart in StartUnits.
void StopUnits()
{
    UninstallCalculator();
    DoneFlashwrightMainUnit();
    DoneScriptEngine();
    _DoneConnections();
    _DoneTranslation();
    _DoneReportErrors(); // stops the syslog forwarder too
    DoneSysLog();
    opAbort_Reset();
    DoneAppInfo();
    RemoveHandOverWaker();
}

// The title and file name lists are filled through GetValidLanguages. The choice is then made in
// this order: a title equal to language (ignoring case), then a file whose base name ends with
// language, then PrimaryLangID, then the first file listed. The result is whether a language
// became current.
bool LoadLanguage(const QString &language, const QString &folder, QString *warning)
{
    QString note;
    // The destructor copies note into *warning on every return path, so early returns need no
    // assignment of their own. A null warning discards the note.
    struct Out {
        QString &Note;
        QString *Target;
        ~Out()
        {
            if (Target)
                *Target = Note;
        }
    } out{note, warning};
    // The lists are created by _InitTranslation, so a call made before StartUnits creates them
    // here.
    if (!TraslationsFiles_FilenameList)
        _InitTranslation();
    // Every front end of the updater reads the updater's language files.
    TranslationFile.Path = AddBackSlashWhenNead(folder.isEmpty() ? kiv::SharedDataFolder() : folder);
    TranslationFile.Prefix = QStringLiteral("flashwright_");
    // Emptied so that entries from an earlier call's folder do not stay in the lists.
    TraslationsFiles_FilenameList->Clear();
    TraslationsFiles_TitleList->Clear();
    // A non-zero result means no language file was found. Nothing is selected, and false returns
    // with the note.
    if (GetValidLanguages()) {
        note = QStringLiteral("no language file found in %1; message keys are shown instead")
                   .arg(QDir::toNativeSeparators(TranslationFile.Path));
        return false;
    }
    // This also sets the note when the current language exists but LanguageFile is null, since
    // keys then stays empty.
    auto loaded = [&] {
        // A file without texts shows keys everywhere.
        QStringList keys;
        if (CurrentLangID >= 0 && LanguageFile)
            LanguageFile->ReadSection(QStringLiteral("strings"), keys);
        if (CurrentLangID >= 0 && keys.isEmpty())
            note = QStringLiteral(
                       "the language file %1 holds no texts of the updater; message keys are shown instead")
                       .arg(GetTranslationFileName(CurrentLangID));
        return CurrentLangID >= 0;
    };
    if (!language.isEmpty()) {
        for (int i = 0; i < TraslationsFiles_TitleList->Count(); ++i)
            if (TraslationsFiles_TitleList->Strings(i).compare(language, Qt::CaseInsensitive) == 0) {
                SetLanguage(TraslationsFiles_TitleList->Objects(i), false);
                return loaded();
            }
        // Matching on the name's end means, for example, that "de" matches a base name of
        // flashwright_de.
        for (int i = 0; i < TraslationsFiles_FilenameList->Count(); ++i)
            if (QFileInfo(TraslationsFiles_FilenameList->Strings(i))
                    .completeBaseName()
                    .endsWith(language, Qt::CaseInsensitive)) {
                SetLanguage(TraslationsFiles_FilenameList->Objects(i), false);
                return loaded();
            }
    }
    // If neither search matched, or no language was asked for: the primary language, else the
    // first file, else -1 (nothing is set).
    const int id = PrimaryLangID >= 0                       ? PrimaryLangID
                   : TraslationsFiles_FilenameList->Count() ? TraslationsFiles_FilenameList->Objects(0)
                                                            : -1;
    if (id >= 0)
        SetLanguage(id, false);
    const bool ok = loaded();
    // The note is written only if loaded() left none. A fallback file without texts keeps that
    // earlier note instead of the list of titles.
    if (!language.isEmpty() && note.isEmpty()) {
        QStringList titles;
        for (int i = 0; i < TraslationsFiles_TitleList->Count(); ++i)
            titles << TraslationsFiles_TitleList->Strings(i);
        note = QStringLiteral("no language file for \"%1\" (there are: %2); using %3")
                   .arg(language, titles.join(QStringLiteral(", ")),
                        ok ? QFileInfo(GetTranslationFileName(CurrentLangID)).fileName()
                           : QStringLiteral("none"));
    }
    return ok;
}

// For example, version 2.1.0 with build 57 gives "flashwright 2.1.0 (build 57)".
QString ProgramVersionLine(const QString &program)
{
    const TFileVersionInfo v = ProgramVersionInfo();
    if (!v.Present)
        return program + QStringLiteral(" (no version information)");
    return QStringLiteral("%1 %2.%3.%4 (build %5)")
        .arg(program)
        .arg(v.Major)
        .arg(v.Minor)
        .arg(v.Release)
        .arg(v.Build);
}

QString WindowUsage()
{
    return QStringLiteral(
        "Usage: flashwright [COM=n] [FILE=path] [WRSN] [T!BG] [RD]\n"
        "       flashwright --check | --help | --version\n"
        "Parameters preset the window; they never start an operation:\n"
        "  COM=n        the sensor's port (COM number)\n"
        "  FILE=path    the firmware image (*.gbl)\n"
        "  WRSN         show the serial-number panel\n"
        "  T!BG         debug mode: the message log and the Terminal and Script buttons\n"
        "  RD           restore the saved window state and desktop\n"
        "Options:\n"
        "  --check      open the window, print the folder of the shipped files, the language\n"
        "               file and the help page found, and end (exit status 0 when both are found)\n"
        "  --help       this text\n"
        "  --version    print the version\n");
}

// Always gives three lines. With no current language, the file counts as missing and is shown as
// "none".
QStringList ShippedFilesReport(bool &allFound)
{
    const QString language = CurrentLangID >= 0 ? GetTranslationFileName(CurrentLangID) : QString();
    const QString help = HelpFile(ReadFirstHelpName(LngSubFolder));
    // The path must name an existing regular file, not only be non-empty.
    const bool languageFound = !language.isEmpty() && QFileInfo(language).isFile();
    const bool helpFound = QFileInfo(help).isFile();
    allFound = languageFound && helpFound;
    auto state = [](bool found) { return found ? QStringLiteral("found") : QStringLiteral("MISSING"); };
    return {QStringLiteral("Shipped files: %1").arg(QDir::toNativeSeparators(HelpDirectory)),
            QStringLiteral("Language file: %1 (%2)")
                .arg(language.isEmpty() ? QStringLiteral("none") : QDir::toNativeSeparators(language),
                     state(languageFound)),
            QStringLiteral("Help page: %1 (%2)").arg(QDir::toNativeSeparators(help), state(helpFound))};
}

} // namespace flashwright
