// The maintenance screen and the AC meter data screen under the default
// theme in both languages: every key present, everything inside the
// 1280 x 800 display, no text cut; then their screenshots.
#include "MaintenanceFixture.h"

namespace {

// Renders the maintenance screen and the meter data screen in a few chosen states and passes them
// to the shared layout checks and the screenshot helper. A state is a name with a function that
// sets the records, opens the screen and returns its host window. The host owns the screen as its
// child, so whoever holds the returned pointer keeps the screen alive.
class MaintenanceLook : public MaintenanceTest {
protected:
    static void someReadings()
    {
        // The values are picked for width: the largest 32-bit energy, the largest 16-bit ratio and
        // a full 12-character address. Phases differ in the last digit, such as 2301, 2302 and
        // 2303, so swapped rows can be seen in a screenshot.
        acMeterInfoUpdate([](_SYS_ACMeter_info &m) {
            m.meterStatus = 1;
            m.energy = 4294967295u;
            for (int i = 0; i < 3; ++i) {
                m.voltage[i] = uint16_t(2301 + i);
                m.current[i] = uint16_t(1563 + i);
                m.powerFactor[i] = uint16_t(985 + i);
                m.power[i] = uint16_t(3612 + i);
            }
            m.ctrlInfo.Ctrl_ACMeterEnable = 1;
            m.ctrlInfo.Ctrl_ACMeterResoluRatio = 1;
            m.ctrlInfo.Ctrl_ACMeterCurrentTransRate = 65535;
            copyText(m.ctrlInfo.Ctrl_ACMeterComAddr, "0123456789AB");
        });
    }
    // The screen over a host at the home screen's place below the header bar.
    std::unique_ptr<QWidget> maintenance(const QByteArray &dc, bool grant)
    {
        // The file must be written before the screen opens and reads it. The grant has to follow
        // Instance, since that call withdraws an earlier one.
        writeDc(dc);
        auto screenHost = uitest::makeHost();
        MaintainSetForm *form = MaintainSetForm::Instance(screenHost.get());
        if (grant)
            form->setMeterEditGrant(true);
        form->move(0, 80);
        form->initUIText();
        form->show();
        return screenHost;
    }
    QList<uitest::ScreenState> maintenanceStates()
    {
        // From 20231101 a 30-day period is long over on 1 March 2024. From 20240220 ten days have
        // passed, so 80 of 90 are left.
        return {
            {QStringLiteral("reminder_due_no_grant"),
             [this] {
                 resetRecords();
                 return maintenance("[SYS]\nmaintenance_date=20231101\nmaintenance_days=30\n", false);
             }},
            {QStringLiteral("reminder_running_granted"),
             [this] {
                 someReadings();
                 return maintenance("[SYS]\nmaintenance_date=20240220\nmaintenance_days=90\n", true);
             }},
        };
    }
    static QList<uitest::ScreenState> dataStates()
    {
        auto open = [] {
            auto screenHost = uitest::makeHost();
            auto *form = new ACEleMeterDataForm(screenHost.get());
            form->move(0, 80);
            form->initUIText();
            form->show();
            return screenHost;
        };
        // The states outlive this function, so they capture the local lambda by value.
        return {
            {QStringLiteral("readings"),
             [open] {
                 someReadings();
                 return open();
             }},
            {QStringLiteral("never_reported"),
             [open] {
                 resetRecords();
                 return open();
             }},
        };
    }
};

TEST_F(MaintenanceLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("MaintainSetForm"), maintenanceStates());
    uitest::expectScreensClean(QStringLiteral("ACEleMeterDataForm"), dataStates());
}

TEST_F(MaintenanceLook, Screenshots)
{
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("MaintainSetForm"), maintenanceStates()).size(),
              2 * uitest::languageCount());
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("ACEleMeterDataForm"), dataStates()).size(),
              2 * uitest::languageCount());
}

} // namespace
