/*
 * Exercises the text markup and text variable functions with fixed inputs and expected outputs.
 * Decoding turns caret codes ending in a bar, and bracketed marker names, into control characters,
 * either keeping the formatting characters or dropping some of them for plain text. Compiling goes
 * the other way, and each compiled text must decode back to its input. A script form covers only
 * line break codes, RestoreSpezialChars rewrites percent-delimited names in place, and the
 * variable tests use both an explicit list and the default list.
 */
#include "services/tests/test_qstring_print.h"
#include "services/text_markup.h"
#include "services/text_variables.h"

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Used to build expected texts, since both "^N|" and the BR marker decode to a CR LF pair.
const QString CRLF = QStringLiteral("\r\n");
// Wraps one UTF-16 code unit so that control characters with no literal escape can be joined into
// expected strings.
QString Ch(char16_t c) { return QString(QChar(c)); }

} // namespace

TEST(Markup, DecodesStoredText)
{
    // Each "^N|" becomes CR LF; "^C|" survives as code 3 in the formatting text but is removed
    // from the plain text.
    const QString stored = QStringLiteral("^N|^N|^C|Done");
    EXPECT_EQ(DecompileStr_ToFmtText(stored), CRLF + CRLF + Ch(3) + QStringLiteral("Done"));
    EXPECT_EQ(DecompileStr_ToPlainText(stored), CRLF + CRLF + QStringLiteral("Done"));

    // One input with its expected formatting and plain decodings. The caret forms of C, L, R and O
    // are stripped from plain text, while their bracket forms are kept in both outputs; tab and
    // line break codes decode the same either way.
    struct Case {
        QString in;
        QString fmt;
        QString plain;
    } cases[] = {
        {QStringLiteral("^N"), QStringLiteral("^N"), QStringLiteral("^N")}, // under three characters
        {QStringLiteral("a^T|b^A|c^M|d"), QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\tb\nc\rd")},
        {QStringLiteral("^X|^Y|^Z|"), CRLF + QStringLiteral("\n\r"), CRLF + QStringLiteral("\n\r")},
        {QStringLiteral("^L|l^R|r^O|o"),
         Ch(12) + QStringLiteral("l") + Ch(18) + QStringLiteral("r") + Ch(15) + QStringLiteral("o"),
         QStringLiteral("lro")},
        {QStringLiteral("[$#$TAB$#$][$#$LF$#$][$#$CR$#$][$#$BR$#$]"), QStringLiteral("\t\n\r") + CRLF,
         QStringLiteral("\t\n\r") + CRLF},
        {QStringLiteral("[$#$C$#$]x[$#$L$#$][$#$R$#$][$#$O$#$]"),
         Ch(3) + QStringLiteral("x") + Ch(12) + Ch(18) + Ch(15),
         Ch(3) + QStringLiteral("x") + Ch(12) + Ch(18) + Ch(15)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DecompileStr_ToFmtText(c.in), c.fmt) << c.in.toStdString();
        EXPECT_EQ(DecompileStr_ToPlainText(c.in), c.plain) << c.in.toStdString();
    }
}

TEST(Markup, CompileAndRoundTrip)
{
    // Mixes every line break kind, a tab, each formatting character, and loose caret and bar
    // characters, which must pass through unescaped because no code follows them.
    const QString fmt = QStringLiteral("Line 1\r\nx\ry\nz\tw") + Ch(3) + QStringLiteral("c") + Ch(12) +
                        QStringLiteral("l") + Ch(15) + QStringLiteral("o") + Ch(18) +
                        QStringLiteral("r ^ | ^^N");
    // Without the flag every special character becomes a caret code ending in a bar, and existing
    // text such as "^^N" with no bar is left alone.
    EXPECT_EQ(CompileStr(fmt, false), QStringLiteral("Line 1^N|x^M|y^A|z^T|w^C|c^L|l^O|o^R|r ^ | ^^N"));
    // With the flag the formatting characters use the bracket markers, while line breaks and the
    // tab keep their caret codes.
    EXPECT_EQ(CompileStr(fmt, true),
              QStringLiteral("Line 1^N|x^M|y^A|z^T|w[$#$C$#$]c[$#$L$#$]l[$#$O$#$]o[$#$R$#$]r ^ | ^^N"));

    // Texts that collide with the markup itself, such as a caret before CR LF or caret codes
    // without bars, must still survive both compile modes unchanged.
    const QString texts[] = {fmt, QStringLiteral("\r\r\n\n"), QStringLiteral("abc"), QStringLiteral("^\r\n|"),
                             QStringLiteral("^A\n^T\t")};
    for (const QString &t : texts) {
        EXPECT_EQ(DecompileStr_ToFmtText(CompileStr(t, false)), t) << t.toStdString();
        EXPECT_EQ(DecompileStr_ToFmtText(CompileStr(t, true)), t) << t.toStdString();
    }
    // a NUL ends the text
    EXPECT_EQ(CompileStr(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), false),
              QStringLiteral("ab"));
}

TEST(Markup, ScriptForm)
{
    const QString t = QStringLiteral("a\r\nb\rc\nd");
    // CR LF, a lone CR and a lone LF get distinct codes: "^X|", "^Z|" and "^Y|".
    EXPECT_EQ(CompileStr_ForSCR(t), QStringLiteral("a^X|b^Z|c^Y|d"));
    EXPECT_EQ(DecompileStr_ForSCR(CompileStr_ForSCR(t)), t);
    EXPECT_EQ(CompileStr_ForSCR(QStringLiteral("x") + QChar(0) + QStringLiteral("y")), QStringLiteral("x"));
    // A code without its closing bar is not decoded.
    EXPECT_EQ(DecompileStr_ForSCR(QStringLiteral("^X")), QStringLiteral("^X"));
    // tab and paragraph codes are not part of the script form
    EXPECT_EQ(DecompileStr_ForSCR(QStringLiteral("^T|^C|")), QStringLiteral("^T|^C|"));
}

TEST(Markup, RestoreSpezialChars)
{
    // The early flag is the expected return value; the text is rewritten in place either way, and
    // a percent sign with no known name after it is kept.
    struct Case {
        QString in;
        QString out;
        bool early;
    } cases[] = {
        {QStringLiteral("a%CR%%LF%b"), QStringLiteral("a\r\nb"), true},
        {QStringLiteral("%HT%%TAB%%SP%%DEL%"), QStringLiteral("\t\t ") + Ch(127), false}, // ran to the end
        {QStringLiteral("%XON%%DC1%%XOF%%DC3%"), Ch(17) + Ch(17) + Ch(19) + Ch(19), true},
        {QStringLiteral("%SOH%%SO%"), Ch(1) + Ch(14), true},
        {QStringLiteral("100% sure"), QStringLiteral("100% sure"), false},
        {QStringLiteral("plain"), QStringLiteral("plain"), true},
        {QString(), QString(), false},
    };
    for (const auto &c : cases) {
        QString s = c.in;
        EXPECT_EQ(RestoreSpezialChars(s), c.early) << c.in.toStdString();
        EXPECT_EQ(s, c.out) << c.in.toStdString();
    }
    // Checked apart from the table because the expected result is a one-character string holding
    // NUL.
    QString nul = QStringLiteral("%NUL%");
    RestoreSpezialChars(nul);
    EXPECT_EQ(nul, QString(QChar(0)));
}

TEST(Markup, FormattingChars)
{
    // Among codes 0 to 39 only these count as formatting characters, so CR, LF and the other
    // control codes do not.
    const QList<int> formatting = {2, 3, 9, 12, 14, 15, 16, 18};
    for (int c = 0; c < 40; ++c)
        EXPECT_EQ(IsFormattingChar(QChar(c)), formatting.contains(c)) << c;
}

TEST(TextVariables, RegisterReplaceDelete)
{
    // The name is trimmed and upper-cased before it is wrapped in the markers.
    EXPECT_EQ(GenerateTextVariable(QStringLiteral("  name ")), QStringLiteral("[$#$NAME$#$]"));

    QStringList list;
    RegisterTextVariable(QStringLiteral("user"), QStringLiteral("Anna"), &list);
    RegisterTextVariable(QStringLiteral("port"), QStringLiteral("COM3"), &list);
    // Names compare without case, so this replaces the user entry and the list keeps two items; a
    // value may itself contain an equals sign.
    RegisterTextVariable(QStringLiteral("USER"), QStringLiteral("Ben=1"), &list); // replaces
    EXPECT_EQ(list.size(), 2);

    QString s = QStringLiteral("[$#$USER$#$] on [$#$PORT$#$], [$#$USER$#$] [$#$OTHER$#$]");
    // Every occurrence is replaced, and the marker for an unregistered name stays as it is.
    ReplaceTextVariables(s, &list);
    EXPECT_EQ(s, QStringLiteral("Ben=1 on COM3, Ben=1 [$#$OTHER$#$]"));

    DeleteTextVariable(QStringLiteral("user"), &list);
    // Entries are stored as the full marker, an equals sign and the value.
    EXPECT_EQ(list, QStringList{QStringLiteral("[$#$PORT$#$]=COM3")});

    // no list argument: the default list
    RegisterTextVariable(QStringLiteral("glob"), QStringLiteral("G"));
    QString g = QStringLiteral("x[$#$GLOB$#$]");
    ReplaceTextVariables(g);
    EXPECT_EQ(g, QStringLiteral("xG"));
    DeleteTextVariable(QStringLiteral("glob"));
    EXPECT_FALSE(DefaultTextVariables().join(QLatin1Char('\n')).contains(QStringLiteral("GLOB")));
}
