#pragma once
// The fixture of tests on a loopback channel (comm/tests/test_loopback_channel.h): the test's
// thread is the main thread, no cancel is pending, the connection list exists, and the
// channel's pauses are short; afterwards the list is gone and the channel's process-wide
// settings (status callback, debug comments, cancel flag) are back at their defaults, so that
// no test leaves anything to the next one.

#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/tests/test_loopback_channel.h"
#include "services/handover.h"
#include "services/op_abort.h"

#include <gtest/gtest.h>

namespace kiv::test {

class TLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMainThreadToCurrent();
        opAbort_Clear();
        _InitConnections();
    }
    void TearDown() override
    {
        _DoneConnections();
        SetOnCommStatusUpdated();
        ShowCommDebugComments = false;
        opAbort_Clear();
    }
    TShortCommPauses pauses;
};

} // namespace kiv::test
