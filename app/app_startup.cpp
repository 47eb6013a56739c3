/*
 * Starts and stops the process-wide units in a fixed order and chooses the updater's language
 * file. StartUnits runs once before any front end works, and StopUnits once at the end; StopUnits
 * takes the units down in roughly the reverse order. LoadLanguage points the text catalogue at a
 * folder and the flashwright_ prefix and rebuilds the lists of language files. It then picks a
 * file by title, then by the end of its file name, then falls back to the primary one. A scope
 * guard hands the caller's warning whatever note stands at the return.
 */
#include "app/app_startup.h"

#include "app/updater_operations.h"
#include "app/script_channel_commands.h"
#include "comm/connections.h"
#include "script/calculator_hook.h"
#include "script/script_engine.h"
#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/handover.h"
#include "services/ini_file.h"
#include "services/op_abort.h"
#include "services/report_errors.h"
#include "services/syslog_client.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace kiv;

namespace flashwright {

void StartUnits()
{
    // The hand-over waker comes first here and is removed last in StopUnits, so it spans the life
    // of every other unit.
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

void StopUnits()
{
    UninstallCalculator();
    DoneFlashwrightMainUnit();
    DoneScriptEngine();
    _DoneConnections();
    _DoneTranslation();
    _DoneReportErrors(); // stops the syslog forwarder too
    // Runs after _DoneReportErrors, so the forwarder that reports use is gone before the syslog
    // client it sends to.
    DoneSysLog();
    opAbort_Reset();
    DoneAppInfo();
    RemoveHandOverWaker();
}

bool LoadLanguage(const QString &language, const QString &folder, QString *warning)
{
    QString note;
    // The destructor copies note into *warning on every return path, early or late, so each return
    // below hands back the note set up to that point; a null warning receives nothing.
    struct Out {
        QString &Note;
        QString *Target;
        ~Out()
        {
            if (Target)
                *Target = Note;
        }
    } out{note, warning};
    // The file lists exist only once the translation unit has started, so a call made before
    // StartUnits starts it here.
    if (!TraslationsFiles_FilenameList)
        _InitTranslation();
    // Every front end of the updater reads the updater's language files.
    TranslationFile.Path = AddBackSlashWhenNead(folder.isEmpty() ? GetAppInfo().ExeDirectory() : folder);
    TranslationFile.Prefix = QStringLiteral("flashwright_");
    // Both lists are emptied so that files from an earlier folder or call do not linger;
    // GetValidLanguages refills them.
    TraslationsFiles_FilenameList->Clear();
    TraslationsFiles_TitleList->Clear();
    // A true result is taken to mean that the folder offers no usable language file.
    if (GetValidLanguages()) {
        note = QStringLiteral("no language file found beside the program; message keys are shown instead");
        return false;
    }
    // Gives the result of every later path: true while CurrentLangID names a language. A current
    // file whose strings section is empty sets the note that keys will be shown.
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
        // An exact title match, ignoring case, wins first; for example, Deutsch matches a title of
        // deutsch.
        for (int i = 0; i < TraslationsFiles_TitleList->Count(); ++i)
            if (TraslationsFiles_TitleList->Strings(i).compare(language, Qt::CaseInsensitive) == 0) {
                SetLanguage(TraslationsFiles_TitleList->Objects(i), false);
                return loaded();
            }
        // Next comes a file whose base name ends with the text asked for; for example, English
        // matches flashwright_English with any single suffix.
        for (int i = 0; i < TraslationsFiles_FilenameList->Count(); ++i)
            if (QFileInfo(TraslationsFiles_FilenameList->Strings(i))
                    .completeBaseName()
                    .endsWith(language, Qt::CaseInsensitive)) {
                SetLanguage(TraslationsFiles_FilenameList->Objects(i), false);
                return loaded();
            }
    }
    // Fallback: the primary language, else the first file listed, else -1, which loads nothing and
    // makes loaded() return false.
    const int id = PrimaryLangID >= 0                       ? PrimaryLangID
                   : TraslationsFiles_FilenameList->Count() ? TraslationsFiles_FilenameList->Objects(0)
                                                            : -1;
    if (id >= 0)
        SetLanguage(id, false);
    const bool ok = loaded();
    // The language asked for was not found, so the note lists the available titles and what was
    // used instead. A note already set by loaded() about an empty file takes precedence.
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

} // namespace flashwright
