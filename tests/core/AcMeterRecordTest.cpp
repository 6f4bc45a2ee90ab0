// The AC meter record is changed by the module link's reader while the
// protocol clients read it: a copy must never mix two reports.
#include "records/ModuleInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Every field of report k holds a value derived from k alone.
void fillReport(_SYS_ACMeter_info &m, uint16_t k)
{
    for (int p = 0; p < 3; ++p) {
        m.power[p] = k;
        m.powerFactor[p] = k;
        m.voltage[p] = k;
        m.current[p] = k;
    }
    m.meterStatus = uint8_t(k & 1u);
    m.energy = uint32_t(k) * 65537u;
    m.ctrlInfo.Ctrl_ACMeterCurrentTransRate = k;
}

// The report a copy came from, or -1 when its fields disagree.
int reportOf(const _SYS_ACMeter_info &m)
{
    const uint16_t k = m.power[0];
    for (int p = 0; p < 3; ++p) {
        if (m.power[p] != k || m.powerFactor[p] != k || m.voltage[p] != k || m.current[p] != k)
            return -1;
    }
    if (m.meterStatus != (k & 1u) || m.energy != uint32_t(k) * 65537u || m.ctrlInfo.Ctrl_ACMeterCurrentTransRate != k)
        return -1;
    return k;
}

class AcMeterRecordTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = acMeterInfoCopy(); }
    void TearDown() override
    {
        acMeterInfoUpdate([&](_SYS_ACMeter_info &m) { m = m_saved; });
    }

private:
    _SYS_ACMeter_info m_saved;
};

TEST_F(AcMeterRecordTest, CopyTakenWhileReportsArriveHoldsOneReport)
{
    // long enough for many overlaps on a loaded machine, still well under a second
    constexpr uint32_t kReports = 1000000;
    const auto reportNumber = [](uint32_t n) { return uint16_t(n % 60000u); };
    acMeterInfoUpdate([](_SYS_ACMeter_info &m) { fillReport(m, 0); });
    std::atomic<bool> done{false};
    std::thread moduleLink([&] {
        for (uint32_t n = 1; n < kReports; ++n) {
            const uint16_t k = reportNumber(n);
            acMeterInfoUpdate([k](_SYS_ACMeter_info &m) { fillReport(m, k); });
        }
        done = true;
    });
    int mixed = 0;
    int copies = 0;
    while (!done.load()) {
        if (reportOf(acMeterInfoCopy()) < 0)
            ++mixed;
        ++copies;
    }
    moduleLink.join();
    EXPECT_EQ(mixed, 0) << "of " << copies << " copies";
    EXPECT_EQ(reportOf(acMeterInfoCopy()), reportNumber(kReports - 1));
}

} // namespace
