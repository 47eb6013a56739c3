#include "app/app_startup.h"

#include "app/flashwright_main.h"
#include "comm/connections.h"
#include "script/script_engine.h"
#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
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
    _InitReportErrors();
    InitDefaultSysLog();
    _InitTranslation();
    GetAppInfo();
    _InitConnections();
    InitScriptEngine();
    InitFlashwrightMainUnit();
}

void StopUnits()
{
    DoneFlashwrightMainUnit();
    DoneScriptEngine();
    _DoneConnections();
    _DoneTranslation();
    _DoneReportErrors(); // stops the syslog forwarder too
    DoneSysLog();
    opAbort_Reset();
    DoneAppInfo();
}

bool LoadLanguage(const QString &language, const QString &folder)
{
    if (!TraslationsFiles_FilenameList)
        _InitTranslation();
    // Every front end of the updater reads the updater's language files.
    TranslationFile.Path = AddBackSlashWhenNead(folder.isEmpty() ? GetAppInfo().ExeDirectory() : folder);
    TranslationFile.Prefix = QStringLiteral("flashwright_");
    TraslationsFiles_FilenameList->Clear();
    TraslationsFiles_TitleList->Clear();
    if (GetValidLanguages())
        return false; // none found
    if (!language.isEmpty()) {
        for (int i = 0; i < TraslationsFiles_TitleList->Count(); ++i)
            if (TraslationsFiles_TitleList->Strings(i).compare(language, Qt::CaseInsensitive) == 0) {
                SetLanguage(TraslationsFiles_TitleList->Objects(i), false);
                return CurrentLangID >= 0;
            }
        for (int i = 0; i < TraslationsFiles_FilenameList->Count(); ++i)
            if (QFileInfo(TraslationsFiles_FilenameList->Strings(i)).completeBaseName().endsWith(language, Qt::CaseInsensitive)) {
                SetLanguage(TraslationsFiles_FilenameList->Objects(i), false);
                return CurrentLangID >= 0;
            }
    }
    const int id = PrimaryLangID >= 0 ? PrimaryLangID
                   : TraslationsFiles_FilenameList->Count() ? TraslationsFiles_FilenameList->Objects(0)
                                                            : -1;
    if (id >= 0)
        SetLanguage(id, false);
    return CurrentLangID >= 0;
}

} // namespace flashwright
