// The receive thread stores, clears and resets monitors while the 1 s step
// walks the same list: nothing may read a monitor that is being removed.
#include "CDb.h"
#include "COcpp201Monitoring.h"
#include "COcpp20PlatFormWriteThread.h"
#include "FakeClock.h"
#include "TempWorkTree.h"
#include "records/SysPileParam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using MON = COcpp201Monitoring;

// Builds a monitor for which value is the reporting interval in seconds. The instance text sets
// apart monitors that otherwise name the same variable.
_OCPP201_SetMonitoringDataType periodic(int evse, float value, const QByteArray &instance)
{
    _OCPP201_SetMonitoringDataType m;
    m.value = value;
    m.type = MONITOR_PERIODIC;
    m.severity = 3;
    std::strcpy(m.component.name, "EVSE");
    m.component.evse.id = evse;
    m.component.evse.connectorId = 1;
    std::strcpy(m.variable.name, "AvailabilityState");
    // Copies at most one byte less than the field holds, which keeps the last byte for the
    // terminator.
    std::strncpy(m.variable.instance, instance.constData(), sizeof m.variable.instance - 1);
    return m;
}

} // namespace

TEST(MonitorListStress, ReceiveThreadAndTimerStepTogether)
{
    testsupport::FakeClock clock{1709280303000LL};
    testsupport::ScopedClock scopedClock{clock};
    testsupport::TempWorkTree tree;
    g_SYS_pileparam[0].Qun_Cnt = 2;
    g_SYS_pileparam[0].SYS_officetime = 0;
    CDb::initOCPP20_MonitoringDB();
    MON::reset(0);
    MON::loadMonitorLists(0);
    COcpp20PlatFormWriteThread writer(0, QStringLiteral("w"), nullptr, false);

    std::atomic<bool> done{false};
    // Only this thread changes the monitors while the main thread only runs the timed step, which
    // is the division of work being tested.
    std::thread receiver([&] {
        for (int round = 0; round < 40; ++round) {
            std::vector<_OCPP201_SetMonitoringDataType> items;
            // Evse 1 and 2 alternate with intervals of 1 to 3 s, and every monitor gets its own
            // instance: round 2 uses 20 to 27.
            for (int i = 0; i < 8; ++i)
                items.push_back(periodic(1 + i % 2, 1.0f + float(i % 3), QByteArray::number(round * 10 + i)));
            std::vector<int> ids;
            for (const _OCPP201_SetMonitoringResultType &r : MON::setVariableMonitoring(0, items)) {
                EXPECT_EQ(r.status, SET_MONITORING_ACCEPTED);
                ids.push_back(r.id);
            }
            // every other round leaves its monitors for the reset
            if (round % 2 == 0)
                MON::clearVariableMonitoring(0, ids);
            // Rounds 9, 19, 29 and 39 drop what the odd rounds left behind, 5 x 8 = 40 monitors
            // each time. Round 39 is the last, so list and database must end up empty.
            if (round % 10 == 9) {
                EXPECT_EQ(MON::setMonitoringBase(0, MONITORING_BASE_HARDWIRED_ONLY), MONITORING_STATUS_ACCEPTED);
            }
        }
        done = true;
    });
    int ticks = 0;
    int messages = 0;
    // Goes on until the receiver is finished, and for at least 100 steps if that happens early.
    while (!done.load() || ticks < 100) {
        MON::Timed_VariableMonitoring_Send(writer);
        while (writer.util.takeNotifyEvent())
            ++messages;
        ++ticks;
    }
    // The join comes before the final checks, so nothing can change the lists while they are read.
    receiver.join();
    EXPECT_GT(messages, 0) << "the step saw due monitors while the list changed";
    EXPECT_TRUE(MON::monitors(0).isEmpty());
    QList<_OCPP201_SetMonitoringDataType> stored;
    EXPECT_EQ(CDb::getAllOCPP20_MonitoringData(stored, 0), 0);
    MON::reset(0);
}
