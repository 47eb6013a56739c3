/*
 * Checks that each list of program arguments lands in the right field of the model, the operations
 * or the window presets. Each list must also yield exactly the expected notes, one per argument
 * with a name, in argument order. Each table row is run against fresh objects.
 */
#include "app/ui/window_presets.h"
#include "app/sensor/updater_operations.h"
#include "app/sensor/updater_view.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

#include <memory>

using namespace flashwright;

// Collects the command-line notes of the report procedure.
class CmdLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Built in SetUp as well, so TearDown always has something to reset. Each row below
        // replaces it.
        main = std::make_unique<TUpdaterOperations>(view);
        // Keeps only reports that carry the Dn mask, which the command-line parser sets. Each is
        // stored as "W" for warnings or "M" otherwise, followed by the category text. The expected
        // notes show that this text is the reported line.
        kiv::SetErrorProcLogFile([this](const kiv::TErrorInfo &i) {
            if (i.ErrorMask & kiv::ermask::Dn)
                notes.append(QStringLiteral("%1 %2").arg(i.ERROR_Class == kiv::ercl_Warning ? "W" : "M",
                                                         *i.sCategory));
        });
    }
    void TearDown() override
    {
        // The default handler comes back before the operations are destroyed, so no later report
        // reaches notes.
        kiv::SetErrorProcLogFile();
        main.reset();
    }
    TUpdaterModel view;
    std::unique_ptr<TUpdaterOperations> main;
    QStringList notes;
};

TEST_F(CmdLine, PresetsAndReports)
{
    // Rows trace the splitting. "\\COM|5" loses its backslash, splits at '|' and is noted as
    // "COM=5". "a|b=c" splits at the first '=', giving the unknown name "a|b". "=5" has an empty
    // name and is dropped without a note. " RD " is trimmed before it is parsed.
    const struct {
        QStringList Args;
        QString Port, File;
        bool PanelSN, Debug, Restore;
        QStringList Notes;
    } cases[] = {
        {{"/com=5"}, "COM5", "", false, false, false, {"M Verarbeitet.ParamStr \"com=5\""}},
        {{"\\COM|5"}, "COM5", "", false, false, false, {"M Verarbeitet.ParamStr \"COM=5\""}},
        {{"COM=COM5"}, "COM5", "", false, false, false, {"M Verarbeitet.ParamStr \"COM=COM5\""}},
        {{"COM"}, "COM", "", false, false, false, {"M Verarbeitet.ParamStr \"COM\""}},
        {{"FILE=C:\\fw\\a=b.gbl"},
         "",
         "C:\\fw\\a=b.gbl",
         false,
         false,
         false,
         {"M Verarbeitet.ParamStr \"FILE=C:\\fw\\a=b.gbl\""}},
        {{"t!bg", "WRSN=0", " RD "},
         "",
         "",
         true,
         true,
         true,
         {"M Verarbeitet.ParamStr \"t!bg\"", "M Verarbeitet.ParamStr \"WRSN=0\"",
          "M Verarbeitet.ParamStr \"RD\""}},
        {{"XYZ", "=5", "a|b=c"},
         "",
         "",
         false,
         false,
         false,
         {"W Unverarbeitet.ParamStr \"XYZ\"", "W Unverarbeitet.ParamStr \"a|b=c\""}},
    };
    for (const auto &c : cases) {
        // Every row gets a new model and new operations, so a port or debug mode set by an earlier
        // row cannot carry into the next.
        view = TUpdaterModel();
        main = std::make_unique<TUpdaterOperations>(view);
        notes.clear();
        TWindowPresets presets;
        ParseCmdLine(*main, c.Args, presets);
        const std::string where = c.Args.join(' ').toStdString();
        EXPECT_EQ(view.Port, c.Port) << where;
        EXPECT_EQ(view.File, c.File) << where;
        EXPECT_EQ(view.PanelSN, c.PanelSN) << where;
        EXPECT_EQ(main->DebugMode(), c.Debug) << where;
        // Debug mode is expected to turn the log view on as well.
        EXPECT_EQ(view.LogVisible, c.Debug) << where;
        EXPECT_EQ(presets.RestoreDesktop, c.Restore) << where;
        // The lists must match in order, one note per named argument.
        EXPECT_EQ(notes, c.Notes) << where;
    }
}
