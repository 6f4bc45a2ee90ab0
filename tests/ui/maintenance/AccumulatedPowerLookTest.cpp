// The energy totals screen under the default theme, in both languages: the
// current month with the debug controls and a future month, complete,
// inside the panel, nothing cut, readable and touchable; then the
// screenshots.
#include "EnergyTotalsFixture.h"

namespace {

std::unique_ptr<QWidget> energyScreen(bool debug, const char *month)
{
    auto host = uitest::makeHost();
    auto *form = new AccumulatedPowerForm(host.get());
    form->setDebugEnable(debug);
    form->initUIText();
    if (month)
        form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthSelValue"), QLatin1String(month));
    form->show();
    return host;
}

} // namespace

class AccumulatedPowerLook : public EnergyTotalsTest {
protected:
    void SetUp() override
    {
        EnergyTotalsTest::SetUp();
        // A busy month: a few thousand kWh a day, one large day, a dropped register.
        uint32_t wh = 1234567890u;
        addReading(at(2024, 2, 29), wh);
        for (int d = 1; d <= 15; ++d) {
            wh += d == 9 ? 1999999 : (d == 12 ? -5000 : 812345 + 1000 * d);
            addReading(at(2024, 3, d), wh);
        }
        baseOf(1) = 4294967295u;
    }
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("current_month_debug"), [] { return energyScreen(true, nullptr); }},
            {QStringLiteral("future_month"), [] { return energyScreen(false, "4"); }},
        };
    }
};

TEST_F(AccumulatedPowerLook, CompleteInsideUncutReadableAndTouchable)
{
    uitest::expectScreensClean(QStringLiteral("AccumulatedPowerForm"), states());
    uitest::expectReadableAndTouchable(QStringLiteral("AccumulatedPowerForm"), states());
}

TEST_F(AccumulatedPowerLook, Screenshots)
{
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("AccumulatedPowerForm"), states()).size(),
              2 * uitest::languageCount());
}
