// The channel terminal's rules without its window: display filter, character names, comment
// lines, skipping, recording of raw bytes, typed keys and paste, palettes, detaching.

#include "comm/comm_terminal_core.h"
#include "comm/connections.h"
#include "comm/tests/test_loopback_channel.h"
#include "comm/tests/test_loopback_fixture.h"
#include "comm/text_view_model.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/tests/test_qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace kiv;
using kiv::test::TLoopbackChannel;

namespace {

// A terminal whose view is a bare text model.
class TModelTerminal : public TCommTerminalCore {
public:
    // PrepareDestroy runs here, in the derived destructor, so any view calls it makes still reach
    // these overrides while Model and Shown exist. The two destruction tests below expect it to
    // leave the channel without a terminal and to close the record.
    ~TModelTerminal() override { PrepareDestroy(); }
    // Every piece of text the core writes to its view ends up here, so the tests compare whole
    // views through Model.Text().
    TTextViewModel Model;
    // Holds the last palette the core pushed to the view, so a test can check the colours without
    // a window.
    TTerminalPalette Shown;

protected:
    void ViewAddText(const QString &T) override { Model.AddText(T); }
    // The core's line-break question is answered from the model's own state rather than from any
    // widget.
    bool ViewIsLineBreak() const override { return Model.IsLineBreak(); }
    void ViewApplyPalette(const TTerminalPalette &P) override { Shown = P; }
};

const QString Pilcrow = QStringLiteral("\u00B6");

// ---- Character names ----

struct NameCase {
    int code;
    QString name;
};
class CharNames : public ::testing::TestWithParam<NameCase> {};
// The table sets out the naming rules. Control codes become "<#code[name]>", and code 25 keeps a
// trailing space inside the brackets. A space becomes a middle dot and LF becomes U+02FE. CR
// becomes a pilcrow followed by the CR itself, so the line still breaks. Any other character,
// including 0xE4, passes through unchanged.
TEST_P(CharNames, Name) { EXPECT_EQ(CharName(QChar(GetParam().code)), GetParam().name); }
INSTANTIATE_TEST_SUITE_P(Table, CharNames,
                         ::testing::Values(NameCase{0, "<#0[NUL]>"}, NameCase{3, "<#3[ETX]>"},
                                           NameCase{9, "<#9[Tab]>"}, NameCase{12, "<#12[FF]>"},
                                           NameCase{17, "<#17[DC1=XON]>"}, NameCase{19, "<#19[DC3=XOFF]>"},
                                           NameCase{25, "<#25[EM ]>"}, NameCase{31, "<#31[US]>"},
                                           NameCase{127, "<#127[DEL]>"}, NameCase{32, "\u00B7"},
                                           NameCase{10, "\u02FE"}, NameCase{13, "\u00B6\r"},
                                           NameCase{'A', "A"}, NameCase{0xE4, "\u00E4"}));

// ---- Display filter ----

struct FilterCase {
    const char *name;
    TTrmReplaceOption option;
    QString received;
    QString shown;
};
class DisplayFilter : public ::testing::TestWithParam<FilterCase> {};
// Each row is run through both FilterReceivedText and COMM_ChangeCommentStr with the same option,
// and both must give the same shown text.
TEST_P(DisplayFilter, Shown)
{
    // A skip count of zero means no leading characters are suppressed, so only the option decides
    // what is shown.
    int skip = 0;
    EXPECT_EQ(FilterReceivedText(GetParam().received, GetParam().option, skip), GetParam().shown);
    // The comment filter behaves the same.
    QString d;
    COMM_ChangeCommentStr(GetParam().received, d, GetParam().option);
    EXPECT_EQ(d, GetParam().shown);
}
// The rows pin down the options. soHideSmall20 drops 0x00, 0x01, Tab, 0x0B, 0x0C, 0x0E and 0x14,
// but keeps 0x15, 0x1F, CR and LF. soShowEtx shows ETX as U+00A4, drops the other controls and
// keeps CR and LF. soShowCREtx also puts a pilcrow before CR, and soShowSpCREtx also turns a space
// into a middle dot. soShowAll names every control. Every option maps 0xEA to Omega.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayFilter,
    ::testing::Values(FilterCase{"HideSmallDropsEtx", soHideSmall20,
                                 "a\x03"
                                 "b",
                                 "ab"},
                      FilterCase{"ShowEtxAsCurrency", soShowEtx,
                                 "a\x03"
                                 "b",
                                 "a\u00A4b"},
                      FilterCase{"ShowAllNamesEtx", soShowAll,
                                 "a\x03"
                                 "b",
                                 "a<#3[ETX]>b"},
                      FilterCase{"ShowAllCrLf", soShowAll, "\r\n", "\u00B6\r\u02FE"},
                      FilterCase{"HideSmallKeepsCrLfAnd21To31", soHideSmall20,
                                 QString::fromLatin1("\x00\x01\x09\x0b\x0c\x0e\x14\x15\x1f\r\n x", 15),
                                 "\x15\x1f\r\n x"},
                      FilterCase{"ShowEtxDropsOthersKeepsCr", soShowEtx,
                                 QString::fromLatin1("\x01\x02\x03\x04\r\n ", 7), "\u00A4\r\n "},
                      FilterCase{"ShowCREtx", soShowCREtx, "a\x03\r\n b", "a\u00A4\u00B6\r\n b"},
                      FilterCase{"ShowSpCREtx", soShowSpCREtx, "a\x03\r\n b", "a\u00A4\u00B6\r\n\u00B7b"},
                      FilterCase{"OmegaHideSmall", soHideSmall20, "\u00EA", "\u03A9"},
                      FilterCase{"OmegaShowAll", soShowAll, "\u00EA", "\u03A9"},
                      FilterCase{"OmegaShowEtx", soShowEtx, "\u00EA", "\u03A9"},
                      FilterCase{"OmegaShowCREtx", soShowCREtx, "\u00EA", "\u03A9"},
                      FilterCase{"OmegaShowSpCREtx", soShowSpCREtx, "\u00EA", "\u03A9"}),
    [](const auto &info) { return std::string(info.param.name); });

// The skip count is carried through the reference from one call to the next. With skip 2, "a" is
// swallowed and the count drops to 1. Then "b" of "bcd" is swallowed, "cd" is shown, and the count
// ends at 0.
TEST(DisplayFilterSkip, SkipCountSpansChunks)
{
    int skip = 2;
    EXPECT_EQ(FilterReceivedText(QStringLiteral("a"), soHideSmall20, skip), QString());
    EXPECT_EQ(skip, 1);
    EXPECT_EQ(FilterReceivedText(QStringLiteral("bcd"), soHideSmall20, skip), QStringLiteral("cd"));
    EXPECT_EQ(skip, 0);
}

TEST(DisplayFilterHook, InstalledFilterReplacesTheStandardOne)
{
    // The installed filter receives each received piece and writes what to show into S. Here it
    // doubles the piece, so "ab" must come out as "aabb".
    SetTrmCharFilter([](const QString &C, QString &S, TTrmReplaceOption) { S = C + C; });
    int skip = 0;
    const QString shown = FilterReceivedText(QStringLiteral("ab"), soShowAll, skip);
    // Calling it with no argument puts the standard filter back. This happens before the check so
    // that later tests see standard filtering.
    SetTrmCharFilter();
    EXPECT_EQ(shown, QStringLiteral("aabb"));
}

// ---- Line formats ----

TEST(LineFormats, CommentDebugAndDateLines)
{
    // With true, the comment line is written without a leading CRLF. With false, it is prefixed by
    // "\r\n".
    EXPECT_EQ(CommentLineText(QStringLiteral("x"), true), QStringLiteral("// x\r\n"));
    EXPECT_EQ(CommentLineText(QStringLiteral("x"), false), QStringLiteral("\r\n// x\r\n"));
    const QTime t(12, 34, 56, 7);
    // A debug line carries the time as hh:mm:ss.zzz, so 7 ms prints as "007". The text is named
    // like the display: ETX becomes its name, and CR becomes the pilcrow followed by " <" and
    // U+2518 instead of a raw CR, which keeps the line whole.
    EXPECT_EQ(DebugCommentLineText(QStringLiteral("A\x03\r"), t, true),
              QStringLiteral("// Debugger: 12:34:56.007 -> 'A<#3[ETX]>\u00B6 <\u2518'\r\n"));
    EXPECT_EQ(DebugCommentLineText(QStringLiteral("a b"), t, false),
              QStringLiteral("\r\n// Debugger: 12:34:56.007 -> 'a\u00B7b'\r\n"));
    // A date line uses day.month.year and 24-hour time, and is framed by bare CRs rather than
    // CRLF.
    EXPECT_EQ(DateTimeLineText(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
              QStringLiteral("\r// 04.03.2026 05:06:07\r"));
    // A line counts as a comment only when "//" stands at its very first two positions.
    EXPECT_TRUE(IsCommentLine(u"// x"));
    EXPECT_FALSE(IsCommentLine(u"/ /x"));
    EXPECT_FALSE(IsCommentLine(u" //x"));
}

struct PaletteCase {
    int id;
    TTermColor text, scrolled, following;
};
class Palettes : public ::testing::TestWithParam<PaletteCase> {};
TEST_P(Palettes, Row)
{
    // Each id gives a fixed text, scrolled and following colour. Ids 1 and 7 use system colour
    // roles, while the others use RGB values.
    const TTerminalPalette p = TerminalPalette(GetParam().id);
    EXPECT_EQ(p.Text, GetParam().text);
    EXPECT_EQ(p.Scrolled, GetParam().scrolled);
    EXPECT_EQ(p.Following, GetParam().following);
}
// Rgb leaves the role at None and carries the value. Sys carries only a role, with the value 0.
constexpr TTermColor Rgb(std::uint32_t v) { return {TSysColorRole::None, v}; }
constexpr TTermColor Sys(TSysColorRole r) { return {r, 0}; }
INSTANTIATE_TEST_SUITE_P(
    Table, Palettes,
    ::testing::Values(PaletteCase{0, Rgb(0x000000), Rgb(0xFFFFFF), Rgb(0x00FFFF)},
                      PaletteCase{1, Sys(TSysColorRole::WindowText), Sys(TSysColorRole::ButtonFace),
                                  Sys(TSysColorRole::Window)},
                      PaletteCase{2, Rgb(0x00FF00), Rgb(0x000080), Rgb(0x000000)},
                      PaletteCase{3, Rgb(0xFFFF00), Rgb(0x000080), Rgb(0x000000)},
                      PaletteCase{4, Rgb(0xFFFF00), Rgb(0x000080), Rgb(0x800000)},
                      PaletteCase{5, Rgb(0x000000), Rgb(0xA6CAF0), Rgb(0xC0C0C0)},
                      PaletteCase{6, Rgb(0xFFFF00), Rgb(0x808080), Rgb(0x800000)},
                      PaletteCase{7, Sys(TSysColorRole::WindowText), Sys(TSysColorRole::Window),
                                  Sys(TSysColorRole::Window)}));

TEST(Paste, LimitedTo255CharactersOnWholeCharacters)
{
    // 300 characters are cut to 255, and a string of exactly 255 comes back whole.
    EXPECT_EQ(PasteLimited(QString(300, QChar('x'))), QString(255, QChar('x')));
    EXPECT_EQ(PasteLimited(QString(255, QChar('y'))).size(), 255);
    // A pair that would be split at the limit is left out whole.
    const QString pairs = QString(254, QChar('a')) + QStringLiteral("\U0001F600b");
    EXPECT_EQ(PasteLimited(pairs), QString(254, QChar('a')));
}

// ---- The terminal on a channel ----

class Terminal : public test::TLoopbackTest {
protected:
    void SetUp() override
    {
        TLoopbackTest::SetUp();
        // A fresh channel per test has the terminal marked active and no ETX wait, and the model
        // terminal is attached through the channel.
        channel = std::make_unique<TLoopbackChannel>();
        channel->TerminalIsActive = true;
        channel->WaitFlagForEtx = false;
        terminal = std::make_unique<TModelTerminal>();
        channel->SetTerminal(terminal.get());
        // The recording tests write their files into this temporary directory, so it has to exist.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The terminal is destroyed before the channel, so its destructor detaches from a channel
        // that still exists. The opposite order has a test of its own.
        terminal.reset();
        channel.reset();
        TLoopbackTest::TearDown();
    }
    QByteArray ReadFile(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as "<missing>", so the byte comparison fails visibly
        // instead of matching an empty record.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
    std::unique_ptr<TLoopbackChannel> channel;
    std::unique_ptr<TModelTerminal> terminal;
};

TEST_F(Terminal, RecordHoldsEveryReceivedByteWhateverTheDisplay)
{
    const QString file = dir.filePath(QStringLiteral("rec.bin"));
    channel->TrmShowAllChars = soHideSmall20;
    terminal->BeginRecord(file, QStringLiteral("Start\u00E4"));
    EXPECT_TRUE(terminal->IsRecording());
    EXPECT_EQ(terminal->LogFileName(), file);
    const QByteArray chunks[] = {QByteArray("\x01\x02\x04", 3), // shows nothing at all
                                 QByteArray("ab\r\n"), QByteArray("\xEA\x03\r", 3),
                                 QByteArray("\x00\x10", 2)}; // shows nothing either
    QByteArray all = QByteArray("Start\xE4");
    for (const QByteArray &c : chunks) {
        channel->Process(c);
        all += c;
    }
    // RecordSize counts the header and every chunk, whatever is shown: 6 + 3 + 4 + 3 + 2 = 18
    // bytes.
    EXPECT_EQ(terminal->RecordSize(), all.size());
    terminal->EndRecord();
    EXPECT_FALSE(terminal->IsRecording());
    EXPECT_EQ(ReadFile(file), all);
    // The view announces the file with "// >>" and closes with "// <<". In between it shows only
    // "ab\r\n" and Omega with its CR. ETX and the chunks made only of small control codes add
    // nothing to the view.
    EXPECT_EQ(terminal->Model.Text(),
              QStringLiteral("\r\n// >> \"") + file + QStringLiteral("\"\r\nab\r\n\u03A9\r// <<\r\n"));
}

TEST_F(Terminal, SkipCharCountHidesCharactersButNotRecordedBytes)
{
    const QString file = dir.filePath(QStringLiteral("rec.bin"));
    terminal->BeginRecord(file, QString());
    // The skip count hides "x" and then "y" across two chunks, so only "z" is shown, while the
    // file still holds all three bytes.
    terminal->SkipCharCount = 2;
    channel->Process("x");
    channel->Process("yz");
    terminal->EndRecord();
    EXPECT_EQ(ReadFile(file), QByteArray("xyz"));
    EXPECT_TRUE(terminal->Model.Text().contains(QStringLiteral("\"\r\nz\r\n// <<")));
}

TEST_F(Terminal, WithoutFilterTextIsShownAsReceived)
{
    // With the filter off, control bytes such as 0x01 reach the view unchanged.
    terminal->FilterActive = false;
    channel->Process(QByteArray("a\x01\r\n", 4));
    EXPECT_EQ(terminal->Model.Text(), QStringLiteral("a\x01\r\n"));
}

TEST_F(Terminal, RecordToAnUncreatableFileRaisesAndLeavesNoRecord)
{
    const QString bad = dir.filePath(QStringLiteral("no/such/dir/rec.bin"));
    // Unlike BeginRecord, BeginRecordEx raises an Exception when the file cannot be created.
    // Afterwards there is no record and no log file name.
    EXPECT_THROW(terminal->BeginRecordEx(bad, QString()), Exception);
    EXPECT_FALSE(terminal->IsRecording());
    EXPECT_EQ(terminal->LogFileName(), QString());
}

TEST_F(Terminal, TypedKeyIsSentAndNotShownOrRecorded)
{
    const QString file = dir.filePath(QStringLiteral("rec.bin"));
    terminal->BeginRecord(file, QString());
    const QString before = terminal->Model.Text();
    QChar key('g');
    // With no key-send handler, the key is written to the channel, KeyPress returns true and the
    // key is cleared to 0. A typed key is neither echoed to the view nor counted in the record.
    EXPECT_TRUE(terminal->KeyPress(key));
    EXPECT_EQ(key, QChar(0)); // consumed
    // The loopback delivers asynchronously, so Wire() is read only after the peer has gone idle.
    ASSERT_TRUE(channel->WaitPeerIdle());
    EXPECT_EQ(channel->Wire(), QByteArray("g"));
    EXPECT_EQ(terminal->Model.Text(), before);
    EXPECT_EQ(terminal->RecordSize(), 0);
}

TEST_F(Terminal, KeySendEventGetsTheOutcome)
{
    QChar seen;
    bool seenSent = false;
    // With a handler installed, the handler is given the key and whether it was sent, and KeyPress
    // leaves the key as it was.
    terminal->OnTerminalKeySend = [&](TCommTerminalCore *, QChar &k, bool sent) {
        seen = k;
        seenSent = sent;
    };
    QChar key('\r');
    terminal->KeyPress(key);
    EXPECT_EQ(seen, QChar('\r'));
    EXPECT_TRUE(seenSent);
    EXPECT_EQ(key, QChar('\r')); // the event decides; the key is not consumed
}

TEST_F(Terminal, FailedSendFromAKeyOrPasteIsCaughtAndShown)
{
    // With writes failing, both KeyPress and PasteText must contain the error themselves. The
    // handler then sees sent as false.
    channel->FailWrites = true;
    bool sentSeen = true;
    terminal->OnTerminalKeySend = [&](TCommTerminalCore *, QChar &, bool sent) { sentSeen = sent; };
    QChar key('x');
    EXPECT_NO_THROW(terminal->KeyPress(key));
    EXPECT_FALSE(sentSeen);
    EXPECT_NO_THROW(terminal->PasteText(QStringLiteral("abc")));
    // Both failures stand in the terminal as comment lines naming the channel and the code.
    EXPECT_EQ(terminal->Model.Text().count(QStringLiteral("// LOOP")), 2)
        << terminal->Model.Text().toStdString();
    EXPECT_EQ(terminal->Model.Text().count(QStringLiteral("//4099")), 2);
}

TEST_F(Terminal, PasteSendsAtMost255Characters)
{
    QString text;
    // The alphabet repeats through 300 characters, so the cut at 255 shows up as the exact wire
    // bytes in Latin-1.
    for (int i = 0; i < 300; ++i)
        text += QChar('a' + i % 26);
    terminal->PasteText(text);
    ASSERT_TRUE(channel->WaitPeerIdle());
    EXPECT_EQ(channel->Wire(), text.left(255).toLatin1());
}

TEST_F(Terminal, PasteWritesItsDebugCommentWhenDebugCommentsAreOn)
{
    // With debug comments on, a paste adds a debug line. It is prefixed "Paste:" followed by a
    // space shown as a middle dot, and the CR is shown as the pilcrow form.
    ShowCommDebugComments = true;
    terminal->PasteText(QStringLiteral("get\r"));
    const QString text = terminal->Model.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("-> 'Paste:\u00B7get\u00B6 <\u2518'\r\n")))
        << text.toStdString();
}

TEST_F(Terminal, KeysAndPasteWithoutChannelDoNothing)
{
    // After the channel drops the terminal, DEV() is null. KeyPress then returns false and leaves
    // the key alone, and a paste writes neither to the view nor to the wire.
    channel->SetTerminal(nullptr);
    EXPECT_EQ(terminal->DEV(), nullptr);
    QChar key('x');
    EXPECT_FALSE(terminal->KeyPress(key));
    EXPECT_EQ(key, QChar('x'));
    terminal->PasteText(QStringLiteral("abc"));
    EXPECT_EQ(terminal->Model.Text(), QString());
    EXPECT_TRUE(channel->Wire().isEmpty());
}

TEST_F(Terminal, PaletteGoesToTheViewAndTheChannel)
{
    // A palette set on the terminal reaches both the channel's PaletteID and the view. A palette
    // set on the channel comes back to the terminal the same way.
    terminal->SetPalette(2);
    EXPECT_EQ(channel->PaletteID(), 2);
    EXPECT_EQ(terminal->Shown.Text, Rgb(0x00FF00));
    EXPECT_EQ(terminal->Shown.Scrolled, Rgb(0x000080));
    EXPECT_EQ(terminal->Shown.Following, Rgb(0x000000));
    channel->SetPaletteID(5);
    EXPECT_EQ(terminal->PaletteID(), 5);
    EXPECT_EQ(terminal->Shown.Following, Rgb(0xC0C0C0));
}

TEST_F(Terminal, DebugCommentsFollowTheChannel)
{
    // A debug comment is shown only while ShowCommDebugComments is on and the channel does not
    // refuse it through FailDebugComents. Otherwise the view stays empty.
    terminal->AddDebugComment(QStringLiteral("hidden"));
    EXPECT_EQ(terminal->Model.Text(), QString());
    ShowCommDebugComments = true;
    channel->FailDebugComents = true;
    terminal->AddDebugComment(QStringLiteral("hidden"));
    EXPECT_EQ(terminal->Model.Text(), QString());
    channel->FailDebugComents = false;
    terminal->AddDebugComment(QStringLiteral("shown"));
    EXPECT_TRUE(terminal->Model.Text().startsWith(QStringLiteral("\r\n// Debugger: ")));
}

TEST_F(Terminal, DestroyingTheTerminalFirstDetachesAndEndsTheRecord)
{
    const QString file = dir.filePath(QStringLiteral("rec.bin"));
    terminal->BeginRecord(file, QString());
    channel->Process("ab");
    // Destroying the terminal while recording leaves the channel with no terminal. Bytes processed
    // afterwards reach neither a view nor the file, which keeps just "ab".
    terminal.reset();
    EXPECT_EQ(channel->Terminal(), nullptr);
    channel->Process("cd"); // no terminal any more: nothing to crash into
    EXPECT_EQ(ReadFile(file), QByteArray("ab"));
}

TEST_F(Terminal, DestroyingTheChannelFirstDetachesTheTerminal)
{
    // Destroying the channel first clears the terminal's DEV(), so a later key press sends nothing
    // and returns false.
    channel.reset();
    EXPECT_EQ(terminal->DEV(), nullptr);
    QChar key('x');
    EXPECT_FALSE(terminal->KeyPress(key));
}

} // namespace
