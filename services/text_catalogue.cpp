/*
 * Loads translated interface texts from per-language ini files and tracks which language is
 * current. GetValidLanguages scans the translation folder for files that match the prefix and
 * suffix set by _InitTranslation, registering each file name and its title under the same numeric
 * id. SetLanguage then opens the chosen file as LanguageFile and notifies registered listeners.
 * Lookups read a value, follow "@" references to other keys, substitute text variables and decode
 * markup, falling back to the key or a default when no file is loaded. Component texts are read
 * from a per-form section, with a shared section as fallback.
 */
#include "services/text_catalogue.h"

#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/ini_file.h"
#include "services/message_box.h"
#include "services/pointer_checks.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/shared_data.h"
#include "services/string_utils.h"
#include "services/text_markup.h"
#include "services/text_variables.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace kiv {

// Folder, file name prefix and suffix used to find language files; filled by _InitTranslation.
TTranslationFile TranslationFile;
// Full file paths keyed by language id, compared with case; ids come from RegisterLngTranslation.
std::unique_ptr<TLngIdStringList> TraslationsFiles_FilenameList;
// Display titles under the same ids, compared without case, so two files sharing a title keep only
// the first.
std::unique_ptr<TLngIdStringList> TraslationsFiles_TitleList;
std::unique_ptr<TKIV_CustomIniFile> LanguageFile;
// Both ids are -1 while no language is loaded or no file is marked primary.
int CurrentLangID = -1;
int PrimaryLangID = -1;
QString LngSubFolder;
QString LabelSuffix = QStringLiteral(" :");
bool ShowTranslationMarks = false;

namespace {

const QString secStrings = QStringLiteral("strings");
const QString secDefstrings = QStringLiteral("Defstrings");
const QString secLngTranslation = QStringLiteral("LngTranslation");
const QString secKnownFileTypes = QStringLiteral("KnownFileTypes");
const QString secCommonForms = QStringLiteral("Common_FORMS");

// Bounds reference following, so a cycle such as "@a" naming "@b" which names "@a" stops after 16
// steps instead of looping.
constexpr int MaxReferenceDepth = 16;

// A language file too large to be one: left out, reported as a warning.
bool LanguageFileTooLarge(const QFileInfo &fi)
{
    // A file of exactly MaxLanguageFileSize bytes is still accepted.
    if (fi.size() <= MaxLanguageFileSize)
        return false;
    ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::U | ermask::M,
                      QStringLiteral("Language file \"%1\" ignored: %2 bytes, more than %3")
                          .arg(fi.absoluteFilePath())
                          .arg(fi.size())
                          .arg(MaxLanguageFileSize));
    return true;
}

// Fallback texts for missing keys; they never start with "@", so reference resolution stops on
// them.
QString NotFound(const QString &key) { return QStringLiteral("Text not Found \"") + key + u'"'; }
QString NotFound(const QString &section, const QString &key)
{
    return QStringLiteral("Text not Found \"") + section + QStringLiteral(" / ") + key + u'"';
}

// One step of a reference: the raw text it names, or the text itself when it is none.
QString ResolveOnce(const TKIV_CustomIniFile *ini, const QString &s)
{
    // A lone "@" or any text not starting with "@" is plain text. "@key" reads the strings
    // section; "@[menu]open" reads key "open" in section "menu".
    if (s.size() < 2 || s.at(0) != u'@')
        return s;
    const QString ref = s.mid(1);
    if (ref.startsWith(u'[')) {
        // "@[a]" gives a ref of size 3, too short to name both a section and a key, so it stays
        // unresolved.
        if (ref.size() < 4)
            return s;
        const qsizetype close = ref.indexOf(u']');
        // With no closing bracket the text after "@[" is returned as literal text, e.g. "@[abc"
        // gives "abc".
        if (close < 0)
            return ref.mid(1);
        const QString section = ref.mid(1, close - 1);
        const QString key = ref.mid(close + 1);
        // Without an ini file the key name itself stands in for the referenced text.
        return ini ? ini->ReadString(section, key, NotFound(section, key)) : key;
    }
    return ini ? ini->ReadString(secStrings, ref, NotFound(ref)) : ref;
}

void ResolveReferences(const TKIV_CustomIniFile *ini, QString &s)
{
    // Stops at the first step that changes nothing, which includes a key referring to itself.
    for (int depth = 0; depth < MaxReferenceDepth; ++depth) {
        QString next = ResolveOnce(ini, s);
        if (next == s)
            return;
        s = std::move(next);
    }
}

// References are resolved first so that referenced text also gets variable substitution and markup
// decoding; variables are replaced before decoding, so markup inside variable values is decoded
// too.
void ProcessIn(const TKIV_CustomIniFile *ini, QString &s)
{
    ResolveReferences(ini, s);
    ReplaceTextVariables(s);
    s = DecompileStr_ToFmtText(s);
}

// One plain folder name, or nothing: no path, no "." or "..", no control characters.
QString PlainFolderName(const QString &text)
{
    const QString v = TrimStr(text);
    if (v.isEmpty() || v == u"." || v == u"..")
        return QString();
    // Slashes, backslashes, control characters and DEL reject the whole name rather than being
    // stripped.
    for (const QChar c : v)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    return v;
}

// The help sub-folder of a language file: its "SubFolder", or its "Title" when that is blank.
// A file without the key reads its own full name, as the lookup's default, which is no plain
// folder name; so only an explicitly blank value falls back to the title. Either value must be
// one plain folder name, else there is none.
QString SubFolderOf(const TKIV_CustomIniFile *ini)
{
    if (!ini)
        return QString();
    const QString v = ini->ReadString(secLngTranslation, QStringLiteral("SubFolder"), ini->FileName());
    if (!TrimStr(v).isEmpty())
        return PlainFolderName(v);
    return PlainFolderName(ini->ReadString(secLngTranslation, QStringLiteral("Title"), QString()));
}

// Function-local static, so the head is set to Translate_Default on first use regardless of
// initialisation order.
TTranslatorProc &ChainHead()
{
    static TTranslatorProc head = Translate_Default;
    return head;
}

// An ordered map, so listeners run in ascending handle order, which is registration order.
std::map<int, TLanguageChangedProc> &Listeners()
{
    static std::map<int, TLanguageChangedProc> listeners;
    return listeners;
}
// Starts at 1 and only grows, so handles are never reused after removal.
int NextListenerHandle = 1;

void NotifyLanguageChanged()
{
    // Handles are copied first because a listener may add or remove entries while the map is being
    // walked.
    std::vector<int> handles;
    for (const auto &l : Listeners())
        handles.push_back(l.first);
    for (int h : handles) {
        // A listener may remove others (a window closing while it retranslates).
        auto it = Listeners().find(h);
        if (it == Listeners().end())
            continue;
        // Copied so that a listener that removes itself does not destroy the function object it is
        // running in.
        const TLanguageChangedProc proc = it->second;
        if (proc)
            proc();
        // Lets pending events run between listeners.
        ProcessMessages();
    }
}

void CheckList(const std::unique_ptr<TLngIdStringList> &list)
{
    // Called with roeRaise, so a list that was never created is reported through CheckPtr before
    // any use.
    CheckPtr(list.get(), QStringLiteral("Translation List is not Assigned"), roeRaise);
}

} // namespace

// ---------------------------------------------------------------- TLngIdStringList

int TLngIdStringList::IndexOf(const QString &text) const
{
    // Linear scan, so lookup cost grows with the list; case sensitivity follows the flag the list
    // was built with.
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (QString::compare(FItems[i].first, text, cs) == 0)
            return int(i);
    return -1;
}

// Returns the first position carrying the id, or -1.
int TLngIdStringList::IndexOfObject(int id) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].second == id)
            return int(i);
    return -1;
}

// Rejects a duplicate text, returning false, and otherwise inserts in sorted order. Ordering uses
// the list's own case rule, with a case-sensitive compare breaking ties, so the order stays
// deterministic.
bool TLngIdStringList::Add(const QString &text, int id)
{
    if (IndexOf(text) >= 0)
        return false;
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto less = [cs](const std::pair<QString, int> &a, const QString &b) {
        const int c = QString::compare(a.first, b, cs);
        return c != 0 ? c < 0 : QString::compare(a.first, b, Qt::CaseSensitive) < 0;
    };
    auto it = std::lower_bound(FItems.begin(), FItems.end(), text, less);
    FItems.insert(it, {text, id});
    return true;
}

// ---------------------------------------------------------------- lookup

QString ReadstringW(const TKIV_CustomIniFile *ini, const QString &section, const QString &key,
                    const QString &def)
{
    // With no ini file the default is returned as given, without reference or markup processing.
    if (!ini)
        return def;
    QString s = ini->ReadString(section, key, def);
    ProcessIn(ini, s);
    return s;
}

void Processstring(QString &s) { ProcessIn(LanguageFile.get(), s); }

QString LngSection_Connectoins() { return QStringLiteral("Connectoins"); }

void DoRdStr(QString &s) { ResolveReferences(LanguageFile.get(), s); }

// Without a language file the key itself is returned; with one, a missing key yields the "Text not
// Found" text.
QString RdStr(const QString &key)
{
    if (!LanguageFile)
        return key;
    return ReadstringW(LanguageFile.get(), secStrings, key, NotFound(key));
}

QString RdStr(const QString &key, const QString &def)
{
    if (!LanguageFile)
        return key;
    return ReadstringW(LanguageFile.get(), secStrings, key, def);
}

QString RdStrEx(const QString &section, const QString &key)
{
    if (!LanguageFile)
        return key;
    return ReadstringW(LanguageFile.get(), section, key, NotFound(section, key));
}

QString RdStrEx(const QString &section, const QString &key, const QString &def)
{
    if (!LanguageFile)
        return def;
    return ReadstringW(LanguageFile.get(), section, key, def);
}

// The key is read as Latin-1 and the default as UTF-8 before the translated pattern is filled with
// args.
QString Say(const char *key, const char *def, const QStringList &args)
{
    return FormatPattern(RdStrEx(QStringLiteral("strings"), QString::fromLatin1(key), QString::fromUtf8(def)),
                         args);
}

QString RdStrDefEx(const QString &key, const QString &def)
{
    // An empty key never reads the file and simply yields the default.
    if (!LanguageFile || key.isEmpty())
        return def;
    return ReadstringW(LanguageFile.get(), secDefstrings, key, def);
}

// ---------------------------------------------------------------- languages

int RegisterLngTranslation(const QString &fileName)
{
    // A known file name keeps its id. New ids are Count()+1, so they run 1, 2, 3 after each Clear,
    // and an entry added at a sorted position does not change existing ids.
    CheckList(TraslationsFiles_FilenameList);
    const int present = TraslationsFiles_FilenameList->IndexOf(fileName);
    if (present >= 0)
        return TraslationsFiles_FilenameList->Objects(present);
    const int id = TraslationsFiles_FilenameList->Count() + 1;
    TraslationsFiles_FilenameList->Add(fileName, id);
    return id;
}

QString GetTranslationFileName(int id)
{
    CheckList(TraslationsFiles_FilenameList);
    const int i = TraslationsFiles_FilenameList->IndexOfObject(id);
    // Unknown ids throw rather than returning an empty name.
    if (i < 0)
        throw Exception(QStringLiteral("Invalid Translation ID"));
    return TraslationsFiles_FilenameList->Strings(i);
}

bool GetValidLanguages(TLngIdStringList *target)
{
    // Everything is cleared first, so ids are reassigned on each scan and may differ from those of
    // an earlier scan.
    PrimaryLangID = -1;
    if (TraslationsFiles_TitleList)
        TraslationsFiles_TitleList->Clear();
    if (TraslationsFiles_FilenameList)
        TraslationsFiles_FilenameList->Clear();
    try {
        CheckList(TraslationsFiles_TitleList);
        const QDir dir(TranslationFile.Path.isEmpty() ? QStringLiteral(".") : TranslationFile.Path);
        const QFileInfoList files =
            dir.entryInfoList({TranslationFile.Prefix + u'*' + TranslationFile.Suffix},
                              QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive, QDir::Name);
        // Counts only files kept, so the second accepted file without a title becomes "Title_2".
        int n = 0;
        for (const QFileInfo &fi : files) {
            if (LanguageFileTooLarge(fi))
                continue;
            ++n;
            const QString name = fi.absoluteFilePath();
            TKIV_CustomIniFile ini(name, iForReadWrite, oi_Local_Filename_FullPath);
            ini.SetAutoSave(false); // listing never writes a language file
            QString title = ReadstringW(&ini, secLngTranslation, QStringLiteral("Title"), QString());
            if (StringIsEmpty(title))
                title = QStringLiteral("Title_") + QString::number(n);
            const int id = RegisterLngTranslation(name);
            // Only the first file marked Primary sets PrimaryLangID.
            if (PrimaryLangID == -1 && ini.ReadBool(secLngTranslation, QStringLiteral("Primary"), false))
                PrimaryLangID = id;
            // A title equal, ignoring case, to one already listed is not added, but its file stays
            // registered by name.
            TraslationsFiles_TitleList->Add(title, id);
        }
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("GetValidLanguages"));
    }
    // True means no language was found; errors are reported, not thrown, and leave whatever was
    // listed before them.
    const bool none = !TraslationsFiles_TitleList || TraslationsFiles_TitleList->Count() == 0;
    // Skipped when the target is the title list itself, since clearing it would erase the source.
    if (target && target != TraslationsFiles_TitleList.get()) {
        target->Clear();
        if (TraslationsFiles_TitleList)
            for (int i = 0; i < TraslationsFiles_TitleList->Count(); ++i)
                target->Add(TraslationsFiles_TitleList->Strings(i), TraslationsFiles_TitleList->Objects(i));
    }
    return none;
}

void SetLanguage(int id, bool skipIfCurrent)
{
    // Id -1 means "none" and is ignored.
    if (id == -1 || (skipIfCurrent && id == CurrentLangID))
        return;
    LngSubFolder.clear();
    try {
        const QString name = GetTranslationFileName(id);
        if (QFileInfo(name).isFile() && !LanguageFileTooLarge(QFileInfo(name))) {
            // The old file is released before the new one is constructed, so the two are never
            // open together.
            LanguageFile.reset();
            LanguageFile =
                std::make_unique<TKIV_CustomIniFile>(name, iForReadWrite, oi_Local_Filename_FullPath);
            // The id and the listeners change only when the file exists and passes the size check.
            CurrentLangID = id;
            NotifyLanguageChanged();
        }
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("SetLanguage"));
    }
    // Recomputed from whatever file is loaded afterwards, which is the previous one when loading
    // failed.
    LngSubFolder = SubFolderOf(LanguageFile.get());
}

void SetLanguage(const QString &title)
{
    if (StringIsEmpty(title) || !TraslationsFiles_TitleList)
        return;
    const TLngIdStringList &titles = *TraslationsFiles_TitleList;
    // Titles compare without case, so an exact match ignores case; otherwise the first title Pos1u
    // accepts for the upper-cased text is used.
    const int exact = titles.IndexOf(title);
    if (exact >= 0) {
        SetLanguage(titles.Objects(exact), true);
        return;
    }
    const QString upper = Upper_Case(title);
    for (int i = 0; i < titles.Count(); ++i)
        if (Pos1u(upper, titles.Strings(i), false)) {
            SetLanguage(titles.Objects(i), true);
            return;
        }
}

void StoreLngTranslationToIni(TKIV_CustomIniFile &ini)
{
    if (!TraslationsFiles_TitleList)
        return;
    const int i = TraslationsFiles_TitleList->IndexOfObject(CurrentLangID);
    if (i >= 0)
        ini.WriteString(secLngTranslation, QStringLiteral("Title"), TraslationsFiles_TitleList->Strings(i));
}

void RestoreLngTranslationFromIni(TKIV_CustomIniFile &ini)
{
    // An empty or blank stored title leaves the language unchanged.
    SetLanguage(TrimStr(ini.ReadString(secLngTranslation, QStringLiteral("Title"), QString())));
}

QString BuildFilter(const QStringList &patterns)
{
    QString result;
    const TKIV_CustomIniFile *ini = LanguageFile.get();
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        const QString &p = patterns.at(i);
        const bool listed = ini && ini->ValueExists(secKnownFileTypes, p);
        // A listed pattern uses its own description; any other pattern uses the "File" entry
        // prefixed with the upper-cased pattern, e.g. "*.txt" gives "*.TXT - File  (*.txt)|*.txt".
        QString description = ini ? ReadstringW(ini, secKnownFileTypes, listed ? p : QStringLiteral("File"),
                                                QStringLiteral("File"))
                                  : QStringLiteral("File");
        if (!listed)
            description = Upper_Case(p) + QStringLiteral(" - ") + description;
        QString entry = description + QStringLiteral("  (") + p + QStringLiteral(")|") + p;
        if (ShowTranslationMarks)
            entry.prepend(QStringLiteral("~* "));
        result += entry;
        // Entries are joined by '|' with no trailing separator.
        if (i + 1 < patterns.size())
            result += u'|';
    }
    return result;
}

// ---------------------------------------------------------------- listeners and chain

int AddLanguageChangedListener(TLanguageChangedProc proc)
{
    const int handle = NextListenerHandle++;
    Listeners()[handle] = std::move(proc);
    return handle;
}

void RemoveLanguageChangedListener(int handle) { Listeners().erase(handle); }

bool Translate_Default(const TTranslatorRec &) { return true; }

TTranslatorProc TranslatorProc() { return ChainHead(); }

void SetTranslatorProc(TTranslatorProc proc)
{
    // An empty procedure restores Translate_Default, so the head is never left empty.
    ChainHead() = proc ? std::move(proc) : TTranslatorProc(Translate_Default);
}

bool CallTranslatorProc(const TTranslatorRec &rec)
{
    // Copied so that a procedure replacing the head during the call keeps running.
    const TTranslatorProc head = ChainHead();
    return head(rec);
}

// ---------------------------------------------------------------- component texts

QString LngComponentKeyName(const QString &componentName)
{
    // Cuts at the first "__" only when it is not at the start: "Button1__2" gives "Button1", while
    // "__x" stays whole.
    const qsizetype cut = componentName.indexOf(QStringLiteral("__"));
    return cut > 0 ? componentName.left(cut) : componentName;
}

bool LngReadComponentString(const QString &formAlias, const QString &componentName,
                            const QString &propertyKey, QString &text)
{
    text.clear();
    const TKIV_CustomIniFile *ini = LanguageFile.get();
    if (!ini)
        return false;
    const QString name = LngComponentKeyName(componentName);
    const bool cut = name.size() != componentName.size();
    const QString key = name + u'_' + propertyKey;
    // The form's own section wins; the shared Common_FORMS section is tried only when the form
    // lacks the key.
    const bool own = ini->ValueExists(formAlias, key);
    const QString section = own ? formAlias : secCommonForms;
    if (!own && !ini->ValueExists(section, key))
        return false;
    text = ReadstringW(ini, section, key, QString());
    if (ShowTranslationMarks) {
        // Marks show the source: "~" for the form's section, surrounding "*" for the shared
        // section, and a leading "#" when the name was cut.
        text = own ? u'~' + text : u'*' + text + u'*';
        if (cut)
            text.prepend(u'#');
    }
    // The result reports whether the read text, marks included, was non-empty.
    const bool found = !text.isEmpty();
    ProcessIn(ini, text);
    return found;
}

int LngReadComponentInt(const QString &formAlias, const QString &componentName, const QString &propertyKey)
{
    if (!LanguageFile)
        return -1;
    // Uses the full component name, without the "__" cut, and returns -1 when absent.
    return LanguageFile->ReadInteger(formAlias, componentName + u'_' + propertyKey, -1);
}

void LngWriteComponentString(const QString &formAlias, const QString &componentName,
                             const QString &propertyKey, const QString &value)
{
    if (!LanguageFile || OptimizeStr(value).isEmpty())
        return;
    // Stored in compiled form with bracket markers; values that are blank after OptimizeStr are
    // not written.
    LanguageFile->WriteString(formAlias, componentName + u'_' + propertyKey, CompileStr(value, true));
}

void LngWriteComponentInt(const QString &formAlias, const QString &componentName, const QString &propertyKey,
                          int value)
{
    // -1 is skipped because it is the value LngReadComponentInt returns for an absent entry.
    if (!LanguageFile || value == -1)
        return;
    LanguageFile->WriteInteger(formAlias, componentName + u'_' + propertyKey, value);
}

// ---------------------------------------------------------------- unit start and end

void DoneTranslation()
{
    SetTranslatorProc();
    TraslationsFiles_FilenameList.reset();
    TraslationsFiles_TitleList.reset();
}

// Lists are created only if missing, so a repeated call keeps registered entries. File names
// compare with case, titles without; files are expected to be named after the application file, an
// underscore and ".lng".
void _InitTranslation()
{
    if (!TraslationsFiles_FilenameList)
        TraslationsFiles_FilenameList = std::make_unique<TLngIdStringList>(true);
    if (!TraslationsFiles_TitleList)
        TraslationsFiles_TitleList = std::make_unique<TLngIdStringList>(false);
    const TAppInfo &info = GetAppInfo();
    TranslationFile.Path = SharedDataFolder();
    TranslationFile.Prefix = BisPoint(info.AppFileName()) + u'_';
    TranslationFile.Suffix = QStringLiteral(".lng");
}

void _DoneTranslation()
{
    // Also drops the loaded file and resets both ids, unlike DoneTranslation, which keeps them.
    DoneTranslation();
    LanguageFile.reset();
    CurrentLangID = -1;
    PrimaryLangID = -1;
    LngSubFolder.clear();
}

} // namespace kiv
