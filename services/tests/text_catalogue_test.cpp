/*
 * Exercises the translation catalogue using language files written to a temporary folder.
 * GetValidLanguages registers every file whose name starts with TranslationFile.Prefix in
 * TranslationFile.Path and lists their titles; SetLanguage then loads one of them as LanguageFile.
 * Lookups through RdStr and related calls resolve references of the form @key and @[section]key,
 * the ^C| and ^N| marks and text variables. Without a loaded file they fall back to keys or
 * defaults. The catalogue is global state, so every test starts from _InitTranslation with the
 * folder and prefix set again, and TearDown removes the listeners and ends the catalogue.
 */
#include "services/ini_file.h"
#include "services/pointer_checks.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"
#include "services/text_variables.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Language files of a made-up program "app" in a temporary folder, and the reports made.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Initialising comes first; only then do Path and Prefix point at the temporary folder, so
        // only its "app_" files are found.
        _InitTranslation();
        TranslationFile.Path = dir.path() + u'/';
        TranslationFile.Prefix = QStringLiteral("app_");
        // Records each report's sMsg text, or an empty string when a report has none.
        SetDisplayErrorProc([this](const TErrorInfo &i) { reports.append(i.sMsg ? *i.sMsg : QString()); });
    }
    void TearDown() override
    {
        // Listeners are global, so any left behind would run in later tests.
        for (int h : listeners)
            RemoveLanguageChangedListener(h);
        _DoneTranslation();
        SetDisplayErrorProc();
    }
    QString Write(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }
    // Lists the files and loads the language of that title.
    void Load(const QString &title)
    {
        // Rebuilds the list on every call, so a file rewritten since the last Load is picked up.
        // The title's list index leads through Objects to the language id that SetLanguage takes.
        GetValidLanguages();
        const int i = TraslationsFiles_TitleList->IndexOf(title);
        ASSERT_GE(i, 0) << title.toStdString();
        SetLanguage(TraslationsFiles_TitleList->Objects(i), false);
        ASSERT_NE(LanguageFile, nullptr);
    }
    QTemporaryDir dir;
    QStringList reports;
    std::vector<int> listeners;
};

// Each key covers one lookup rule tested below: plain text, references to the same or another
// section, line marks, a variable, self and looping references, and malformed bracket forms. The
// file also holds the sections used by the filter and component tests.
const QByteArray English = "[LngTranslation]\n"
                           "Title=English\n"
                           "Primary=1\n"
                           "SubFolder=en_help\n"
                           "[strings]\n"
                           "Done=Done!\n"
                           "Other=The other text\n"
                           "Ref=@Other\n"
                           "RefSec=@[MessageBox]MSG_BTN00\n"
                           "Lines=^C|First^N|Second\n"
                           "Var=Hello [$#$WHO$#$]\n"
                           "Self=@Self\n"
                           "PingA=@PingB\n"
                           "PingB=@PingA\n"
                           "Empty=\n"
                           "EmptyBracket=@[]\n"
                           "OpenBracket=@[abc\n"
                           "ShortBracket=@[a]\n"
                           "MissingRef=@Nowhere\n"
                           "[MessageBox]\n"
                           "MSG_BTN00=OK button\n"
                           "[Defstrings]\n"
                           "InvalidInputValue=Bad \"%s\"\n"
                           "[KnownFileTypes]\n"
                           "*.gbl=Firmware image\n"
                           "File=File\n"
                           "[MainForm]\n"
                           "lbl_Cap=Main label\n"
                           "bOk_Width=75\n"
                           "[Common_FORMS]\n"
                           "bOk_Cap=OK shared\n"
                           "lbl_Hint=Shared hint\n";

const QByteArray German = "[LngTranslation]\n"
                          "Title=Deutsch\n"
                          "Primary=1\n"
                          "[strings]\n"
                          "Done=Fertig\n";

TEST_F(Catalogue, NothingLoaded)
{
    // With nothing loaded, RdStr gives back the key even when a default is passed. RdStrEx gives
    // the key part unless a default is supplied, and RdStrDefEx returns its default untouched.
    EXPECT_EQ(RdStr("Done"), "Done");
    EXPECT_EQ(RdStr("Done", "Finished"), "Done") << "without a file the key, also with a default";
    EXPECT_EQ(RdStrEx("ProcessBox", "bCancel"), "bCancel");
    EXPECT_EQ(RdStrEx("ProcessBox", "bCancel", "Cancel"), "Cancel");
    EXPECT_EQ(RdStrDefEx("InvalidInputValue", "^C|x"), "^C|x") << "no processing without a file";
    // Without a description the filter is built as the upper-cased pattern, " - File", two spaces,
    // the pattern in brackets, then '|' and the pattern.
    EXPECT_EQ(BuildFilter({"*.gbl"}), "*.GBL - File  (*.gbl)|*.gbl");
    QString text = "x";
    // A failed component lookup also clears the output text, and a failed integer lookup returns
    // -1.
    EXPECT_FALSE(LngReadComponentString("MainForm", "lbl", "Cap", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(LngReadComponentInt("MainForm", "bOk", "Width"), -1);
}

TEST_F(Catalogue, LookupsAndReferences)
{
    Write("app_English.lng", English);
    Load("English");
    // Variables are global; the name inside [$#$...$#$] is replaced by the registered value, and
    // DeleteTextVariable removes it again before the next test.
    RegisterTextVariable("WHO", "World");
    struct Case {
        const char *Key;
        QString Expected;
    } cases[] = {
        {"Done", "Done!"},
        {"Ref", "The other text"},
        {"RefSec", "OK button"},
        {"Lines", QString(QChar(3)) + "First\r\nSecond"},
        {"Var", "Hello World"},
        {"Empty", ""},
        {"Missing", "Text not Found \"Missing\""},
        {"MissingRef", "Text not Found \"Nowhere\""},
        {"Self", "@Self"},
        {"EmptyBracket", "@[]"},
        {"OpenBracket", "abc"},
        {"ShortBracket", "@[a]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RdStr(c.Key), c.Expected) << c.Key;
    // PingA holds @PingB; each step flips between @PingA and @PingB, and after an even 16 steps
    // the text is @PingB again.
    EXPECT_EQ(RdStr("PingA"), "@PingB") << "a loop of references ends after 16 steps";
    DeleteTextVariable("WHO");

    EXPECT_EQ(RdStr("Missing", "def"), "def");
    // RdStrEx names a missing entry as "section / key".
    EXPECT_EQ(RdStrEx("A", "B"), "Text not Found \"A / B\"");
    EXPECT_EQ(RdStrEx("MessageBox", "MSG_BTN00", "x"), "OK button");
    EXPECT_EQ(RdStrEx("MessageBox", "MSG_BTN99", "x^N|y"), "x\r\ny") << "defaults are processed too";
    // RdStrDefEx reads from the Defstrings section; an empty key gives the default.
    EXPECT_EQ(RdStrDefEx("InvalidInputValue", "d"), "Bad \"%s\"");
    EXPECT_EQ(RdStrDefEx("", "d"), "d");
    EXPECT_EQ(LngSubFolder, "en_help");
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(Catalogue, ReferenceChainsEnd)
{
    QByteArray text = "[LngTranslation]\nTitle=Chain\n[strings]\n";
    // Builds k0 to k19, each referring to the next, with k20 holding the end text.
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("k%1=@k%2\n").arg(i).arg(i + 1).toUtf8();
    text += "k20=end\nshort0=@short1\nshort1=@short2\nshort2=end\n";
    Write("app_chain.lng", text);
    Load("Chain");
    EXPECT_EQ(RdStr("short0"), "end");
    // k4 holds @k5; the 16 lookups k5 to k20 reach "end". k0 holds @k1; its 16 lookups stop at
    // k16, whose value is @k17.
    EXPECT_EQ(RdStr("k4"), "end") << "16 steps reach the end";
    EXPECT_EQ(RdStr("k0"), "@k17") << "the chain stops after 16 steps";
}

TEST_F(Catalogue, ListsLanguages)
{
    Write("app_English.lng", English);
    Write("app_Deutsch.lng", German);
    Write("app_English2.lng", "[LngTranslation]\nTitle=english\n");
    Write("app_a.lng", "[LngTranslation]\nTitle=Lower\n");
    Write("app_A.lng", "[LngTranslation]\nTitle=Upper\n");
    // The files differ in title case, in name case, and in whether they have a language section;
    // two have the wrong prefix, other_ and upper-case APP_.
    Write("app_zz.lng", "[strings]\nx=1\n");
    Write("other_English.lng", English);
    Write("APP_x.lng", English);

    TLngIdStringList titles(false);
    // Returns false when languages were found; after the folder is removed it returns true.
    EXPECT_FALSE(GetValidLanguages(&titles));
    EXPECT_EQ(TraslationsFiles_FilenameList->Count(), 6)
        << "every file is registered, case makes a difference";
    QStringList names;
    for (int i = 0; i < titles.Count(); ++i)
        names << titles.Strings(i);
    // The expected titles are in alphabetical order. The lower-case duplicate "english" does not
    // appear, and the file without a title is listed as Title_6.
    EXPECT_EQ(names, QStringList({"Deutsch", "English", "Lower", "Title_6", "Upper"}));
    // Each listed title resolves to its own file.
    for (int i = 0; i < titles.Count(); ++i) {
        const QString file = GetTranslationFileName(titles.Objects(i));
        EXPECT_TRUE(file.startsWith(dir.path() + "/app_")) << file.toStdString();
    }
    EXPECT_EQ(QFileInfo(GetTranslationFileName(titles.Objects(titles.IndexOf("Upper")))).fileName(),
              "app_A.lng");
    EXPECT_EQ(QFileInfo(GetTranslationFileName(PrimaryLangID)).fileName(), "app_Deutsch.lng")
        << "the first primary file in listing order";
    // Registering a file that is already listed returns the id it already has.
    EXPECT_EQ(RegisterLngTranslation(dir.filePath("app_a.lng")), titles.Objects(titles.IndexOf("Lower")));

    QDir(dir.path()).removeRecursively();
    EXPECT_TRUE(GetValidLanguages());
}

TEST_F(Catalogue, MissingListsAndIds)
{
    // An unknown id throws instead of returning an empty name.
    EXPECT_THROW(GetTranslationFileName(42), Exception);
    // Once the catalogue is ended, registering throws, while listing and choosing a language only
    // leave one report each and no language becomes current.
    DoneTranslation();
    try {
        RegisterLngTranslation("x.lng");
        FAIL() << "no exception";
    } catch (const EInvalidPointer &e) {
        EXPECT_EQ(e.Message(), "PTR CHECK ERROR: Translation List is not Assigned");
    }
    EXPECT_TRUE(GetValidLanguages());
    EXPECT_EQ(reports.filter("GetValidLanguages").size(), 1);
    SetLanguage(1, false);
    EXPECT_EQ(reports.filter("SetLanguage").size(), 1);
    EXPECT_EQ(CurrentLangID, -1);
}

TEST_F(Catalogue, SwitchesLanguagesAndTellsListeners)
{
    Write("app_English.lng", English);
    Write("app_Deutsch.lng", German);
    GetValidLanguages();
    QStringList seen;
    // Listeners run in the order they were added, after the new file is loaded, so the first one
    // already reads the new language's text.
    listeners.push_back(AddLanguageChangedListener([&] { seen << "first:" + RdStr("Done"); }));
    int removable = AddLanguageChangedListener([&] { seen << "removed"; });
    listeners.push_back(AddLanguageChangedListener([&] { seen << "last"; }));
    RemoveLanguageChangedListener(removable);

    SetLanguage("english");
    EXPECT_EQ(seen, QStringList({"first:Done!", "last"}));
    // Titles match regardless of case, and "deu" is enough to select Deutsch.
    SetLanguage("ENGLISH");
    EXPECT_EQ(seen.size(), 2) << "the loaded language is not loaded again";
    SetLanguage("deu");
    EXPECT_EQ(RdStr("Done"), "Fertig");
    EXPECT_EQ(LngSubFolder, "") << "the German file names no help folder";
    // Two listeners ran for each of the two loads.
    EXPECT_EQ(seen.size(), 4);
    // A title that matches nothing, or only blanks, leaves the German file loaded.
    SetLanguage("xyz");
    SetLanguage("  ");
    EXPECT_EQ(RdStr("Done"), "Fertig");

    // The stored title brings the language back.
    TKIV_CustomIniFile ini(QString(), iMemory);
    StoreLngTranslationToIni(ini);
    EXPECT_EQ(ini.ReadString("LngTranslation", "Title", ""), "Deutsch");
    // The stored title is trimmed before it is matched.
    ini.WriteString("LngTranslation", "Title", " English ");
    RestoreLngTranslationFromIni(ini);
    EXPECT_EQ(RdStr("Done"), "Done!");

    // A file that has gone keeps the language loaded.
    const int german = TraslationsFiles_TitleList->Objects(TraslationsFiles_TitleList->IndexOf("Deutsch"));
    QFile::remove(dir.filePath("app_Deutsch.lng"));
    SetLanguage(german, true);
    EXPECT_EQ(RdStr("Done"), "Done!");
    EXPECT_EQ(LngSubFolder, "en_help");
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(Catalogue, NoFileLoadedAndChosenFileGone)
{
    Write("app_Deutsch.lng", German);
    GetValidLanguages();
    QFile::remove(dir.filePath("app_Deutsch.lng"));
    // With nothing loaded and the chosen file removed, no language becomes current and lookups
    // give back the key.
    SetLanguage("Deutsch");
    EXPECT_EQ(LanguageFile, nullptr);
    EXPECT_EQ(CurrentLangID, -1);
    EXPECT_EQ(LngSubFolder, "");
    EXPECT_EQ(RdStr("Done"), "Done");
}

TEST_F(Catalogue, HelpSubFolderIsOnePlainName)
{
    struct Case {
        QByteArray Line;
        QString Expected;
    } cases[] = {
        {"SubFolder=Deutsch", "Deutsch"},
        {"SubFolder=  help de  ", "help de"},
        {"", ""},
        {"SubFolder=../../etc", ""},
        {"SubFolder=a/b", ""},
        {"SubFolder=..", ""},
        {"SubFolder=.", ""},
        {"SubFolder=C:\\Help", ""},
        {"SubFolder=/tmp", ""},
    };
    // Each case writes the same file name under a new title, so every Load finds the rewritten
    // file under a title not used before.
    int n = 0;
    for (const auto &c : cases) {
        const QString title = QStringLiteral("L%1").arg(n++);
        Write("app_sub.lng", "[LngTranslation]\nTitle=" + title.toUtf8() + "\n" + c.Line + "\n");
        Load(title);
        // The value is trimmed, and any value with a path separator, a drive, or only dots gives
        // an empty folder.
        EXPECT_EQ(LngSubFolder, c.Expected) << c.Line.constData();
    }
}

TEST_F(Catalogue, BlankHelpSubFolderFallsBackToTheCheckedTitle)
{
    struct Case {
        QByteArray Title;
        QByteArray SubFolder;
        QString Expected;
    } cases[] = {
        {"Deutsch", "SubFolder=", "Deutsch"},
        {"  English  ", "SubFolder=   ", "English"},
        {"Fran\xC3\xA7"
         "ais",
         "SubFolder=\t", QStringLiteral("Fran\u00e7ais")},
        {"../../etc", "SubFolder=", ""},
        {"en/help", "SubFolder=", ""},
        {"C:\\Help", "SubFolder=", ""},
        {"..", "SubFolder=", ""},
        {"Deutsch", "", ""}, // no key at all: the full file name, which is no folder name
    };
    // The file is chosen by index, not by title, because several of these titles are rejected or
    // trimmed.
    for (const auto &c : cases) {
        Write("app_sub.lng", "[LngTranslation]\nTitle=" + c.Title + "\n" + c.SubFolder + "\n");
        GetValidLanguages();
        ASSERT_EQ(TraslationsFiles_FilenameList->Count(), 1);
        SetLanguage(TraslationsFiles_FilenameList->Objects(0), false);
        ASSERT_NE(LanguageFile, nullptr);
        // A blank SubFolder falls back to the trimmed title, which then has to pass the same
        // checks as a folder name.
        EXPECT_EQ(LngSubFolder, c.Expected) << c.Title.constData() << " / " << c.SubFolder.constData();
    }
}

TEST_F(Catalogue, CorruptLanguageFilesGiveDefaults)
{
    QByteArray binary;
    // 2048 bytes from a fixed formula, which the reader does not accept as valid text.
    for (int i = 0; i < 2048; ++i)
        binary.append(char((i * 131 + 7) % 256));
    struct Case {
        const char *Name;
        QByteArray Bytes;
        const char *Done;
        int Reports; // listing and loading each report text that is not valid
    } cases[] = {
        {"binary", binary, "Text not Found \"Done\"", 2},
        {"truncated", "[LngTranslation]\nTitle=Cut\n[strings]\nDone=Fertig\nX=\xC3", "Fertig", 2},
        {"truncated header", "[LngTranslation]\nTitle=Cut\n[strings]\nDone=Fertig\n[Oth", "Fertig", 0},
        {"empty", QByteArray(), "Text not Found \"Done\"", 0},
    };
    // Each case ends and restarts the catalogue and sets the folder and prefix again, so the
    // language ids and reports belong to that one file alone.
    for (const auto &c : cases) {
        reports.clear();
        _DoneTranslation();
        _InitTranslation();
        TranslationFile.Path = dir.path() + u'/';
        TranslationFile.Prefix = QStringLiteral("app_");
        Write("app_bad.lng", c.Bytes);
        // Even a corrupt or empty file is listed and can be loaded.
        EXPECT_FALSE(GetValidLanguages()) << c.Name;
        SetLanguage(TraslationsFiles_TitleList->Objects(0), false);
        ASSERT_NE(LanguageFile, nullptr) << c.Name;
        // A file that is loaded but lacks the key gives "Text not Found", whereas with no file at
        // all the key itself comes back. A lone lead byte at the end costs only that line, so Done
        // is still read.
        EXPECT_EQ(RdStr("Done"), c.Done) << c.Name;
        EXPECT_EQ(RdStr("Missing", "def"), "def") << c.Name;
        EXPECT_EQ(BuildFilter({"*.gbl"}), "*.GBL - File  (*.gbl)|*.gbl") << c.Name;
        // Two reports means listing and loading each rejected the text once; a cut-off section
        // header causes no report.
        EXPECT_EQ(reports.filter("Ini.ReadFromStream.Enc1").size(), c.Reports) << c.Name;
        EXPECT_EQ(reports.size(), c.Reports) << c.Name << reports.join('\n').toStdString();
    }
}

TEST_F(Catalogue, BuildsFilters)
{
    Write("app_English.lng", English);
    Load("English");
    // Descriptions come from KnownFileTypes. A pattern without one uses the File text in the
    // fallback form, and entries are joined with '|'.
    EXPECT_EQ(BuildFilter({"*.gbl", "*.*"}), "Firmware image  (*.gbl)|*.gbl|*.* - File  (*.*)|*.*");
    EXPECT_EQ(BuildFilter({"*.gbl"}), "Firmware image  (*.gbl)|*.gbl");
    EXPECT_EQ(BuildFilter({}), "");
    ShowTranslationMarks = true;
    // With marks on, a described entry starts with "~* ".
    EXPECT_EQ(BuildFilter({"*.gbl"}), "~* Firmware image  (*.gbl)|*.gbl");
    ShowTranslationMarks = false;
}

TEST_F(Catalogue, ComponentTexts)
{
    Write("app_English.lng", English);
    Load("English");
    struct Case {
        // Text is searched first under component_property in the form's section and then in
        // Common_FORMS. A "__" suffix is cut off to find the base name.
        const char *Component, *Property;
        bool Found;
        const char *Text;
        const char *Marked;
    } cases[] = {
        {"lbl", "Cap", true, "Main label", "~Main label"},
        {"lbl__2", "Cap", true, "Main label", "#~Main label"},
        {"lbl__2", "Hint", true, "Shared hint", "#*Shared hint*"},
        {"bOk", "Cap", true, "OK shared", "*OK shared*"},
        {"__x", "Cap", false, "", ""},
        {"lbl", "Nothing", false, "", ""},
    };
    for (const auto &c : cases) {
        QString text;
        EXPECT_EQ(LngReadComponentString("MainForm", c.Component, c.Property, text), c.Found) << c.Component;
        EXPECT_EQ(text, c.Text) << c.Component;
        ShowTranslationMarks = true;
        LngReadComponentString("MainForm", c.Component, c.Property, text);
        ShowTranslationMarks = false;
        EXPECT_EQ(text, c.Marked) << c.Component;
    }
    EXPECT_EQ(LngReadComponentInt("MainForm", "bOk", "Width"), 75);
    // The integer lookup does not cut the suffix.
    EXPECT_EQ(LngReadComponentInt("MainForm", "bOk__2", "Width"), -1) << "no cut for numbers";
    EXPECT_EQ(LngReadComponentInt("AboutForm", "bOk", "Width"), -1);

    // CR LF is stored as ^N|. Text that is only blanks and line breaks, and the integer -1, are
    // not written at all.
    LngWriteComponentString("AboutForm", "lbl", "Cap", "Two\r\nlines");
    LngWriteComponentString("AboutForm", "lbl", "Hint", " \r\n ");
    LngWriteComponentInt("AboutForm", "lbl", "Left", 12);
    LngWriteComponentInt("AboutForm", "lbl", "Top", -1);
    EXPECT_EQ(LanguageFile->ReadString("AboutForm", "lbl_Cap", ""), "Two^N|lines");
    EXPECT_FALSE(LanguageFile->ValueExists("AboutForm", "lbl_Hint"));
    EXPECT_EQ(LngReadComponentInt("AboutForm", "lbl", "Left"), 12);
    EXPECT_FALSE(LanguageFile->ValueExists("AboutForm", "lbl_Top"));
    // Clearing the modified flag keeps the written entries from being saved into the language
    // file.
    LanguageFile->SetModified(false); // keep the file as it was
}

TEST_F(Catalogue, TranslatorChain)
{
    QObject button, label, other;
    QStringList seen;
    // The proc in place before any is set returns true.
    EXPECT_TRUE(CallTranslatorProc({nullptr, &other}));
    // Each new proc replaces the previous one, so these lambdas call the proc they captured to
    // keep the chain going. The newest proc is asked first, and a match ends the chain with that
    // match's result.
    const TTranslatorProc kept1 = TranslatorProc();
    SetTranslatorProc([&, kept1](const TTranslatorRec &r) {
        if (r.aControl == &label) {
            seen << "label";
            return true;
        }
        return kept1(r);
    });
    const TTranslatorProc kept2 = TranslatorProc();
    SetTranslatorProc([&, kept2](const TTranslatorRec &r) {
        if (r.aControl == &button) {
            seen << "button";
            return false;
        }
        return kept2(r);
    });
    EXPECT_FALSE(CallTranslatorProc({nullptr, &button}));
    EXPECT_TRUE(CallTranslatorProc({nullptr, &label}));
    EXPECT_TRUE(CallTranslatorProc({nullptr, &other}));
    EXPECT_EQ(seen, QStringList({"button", "label"}));
    // Ending the catalogue drops the chain; the call returns true without any lambda running.
    DoneTranslation();
    EXPECT_TRUE(CallTranslatorProc({nullptr, &button}));
    EXPECT_EQ(seen.size(), 2);
}

// The language files that ship with the program.
TEST(LanguageFiles, HoldEveryKeyInBothLanguages)
{
    // FW_SOURCE_DIR points at the sources, so this reads the files as they ship.
    const QString folder = QStringLiteral(FW_SOURCE_DIR "/lang/");
    TKIV_CustomIniFile en(folder + "flashwright_English.lng", iForRead, oi_Local_Filename_FullPath);
    TKIV_CustomIniFile de(folder + "flashwright_Deutsch.lng", iForRead, oi_Local_Filename_FullPath);
    const char *required[][2] = {
        {"LngTranslation", "Title"},
        {"Application", "Title"},
        {"KnownFileTypes", "*.gbl"},
        {"KnownFileTypes", "File"},
        {"strings", "SerialWriteFailed"},
        {"strings", "ClientModeRequired"},
        {"strings", "No_Bootload_Answer"},
        {"strings", "Upload"},
        {"strings", "Finisched_Faled"},
        {"strings", "Finisched_Succsess"},
        {"strings", "UpdateBegins"},
        {"strings", "OpenComFailed"},
        {"strings", "Done"},
        {"strings", "UpdatePprocessIsFinished"},
        {"strings", "InvalidSerial"},
        {"strings", "ConnectToDevice"},
        {"strings", "Initialization"},
        {"strings", "SerialIs"},
        {"strings", "ReadingSerial"},
        {"strings", "WritingSerial"},
        {"strings", "ReadingUserID"},
        {"strings", "WritingUserID"},
        {"strings", "Aborted"},
        {"strings", "NoReaction"},
        {"strings", "cmsgSerialConnection"},
        {"strings", "cmsgConnected"},
        {"strings", "cmsgDisconnected"},
        {"strings", "XModem_No_Answer"},
        {"strings", "XModem_Unknown_Answer"},
        {"strings", "WaitPlease1"},
        {"strings", "WaitPlease2"},
        {"strings", "WaitPlease3"},
        {"strings", "WaitPlease4"},
        {"Connectoins", "TryToConnect"},
        {"Connectoins", "ConnectionFailed"},
        {"Connectoins", "ConnectionEstablished"},
        {"Connectoins", "UploadFile"},
        {"Connectoins", "WaitForClient"},
        {"Connectoins", "TransverBeginning"},
        {"Connectoins", "TransverDone"},
        {"ProcessBox", "bCancel"},
        {"Defstrings", "InvalidInputValue"},
        {"Defstrings", "InputValueOutOfRange"},
        {"strings", "Gbl_SendAnyway"},
        {"strings", "Gbl_CutShort"},
        {"strings", "Gbl_CrcMismatch"},
    };
    // Every required key must hold text other than blanks in both languages.
    for (const auto &r : required) {
        EXPECT_FALSE(en.ReadString(r[0], r[1], "").trimmed().isEmpty()) << "English " << r[0] << "/" << r[1];
        EXPECT_FALSE(de.ReadString(r[0], r[1], "").trimmed().isEmpty()) << "German " << r[0] << "/" << r[1];
    }
    // Both files hold the same sections and keys.
    QStringList enSections, deSections;
    en.ReadSections(enSections);
    de.ReadSections(deSections);
    // Both section lists and key lists must be equal, in the same order.
    EXPECT_EQ(enSections, deSections);
    for (const QString &s : enSections) {
        QStringList enKeys, deKeys;
        en.ReadSection(s, enKeys);
        de.ReadSection(s, deKeys);
        EXPECT_EQ(enKeys, deKeys) << s.toStdString();
    }
    // English is marked primary and German is not.
    EXPECT_TRUE(en.ReadBool("LngTranslation", "Primary", false));
    EXPECT_FALSE(de.ReadBool("LngTranslation", "Primary", true));
    // The catalogue's texts are used exactly as they stand, misspellings included.
    EXPECT_EQ(en.ReadString("Application", "Title", ""), "ZR315 Wireless Sensor Updater (for SL Gecko).");
    EXPECT_EQ(en.ReadString("Connectoins", "TransverDone", ""), "Transver Done..");
    EXPECT_EQ(en.ReadString("strings", "Gbl_SendAnyway", ""),
              "This file is not a GBL firmware image. Send it anyway?");
    EXPECT_EQ(de.ReadString("Defstrings", "InvalidInputValue", ""),
              "^C|Eingegebene Wert: \"%s\" hier ist unzulässig!");
    // The build copies them beside the program.
    EXPECT_TRUE(QFile::exists(QStringLiteral(FW_BINARY_DIR "/bin/flashwright_English.lng")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(FW_BINARY_DIR "/bin/flashwright_Deutsch.lng")));
}

} // namespace
