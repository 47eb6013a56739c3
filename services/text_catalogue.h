#pragma once
// The text catalogue: every user-visible text comes by key from the loaded language file, a
// settings file in the folder of the shipped files (services/shared_data.h) named <program>_<anything>.lng (flashwright_English.lng).
// Exactly one language is loaded at a time. The unit lists the languages on disk, switches
// between them, tells the windows' translators that the language changed, and builds
// file-dialog filters. Everything here runs on the user-interface thread.
//
// Sections of a language file:
//   [LngTranslation]  Title (display name), Primary (1: the language to choose when nothing is
//                     known), SubFolder (help sub-folder name of the language)
//   [strings]         texts fetched by RdStr
//   [Defstrings]      texts fetched by RdStrDefEx
//   [KnownFileTypes]  "*.gbl" and others: descriptions for BuildFilter; "File" the generic one
//   [<form alias>]    texts of one window's components: <component>_<property key>
//   [Common_FORMS]    fallback for component texts shared by all windows
// Values: "@Key" refers to another text of [strings], "@[Section]Key" to a text of any
// section; "[$#$NAME$#$]" text variables and the markup codes ("^N|", "^C|" ...) are decoded.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QObject;

namespace kiv {

class TKIV_CustomIniFile;
class TLngTranslator; // the form translator component of the widget library

// Where language files are found: Path + Prefix + anything + Suffix.
struct TTranslationFile {
    QString Path;   // the program's folder, with a trailing "/"
    QString Prefix; // the program's file name up to its first ".", then "_"
    QString Suffix = QStringLiteral(".lng");
};
extern TTranslationFile TranslationFile;

// A sorted list of texts, each with an integer ID; an entry equal to one already present is
// not added.
class TLngIdStringList {
public:
    explicit TLngIdStringList(bool caseSensitive) : FCaseSensitive(caseSensitive) {}
    int Count() const { return int(FItems.size()); }
    const QString &Strings(int i) const { return FItems[size_t(i)].first; }
    int Objects(int i) const { return FItems[size_t(i)].second; }
    int IndexOf(const QString &text) const;
    int IndexOfObject(int id) const;
    // False when an equal text is already listed.
    bool Add(const QString &text, int id);
    void Clear() { FItems.clear(); }
    bool CaseSensitive() const { return FCaseSensitive; }

private:
    bool FCaseSensitive;
    std::vector<std::pair<QString, int>> FItems;
};

// Registered language files (full names, compared exactly: on this platform names that differ
// in case are different files) and their titles (compared without regard to case), each entry
// with its language ID. Made by _InitTranslation, freed by DoneTranslation.
extern std::unique_ptr<TLngIdStringList> TraslationsFiles_FilenameList;
extern std::unique_ptr<TLngIdStringList> TraslationsFiles_TitleList;

extern std::unique_ptr<TKIV_CustomIniFile> LanguageFile; // the loaded language, or none
extern int CurrentLangID;                                // -1 while none is loaded
extern int PrimaryLangID;                                // the first file that calls itself primary, or -1
// Help sub-folder of the loaded language: its "SubFolder", or its "Title" when "SubFolder" is
// present but blank; empty when the key is missing. Always a single plain folder name (no "/",
// "\", "." or ".."): a value that is none gives an empty name.
extern QString LngSubFolder;
// The section of the channel and port texts, spelt as every language file spells it: one name
// for every use, so that no caller reads a section that no file has.
QString LngSection_Connectoins();
extern QString LabelSuffix;       // " :", appended to label captions by the form translators
extern bool ShowTranslationMarks; // marks texts with their origin; off

// ---- Text lookup. With no language file loaded nothing is read or processed. ----

// Text of key in [strings]; missing: Text not Found "key"; no file: the key.
QString RdStr(const QString &key);
// Text of key in [strings]; missing: def; no file: the key.
QString RdStr(const QString &key, const QString &def);
// Text of key in section; missing: Text not Found "section / key"; no file: the key.
QString RdStrEx(const QString &section, const QString &key);
// Text of key in section; missing or no file: def.
QString RdStrEx(const QString &section, const QString &key, const QString &def);
// Text of key in [Defstrings]; missing, no file or empty key: def.
QString RdStrDefEx(const QString &key, const QString &def);
// Text of key in [strings] with its arguments filled in (FormatPattern, message_box.h); def
// when the key or the language file is missing.
QString Say(const char *key, const char *def, const QStringList &args = {});
// Reads a value (def when missing) and processes it; references resolve in the same file.
QString ReadstringW(const TKIV_CustomIniFile *ini, const QString &section, const QString &key,
                    const QString &def);
// The value conventions: references, text variables, markup to formatted text.
void Processstring(QString &s);
// Resolves "@" references (in the loaded file). A chain stops after 16 steps or as soon as a
// step changes nothing, so references that return to themselves end. "@[]" and other bracket
// references shorter than "[S]K" stay unchanged; one without "]" only loses its "[".
void DoRdStr(QString &s);

// ---- Languages ----

// A language file larger than this is never read (a warning is reported instead): real ones
// hold a few hundred kilobytes.
constexpr qint64 MaxLanguageFileSize = qint64(16) * 1024 * 1024;

// Rebuilds both lists from the language files on disk (in name order) and copies the titles
// with their IDs into target when given; files over MaxLanguageFileSize are left out with a
// warning. True when NO language file was found.
bool GetValidLanguages(TLngIdStringList *target = nullptr);
// Registers a language file and returns its ID (the same ID again for a name already listed).
// Raises EInvalidPointer while the list does not exist.
int RegisterLngTranslation(const QString &fileName);
// The file registered under id; raises "Invalid Translation ID" for an unknown one.
QString GetTranslationFileName(int id);
// Loads language id (nothing for -1, or when skipIfCurrent and it is loaded already) and
// tells every registered listener; a file that has gone keeps the old language.
void SetLanguage(int id, bool skipIfCurrent);
// Loads the listed language of that title, else the first whose title begins with it.
void SetLanguage(const QString &title);
// Key "Title" of [LngTranslation] in a settings file: the current language's title.
void StoreLngTranslationToIni(TKIV_CustomIniFile &ini);
void RestoreLngTranslationFromIni(TKIV_CustomIniFile &ini);
// A file-dialog filter for the patterns: "Firmware image  (*.gbl)|*.gbl|*.* - File  (*.*)|*.*".
QString BuildFilter(const QStringList &patterns);

// ---- Telling the windows ----

// Called after a language was loaded, in registration order; the message queue is served
// once after each. A window's translator registers here and retranslates its window.
using TLanguageChangedProc = std::function<void()>;
int AddLanguageChangedListener(TLanguageChangedProc proc); // returns a handle
void RemoveLanguageChangedListener(int handle);

// The translator chain: each translator unit keeps the present head, installs its own
// procedure, handles the component classes it knows and passes the rest to the one it kept.
struct TTranslatorRec {
    TLngTranslator *Translator = nullptr;
    QObject *aControl = nullptr;
};
using TTranslatorProc = std::function<bool(const TTranslatorRec &)>;
bool Translate_Default(const TTranslatorRec &rec); // does nothing, true
TTranslatorProc TranslatorProc();                  // the present head
void SetTranslatorProc(TTranslatorProc proc = {}); // none restores Translate_Default
bool CallTranslatorProc(const TTranslatorRec &rec);

// What a window's translator reads and writes for one component property, in the window's
// section (formAlias) of the loaded language file.
// The component name is cut before a "__" after its first character (bOk__2 reads as bOk).
QString LngComponentKeyName(const QString &componentName);
// Reads <name>_<propertyKey> from formAlias, else from [Common_FORMS]; text receives the
// processed text (marked while ShowTranslationMarks is on). True when it is not empty.
bool LngReadComponentString(const QString &formAlias, const QString &componentName,
                            const QString &propertyKey, QString &text);
// The integer at <componentName>_<propertyKey> in formAlias; -1 when missing (no cut, no
// fallback section).
int LngReadComponentInt(const QString &formAlias, const QString &componentName, const QString &propertyKey);
// Writes the stored form of a text (nothing for a blank text) or an integer (nothing for -1).
void LngWriteComponentString(const QString &formAlias, const QString &componentName,
                             const QString &propertyKey, const QString &value);
void LngWriteComponentInt(const QString &formAlias, const QString &componentName, const QString &propertyKey,
                          int value);

// ---- Unit start and end ----

// Restores Translate_Default and frees both lists.
void DoneTranslation();
// Makes both lists and fills TranslationFile from the program's own file name.
void _InitTranslation();
// DoneTranslation, then frees the loaded language.
void _DoneTranslation();

} // namespace kiv
