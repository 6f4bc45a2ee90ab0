// The meter readings on both screens: exact fixed-point texts, the status
// label, and the AC meter data screen's refresh timer.
#include "MaintenanceFixture.h"

#include <QLabel>
#include <QTest>
#include <functional>

namespace {

// Runs the same checks against two screens through a table of functions, so an expectation written
// once is tested on both. A test writes the meter record with acMeterInfoUpdate(), opens or
// refreshes a screen, and compares the label texts with fixed strings or with texts from the
// settings. The timer test works on the data screen alone.
class MeterReadings : public MaintenanceTest {
protected:
    // Each screen as its opener shows it, with its value labels.
    struct Screen {
        const char *name;
        // The reference comes from the form just opened, so the labels have to be read before host
        // is reset for the next case.
        std::function<const acmeter::ReadingLabels &()> open;
        // Acts on the form pointer that open stored, so open has to run first.
        std::function<void()> refresh;
    };
    QList<Screen> screens()
    {
        // The openers spell out their reference return type: a deduced one would be a copy, and
        // std::function would hand back a reference to a temporary.
        return {
            {"MaintainSetForm",
             [this]() -> const acmeter::ReadingLabels & {
                 m_maint = openMaintenance(false);
                 return m_maint->readingLabels();
             },
             [this] { m_maint->updateMeterData(); }},
            {"ACEleMeterDataForm",
             [this]() -> const acmeter::ReadingLabels & {
                 // The tests reset host between cases, so a new parent is made here when there is
                 // none.
                 if (!host)
                     host = uitest::makeHost();
                 m_data = new ACEleMeterDataForm(host.get());
                 openMeterData(m_data);
                 return m_data->readingLabels();
             },
             [this] { m_data->updateMeterData(); }},
        };
    }
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        writeDc("[SYS]\nmaintenance_date=20240301\nmaintenance_days=90\n");
    }
    MaintainSetForm *m_maint = nullptr;
    ACEleMeterDataForm *m_data = nullptr;
};

TEST_F(MeterReadings, ValuesAreExactFixedPointTextsOnBothScreens)
{
    struct Case {
        const char *what;
        // An empty function leaves the record as resetRecords() made it, which is where the zeros
        // of the "never reported" rows come from.
        std::function<void(_SYS_ACMeter_info &)> set;
        std::function<QLabel *(const acmeter::ReadingLabels &)> label;
        // Energy and power factor are shown in thousandths, the other quantities in tenths: 987
        // becomes 0.987 and 156 becomes 15.6. 16777217 is 2^24 + 1, the first whole number a
        // 32-bit float cannot hold, so a value passing through one would lose its last digit.
        const char *shown;
    } cases[] = {
        {"never reported energy", [](_SYS_ACMeter_info &) {}, [](const acmeter::ReadingLabels &l) { return l.energy; },
         "0.000"},
        {"never reported voltage", [](_SYS_ACMeter_info &) {},
         [](const acmeter::ReadingLabels &l) { return l.voltage[2]; }, "0.0"},
        {"never reported factor", [](_SYS_ACMeter_info &) {},
         [](const acmeter::ReadingLabels &l) { return l.powerFactor[0]; }, "0.000"},
        {"never reported power", [](_SYS_ACMeter_info &) {}, [](const acmeter::ReadingLabels &l) { return l.power[1]; },
         "0.0"},
        {"energy", [](_SYS_ACMeter_info &m) { m.energy = 123456; },
         [](const acmeter::ReadingLabels &l) { return l.energy; }, "123.456"},
        {"energy 987", [](_SYS_ACMeter_info &m) { m.energy = 987; },
         [](const acmeter::ReadingLabels &l) { return l.energy; }, "0.987"},
        {"energy top", [](_SYS_ACMeter_info &m) { m.energy = 4294967295u; },
         [](const acmeter::ReadingLabels &l) { return l.energy; }, "4294967.295"},
        {"energy past single precision", [](_SYS_ACMeter_info &m) { m.energy = 16777217u; },
         [](const acmeter::ReadingLabels &l) { return l.energy; }, "16777.217"},
        {"voltage L2", [](_SYS_ACMeter_info &m) { m.voltage[1] = 2305; },
         [](const acmeter::ReadingLabels &l) { return l.voltage[1]; }, "230.5"},
        {"current L3", [](_SYS_ACMeter_info &m) { m.current[2] = 156; },
         [](const acmeter::ReadingLabels &l) { return l.current[2]; }, "15.6"},
        {"current top", [](_SYS_ACMeter_info &m) { m.current[0] = 65535; },
         [](const acmeter::ReadingLabels &l) { return l.current[0]; }, "6553.5"},
        {"factor L1", [](_SYS_ACMeter_info &m) { m.powerFactor[0] = 985; },
         [](const acmeter::ReadingLabels &l) { return l.powerFactor[0]; }, "0.985"},
        {"factor one", [](_SYS_ACMeter_info &m) { m.powerFactor[2] = 1000; },
         [](const acmeter::ReadingLabels &l) { return l.powerFactor[2]; }, "1.000"},
        {"power L2", [](_SYS_ACMeter_info &m) { m.power[1] = 36; },
         [](const acmeter::ReadingLabels &l) { return l.power[1]; }, "3.6"},
    };
    for (const Screen &screen : screens()) {
        for (const Case &c : cases) {
            // Without this, a value set by the previous case would still be in the record.
            resetRecords();
            acMeterInfoUpdate(c.set);
            host.reset();
            // The record is complete before the screen opens and refresh is not called, so opening
            // alone has to fill the labels.
            const acmeter::ReadingLabels &labels = screen.open();
            EXPECT_EQ(c.label(labels)->text(), QLatin1String(c.shown)) << screen.name << ": " << c.what;
            // No case sets meterStatus, so the status left by the reset has to read as working.
            EXPECT_EQ(labels.status->text(), SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork")))
                << screen.name << ": " << c.what;
        }
    }
}

TEST_F(MeterReadings, StatusZeroAndOneSetTextAndStyleAnyOtherLeavesTheLabel)
{
    const QString work = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork"));
    const QString fault = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault"));
    const QString workStyle = SpecSetting::getStyle(QStringLiteral("mainwidget/vlabWork"));
    const QString faultStyle = SpecSetting::getStyle(QStringLiteral("mainwidget/vlabFault"));
    // With equal styles the checks below could not tell the two states apart.
    ASSERT_NE(workStyle, faultStyle);
    for (const Screen &screen : screens()) {
        host.reset();
        // Starts at fault, so that the first ignored status has a text and style to leave in
        // place.
        acMeterInfoUpdate([](_SYS_ACMeter_info &m) { m.meterStatus = 1; });
        const acmeter::ReadingLabels &labels = screen.open();
        EXPECT_EQ(labels.status->text(), fault) << screen.name;
        EXPECT_EQ(labels.status->styleSheet(), faultStyle) << screen.name;

        // Each step starts from the label the step before left: 2 keeps the fault, 0 switches to
        // work, 255 keeps that, and 1 brings the fault back. Both states are thus followed by an
        // ignored value.
        const struct {
            uint8_t status;
            const QString &text;
            const QString &style;
        } steps[] = {{2, fault, faultStyle}, {0, work, workStyle}, {255, work, workStyle}, {1, fault, faultStyle}};
        for (const auto &s : steps) {
            acMeterInfoUpdate([&](_SYS_ACMeter_info &m) { m.meterStatus = s.status; });
            screen.refresh();
            // The cast prints a number; a uint8_t would be streamed as a character.
            EXPECT_EQ(labels.status->text(), s.text) << screen.name << " status " << int(s.status);
            EXPECT_EQ(labels.status->styleSheet(), s.style) << screen.name << " status " << int(s.status);
        }
    }
}

TEST_F(MeterReadings, DataScreenTimerRunsFromItsOpenerToItsCloseLabel)
{
    host = uitest::makeHost();
    auto *form = new ACEleMeterDataForm(host.get());
    EXPECT_FALSE(form->refreshTimer()->isActive()) << "created, not started";
    openMeterData(form);
    ASSERT_TRUE(form->refreshTimer()->isActive());
    EXPECT_EQ(form->refreshTimer()->interval(), 1000);

    // hidden with the in-charge screen, opened again while the timer runs
    form->hide();
    const int timerId = form->refreshTimer()->timerId();
    // Changed while the form is hidden, so 230.1 can appear only if opening it again refreshes the
    // labels.
    acMeterInfoUpdate([](_SYS_ACMeter_info &m) { m.voltage[0] = 2301; });
    openMeterData(form);
    EXPECT_EQ(form->readingLabels().voltage[0]->text(), QStringLiteral("230.1")) << "refreshed at once";
    // Starting a running QTimer again stops it and registers a new one, which a changed id would
    // reveal.
    EXPECT_EQ(form->refreshTimer()->timerId(), timerId) << "not restarted";

    // the timer's own tick
    acMeterInfoUpdate([](_SYS_ACMeter_info &m) { m.voltage[0] = 2302; });
    // Emits the signal by name, so the connected refresh runs now and the test need not wait out
    // the 1000 ms interval.
    QMetaObject::invokeMethod(form->refreshTimer(), "timeout");
    EXPECT_EQ(form->readingLabels().voltage[0]->text(), QStringLiteral("230.2"));

    QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
    EXPECT_FALSE(form->refreshTimer()->isActive());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->readingLabels().voltage[0]->text(), QStringLiteral("230.2")) << "the last readings stay";
}

} // namespace
