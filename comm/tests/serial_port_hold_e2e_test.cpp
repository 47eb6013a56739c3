// A port held by one channel of the program: the exclusive open refuses a second open in the
// same process, and a second channel is refused at once with a message naming the holder.

#include "comm/serial_port.h"
#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kiv;

using flashwright::testing::App;

namespace {

// Status texts of the process box: the retries of an open show theirs there.
class StatusLog : public TProcessBoxView {
public:
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &text) override { Texts << text; }
    void SetProgress(int) override {}
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}
    QStringList Texts;
};

class PortHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        opAbort_Clear();
        CommPauses.ClosePause = 0;
        saved = SerialPortTiming;
        SerialPortTiming.OpenRetryPause = 10;
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = QString::fromLocal8Bit(::ptsname(master));
        qputenv("FLASHWRIGHT_PORTS", (QStringLiteral("200=") + slave).toUtf8());
        SetErrorProcLogFile([this](const TErrorInfo &i) {
            if (i.sMsg)
                reports << *i.sMsg;
        });
        SetProcessBoxView(&status);
        SetMessageBoxProc([this](const QString &text, std::uint32_t, int) {
            boxes << text;
            return mbrs_Ok;
        });
    }
    void TearDown() override
    {
        SetProcessBoxView(nullptr);
        SetMessageBoxProc();
        SetErrorProcLogFile();
        SerialPortTiming = saved;
        CommPauses = TCommPauses{};
        qunsetenv("FLASHWRIGHT_PORTS");
        if (master >= 0)
            ::close(master);
    }
    TSerialPortTiming saved;
    int master = -1;
    QString slave;
    QStringList reports;
    QStringList boxes;
    StatusLog status;
};

TEST_F(PortHold, TheExclusiveOpenRefusesASecondOpenInTheSameProcess)
{
    TCommPort holder(200);
    holder.SetActive(true);
    ASSERT_TRUE(holder.Active());
    // A second open file description of the same device cannot take the lock.
    const int fd = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) { // root passes TIOCEXCL; the lock still refuses
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ::close(fd);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(T_RS232::HolderOf(slave), &holder);
    holder.SetActive(false);
    EXPECT_EQ(T_RS232::HolderOf(slave), nullptr);
}

struct HolderCase {
    const char *name;
    QString connectionName;
    QString by;
};

class PortHoldBy : public PortHold, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(PortHoldBy, ASecondChannelIsRefusedAtOnceNamingTheHolder)
{
    TCommPort holder(200);
    holder.ConnectionName = GetParam().connectionName;
    holder.SetActive(true);
    ASSERT_TRUE(holder.Active());

    TCommPort second(200);
    EXPECT_THROW(second.SetActive(true), EAbort);
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(holder.Active());
    const QString expected = QStringLiteral("COM200 (") + slave +
                             QStringLiteral(") is already in use in this program by ") + GetParam().by +
                             QStringLiteral(". Close it there first.");
    EXPECT_TRUE(reports.contains(expected)) << reports.join(QLatin1Char('\n')).toStdString();
    // Shown in a box as well, whatever report display is installed.
    EXPECT_EQ(boxes, QStringList{expected});
    // No retries: none of their status texts appeared.
    EXPECT_TRUE(status.Texts.filter(TryToConnectText).isEmpty())
        << status.Texts.join(QLatin1Char('|')).toStdString();

    // Once the holder has closed, the port opens.
    holder.SetActive(false);
    second.SetActive(true);
    EXPECT_TRUE(second.Active());
    EXPECT_EQ(T_RS232::HolderOf(slave), &second);
}

INSTANTIATE_TEST_SUITE_P(Table, PortHoldBy,
                         ::testing::Values(HolderCase{"Named", "the terminal window", "the terminal window"},
                                           HolderCase{"Unnamed", "", "another operation"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PortHold, DestroyingTheHolderReleasesThePort)
{
    {
        TCommPort holder(200);
        holder.SetActive(true);
        ASSERT_TRUE(holder.Active());
    }
    EXPECT_EQ(T_RS232::HolderOf(slave), nullptr);
    TCommPort next(200);
    next.SetActive(true);
    EXPECT_TRUE(next.Active());
}

} // namespace
