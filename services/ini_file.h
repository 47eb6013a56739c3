#pragma once
// Settings files: the sectioned key=value text format of the system, kept whole in memory,
// with comments that survive a rewrite and a header block on every file the system writes.
// Failures are reported (ErrUnit_Common) and never raised, except by AddSection and WriteToStream.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace kiv {

enum TIniFileMode : std::uint8_t {
    iMemory = 0,   // starts empty, never written
    iForReadWrite, // reads the file; comments kept; header "Last Changes"
    iForRead,      // reads the file; comments skipped; never written
    iForWrite,     // starts empty; comments kept; header "Created"
};

enum TIniFileOptimization : std::uint8_t {
    oi_Local_Filename_IniDirectory = 0, // the name becomes a full path from the current folder
    oi_Local_Filename_FullPath,
    oi_User,
    oi_Computer,
    oi_UserOnPc,
};

// The section of keys that stand before any section header.
QString DefaultSectionName(); // "$$$_DefaultSection_§§§"

// A sorted list of entries without duplicates, with a hash index. The sections of a file are
// one such list (each entry owns the list of its section); a section is another (each entry a
// key line name=value with its own comments). Names compare without regard to case unless
// CaseSensitive is set; key lines count as duplicates only when name and value are equal, the
// value compared exactly, so that two spellings of a value never swallow each other. Adding is
// cheap; the list sorts itself when it is next read by position or searched.
class THashedStringList {
public:
    explicit THashedStringList(bool caseSensitive = false) : FCaseSensitive(caseSensitive) {}

    // Comments standing before the owner: the file comments of the section list, the comments
    // before the header of a section.
    QStringList Comments;

    int Count() const { return int(FItems.size()); }
    const QString &Strings(int i) const { return Item(i).Text; } // name, or name=value
    const QString &Names(int i) const { return Item(i).Name; }
    const QString &ValueFromIndex(int i) const { return Item(i).Value; }
    QStringList &LineComments(int i) { return const_cast<TEntry &>(Item(i)).Comments; }
    const QStringList &LineComments(int i) const { return Item(i).Comments; }
    THashedStringList *Objects(int i) const { return Item(i).Object.get(); }

    // First entry with that name (key lines: the key name), -1 when there is none.
    int IndexOfName(const QString &name) const;
    // The equal key line (see above), -1 when there is none.
    int IndexOfLine(const QString &name, const QString &value) const;
    // Adds an entry; false (and nothing added) when an equal one is present.
    bool AddSection(const QString &name, std::unique_ptr<THashedStringList> object);
    bool AddLine(const QString &name, const QString &value, const QStringList &comments = {});
    // The comments of the equal key line, or none.
    QStringList *FindLineComments(const QString &name, const QString &value);
    void Delete(int i);
    void Clear();

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

private:
    struct TEntry {
        QString Text; // Name, or Name=Value for key lines
        QString Key;  // Text as the list compares it (case-folded unless case-sensitive)
        QString Name;
        QString Value;
        bool IsLine = false;
        QStringList Comments;
        std::unique_ptr<THashedStringList> Object;
    };
    Qt::CaseSensitivity Cs() const { return FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive; }
    QString Folded(const QString &s) const { return FCaseSensitive ? s : s.toCaseFolded(); }
    QString HashKey(const TEntry &e) const;
    const TEntry &Item(int i) const;
    void EnsureSorted() const;
    size_t LowerBound(const QString &text) const; // first entry whose text is not below text
    int PositionOf(const TEntry *entry) const;
    bool Add(std::unique_ptr<TEntry> entry);
    void Rehash();

    bool FCaseSensitive;
    mutable bool FSorted = true;
    mutable std::vector<std::unique_ptr<TEntry>> FItems;
    QHash<QString, TEntry *> FIndex; // equal entries share a key
    bool FHidden = false;            // entries equal to an indexed one (after a change of case rule)
};

class TKIV_CustomIniFile {
public:
    // Resolves the name as the option says (option 0: full path from the current folder; a blank
    // name stays empty) and reads the file in the modes iForReadWrite and iForRead.
    explicit TKIV_CustomIniFile(const QString &fileName, TIniFileMode mode = iForReadWrite,
                                TIniFileOptimization option = oi_Local_Filename_IniDirectory);
    // Writes pending changes when AutoSave is set.
    virtual ~TKIV_CustomIniFile();

    TKIV_CustomIniFile(const TKIV_CustomIniFile &) = delete;
    TKIV_CustomIniFile &operator=(const TKIV_CustomIniFile &) = delete;

    const QString &FileName() const { return FFileName; }
    TIniFileOptimization IniOption() const { return FOpt; }
    TIniFileMode IniFileMode() const { return FIniFileMode; }
    void SetIniFileMode(TIniFileMode mode) { FIniFileMode = mode; }
    QStringConverter::Encoding Encoding() const { return FEncoding; }
    void SetEncoding(QStringConverter::Encoding encoding) { FEncoding = encoding; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool value) { FAutoSave = value; }
    bool WriteAppInfo() const { return FWriteAppInfo; }
    void SetWriteAppInfo(bool value) { FWriteAppInfo = value; }
    bool IgnoreComments() const { return FIgnoreComments; }
    void SetIgnoreComments(bool value) { FIgnoreComments = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value = true) { FModified = value; }
    bool CaseSensitive() const;
    void SetCaseSensitive(bool value);

    // Values. A missing section or key gives the default; a key stored without value gives "".
    virtual QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    // Stores the value (line breaks in it as the markup codes ^N| ^M| ^A|, so that it stays one
    // line of the file). A value equal to the stored one (compared exactly) changes nothing. A
    // value that begins or ends with a control character is refused (reported, nothing
    // changes): reading trims the ends of a line, so it could not come back as written.
    virtual void WriteString(const QString &section, const QString &ident, const QString &value);

    // 0x1F, 1Fh and $1F are hexadecimal; anything that does not convert gives the default.
    qint64 ReadInt64(const QString &section, const QString &ident, qint64 def) const;
    void WriteInt64(const QString &section, const QString &ident, qint64 value);
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    void WriteInteger(const QString &section, const QString &ident, int value);
    // Non-zero numbers (and TRUE, ON) are true; written as 1 and 0.
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    void WriteBool(const QString &section, const QString &ident, bool value);
    // "." (or ",") as decimal separator whatever the locale; written in the shortest exact form.
    double ReadFloat(const QString &section, const QString &ident, double def) const;
    void WriteFloat(const QString &section, const QString &ident, double value);
    // Fixed forms: dd.MM.yyyy, hh:mm:ss and both joined by a space (ISO 8601 is read as well).
    QDate ReadDate(const QString &section, const QString &ident, const QDate &def) const;
    void WriteDate(const QString &section, const QString &ident, const QDate &value);
    QTime ReadTime(const QString &section, const QString &ident, const QTime &def) const;
    void WriteTime(const QString &section, const QString &ident, const QTime &value);
    QDateTime ReadDateTime(const QString &section, const QString &ident, const QDateTime &def) const;
    void WriteDateTime(const QString &section, const QString &ident, const QDateTime &value);
    // Values whose spaces must survive trimming: spaces are stored as "æ".
    QString ReadStringChSp(const QString &section, const QString &ident, const QString &def) const;
    void WriteStringChSp(const QString &section, const QString &ident, const QString &value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    void ReadSection(const QString &section, QStringList &list) const;       // key names
    void ReadSections(QStringList &list) const;                              // section names
    void ReadSectionValues(const QString &section, QStringList &list) const; // name=value lines
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);
    // Creates an empty section and returns its list; a failure is reported and raised again.
    THashedStringList *AddSection(const QString &name);
    void Clear();

    // Comments (stored as plain text; adding them does not count as a change).
    void AddComment(const QString &text, bool clearOld);
    void AddComment(const QString &section, const QString &text, bool clearOld);
    void AddComment(const QString &section, const QString &ident, const QString &text, bool clearOld);
    void ClearComment();
    void ClearComment(const QString &section);
    void Clearomment(const QString &section, const QString &ident);
    void ClearComment(const QString &section, const QString &ident) { Clearomment(section, ident); }
    QStringList FileComments() const;
    QStringList SectionComments(const QString &section) const;
    QStringList KeyComments(const QString &section, const QString &ident) const;

    // Reading and writing whole texts.
    void ReadFromFile(const QString &fileName);
    void ReadFromStream(QIODevice &stream);
    void ReadFromStream(QIODevice &stream, QStringConverter::Encoding encoding);
    void GetStrings(QStringList &list) const;
    QStringList GetStrings() const;
    void SetStrings(const QStringList &list);
    void AppendStrings(const QStringList &list);
    // Writes the file at once (replacing it only when the whole text is written); true on success.
    bool WriteToFile();
    [[noreturn]] void WriteToStream(QIODevice &stream, QStringConverter::Encoding encoding);
    // Writes a copy under another name. True on FAILURE: the target's folder cannot be made
    // ready, the target is read-only, or the write fails.
    bool SaveAs(const QString &newName);
    // Writes pending changes in the writing modes; a failure is reported and keeps Modified set.
    void UpdateFile();

protected:
    THashedStringList *FindSection(const QString &section) const;
    bool KeepsComments() const;
    bool WritesHeader() const;
    void AppendStringsInt(const QStringList &lines);
    QStringList BuildLines(const QString &headerFileName) const;
    QByteArray EncodedText(const QString &fileName) const;
    void WriteFileOrThrow(const QString &fileName) const;

private:
    QString FFileName;
    TIniFileOptimization FOpt;
    TIniFileMode FIniFileMode;
    QStringConverter::Encoding FEncoding = QStringConverter::Utf8;
    bool FAutoSave = true;
    bool FWriteAppInfo = true;
    bool FIgnoreComments = false;
    bool FModified = false;
    std::unique_ptr<THashedStringList> FSections;
};

// The settings-file factory used by the standard windows and the desktop storage.
using TCreateIniFileProc = std::function<std::unique_ptr<TKIV_CustomIniFile>(
    const QString &fileName, TIniFileMode mode, TIniFileOptimization option)>;
std::unique_ptr<TKIV_CustomIniFile> CreateLocalIniFile(const QString &fileName, TIniFileMode mode,
                                                       TIniFileOptimization option);
// Installs a factory; none restores CreateLocalIniFile.
void SetCreateIniFileProc(TCreateIniFileProc proc = {});
// Creates a settings file through the installed factory.
std::unique_ptr<TKIV_CustomIniFile> CreateIniFileProc(const QString &fileName, TIniFileMode mode,
                                                      TIniFileOptimization option);

extern TIniFileOptimization DefaultIniOption;

} // namespace kiv
