// The bill: which stored charge it shows, how it prints energies, fees, ids,
// start types and end reasons, and how it closes.
#include "BillFixture.h"

#include "BillText.h"
#include "ChargeOrderForm.h"
#include "gun/ChargeCodes.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// The tests store charges through storeCharge, open the bill and read its labels by object name.
// The bill looks up its charge in initUIText, so a charge must be stored before that call, and
// calling it again on an open form picks up a newer one. Language and fee switch are globals that
// have to be set before openBill.
class BillScreen : public BillFixture {
protected:
    // The bill of a gun as the in-charge screen opens it.
    std::unique_ptr<ChargeOrderForm> openBill(int gun)
    {
        // Built without a parent, so the unique_ptr is the only owner.
        auto bill = std::make_unique<ChargeOrderForm>(gun, nullptr);
        bill->setGun(gun);
        bill->initUIText();
        return bill;
    }
    static std::function<void(Gun_Data_record &)> user(const char *id, uint8_t startup = 1)
    {
        // The lambda copies the pointer, not the characters, so id has to stay valid until
        // storeCharge has called it. String literals do.
        return [=](Gun_Data_record &r) {
            copyText(r.USER_ID, id);
            r.Startup = startup;
        };
    }
};

} // namespace

// Four charges compete for gun 1's bill. Only "gun1-old" is finished, on gun 1 and on pile 0,
// although the other three were stored after it.
TEST_F(BillScreen, ShowsTheNewestFinishedChargeOfItsOwnGun)
{
    storeCharge(1, user("gun1-old"));
    storeCharge(2, user("gun2-newer"));
    storeCharge(1, user("gun1-running"), false);
    // The last argument is the pile: the same gun number on pile 1, stored last of all, must not
    // win.
    storeCharge(1, user("other-pile"), true, 1);

    // Card ids show their last four characters.
    auto bill = openBill(1);
    EXPECT_EQ(text(bill.get(), "vlabUserIdValue"), "****-old");
    // Guns are shown as letters: 1 is A, 2 is B.
    EXPECT_EQ(text(bill.get(), "vlabGunNoValue"), "A");
    auto second = openBill(2);
    EXPECT_EQ(text(second.get(), "vlabUserIdValue"), "****ewer");
    EXPECT_EQ(text(second.get(), "vlabGunNoValue"), "B");

    // The next showing after another charge on the gun shows that charge.
    storeCharge(1, user("gun1-new"));
    bill->initUIText();
    EXPECT_EQ(text(bill.get(), "vlabUserIdValue"), "****-new");
}

// Covers a new form, whose labels stay empty, and a form that already shows a bill, whose texts
// stay as they are.
TEST_F(BillScreen, WithoutAFinishedChargeTheLabelsKeepTheirText)
{
    storeCharge(2, user("running"), false);
    auto bill = openBill(2);
    EXPECT_EQ(text(bill.get(), "vlabUserIdValue"), "");
    EXPECT_EQ(text(bill.get(), "vlabChargePowerValue"), "");

    storeCharge(1, user("card-7"));
    auto shown = openBill(1);
    ASSERT_EQ(text(shown.get(), "vlabUserIdValue"), "****rd-7");
    // Gun 2 has only its running charge, so nothing is refilled. The gun letter stays A as well
    // and still fits the card id next to it.
    shown->setGun(2);
    shown->initUIText();
    EXPECT_EQ(text(shown.get(), "vlabUserIdValue"), "****rd-7");
    EXPECT_EQ(text(shown.get(), "vlabGunNoValue"), "A");
}

// Energies are integers in thousandths of a kWh and fees in ten thousandths of a Yuan, rounded to
// two decimals: 18250 - 12500 = 5750 prints as 5.750 kWh, and 98765 prints as 9.88.
TEST_F(BillScreen, PrintsEnergiesAndFeesFromTheStoredIntegers)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    // The fees also cover the rounding edge, 5 giving 0.00 and 50 giving 0.01, and the largest
    // 32-bit value. In the last case an unsigned 12500 - 18250 would wrap to 4294961546, so the
    // difference has to be taken signed.
    const struct {
        uint32_t start, end, fee;
        const char *startText, *endText, *charged, *feeText;
    } cases[] = {
        // three decimals for every energy and meter reading, the cost with its currency
        {12500, 18250, 98765, "12.500 kWh", "18.250 kWh", "5.750 kWh", "9.88 Yuan"},
        // 20000 kWh registers: single precision would give 0.052
        {20000001, 20000051, 5, "20000.001 kWh", "20000.051 kWh", "0.050 kWh", "0.00 Yuan"},
        {1000000000, 1000000000, 50, "1000000.000 kWh", "1000000.000 kWh", "0.000 kWh", "0.01 Yuan"},
        {123456789, 123456789, 4294967295u, "123456.789 kWh", "123456.789 kWh", "0.000 kWh", "429496.73 Yuan"},
        // a meter that went back
        {18250, 12500, 0, "18.250 kWh", "12.500 kWh", "-5.750 kWh", "0.00 Yuan"},
    };
    // Every pass stores one more finished charge on gun 1, and the bill shows the newest, so the
    // earlier cases do not interfere.
    for (const auto &c : cases) {
        storeCharge(1, [&](Gun_Data_record &r) {
            r.start_Energe = c.start;
            r.Energe_NOW = c.end;
            r.Charging_fee = c.fee;
            r.Start_Soc = 20;
            r.SOC = 100;
            // Stored with a T between date and time; the bill prints a space there.
            copyText(r.start_time, "2024-05-01T10:00:05");
            copyText(r.End_Time, "2024-05-01T11:30:00");
        });
        auto bill = openBill(1);
        const QString at = QString::number(c.start) + QLatin1Char('/') + QString::number(c.end);
        EXPECT_EQ(text(bill.get(), "vlabStartPowerValue"), c.startText) << qPrintable(at);
        EXPECT_EQ(text(bill.get(), "vlabEndPowerValue"), c.endText) << qPrintable(at);
        EXPECT_EQ(text(bill.get(), "vlabChargePowerValue"), c.charged) << qPrintable(at);
        EXPECT_EQ(text(bill.get(), "vlabTotalCostValue"), c.feeText) << c.fee;
        EXPECT_EQ(text(bill.get(), "vlabStartTimeValue"), "2024-05-01 10:00:05");
        EXPECT_EQ(text(bill.get(), "vlabEndTimeValue"), "2024-05-01 11:30:00");
        EXPECT_EQ(text(bill.get(), "vlabStartSOCValue"), "20 %");
        EXPECT_EQ(text(bill.get(), "vlabEndSOCValue"), "100 %");
        // Visible because billFEEShow was set to 1 before the form was built.
        EXPECT_TRUE(bill->findChild<QLabel *>("vlabTotalCostValue")->isVisibleTo(bill.get()));
        // one alignment down the value column
        for (QLabel *value : bill->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^vlab.*Value$"))))
            EXPECT_EQ(value->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << qPrintable(value->objectName());
    }
}

// A charge that ended while the module could not be reached bills the last
// known register and says after when the energy is unknown; any other charge
// has no such row.
TEST_F(BillScreen, AChargeWithoutItsLastEnergySaysAfterWhenItIsUnknown)
{
    // Computed from local time, because a fixed number of seconds would read as a different clock
    // time in another time zone.
    const uint32_t lost = uint32_t(QDateTime(QDate(2024, 5, 1), QTime(10, 42, 13)).toSecsSinceEpoch());
    const struct {
        uint32_t unknownAfter;
        int language;
        const char *caption;
        const char *value; // null: no row
    } cases[] = {
        {lost, 0, "Energy unknown", "after 2024-05-01 10:42:13"},
        {lost, 1, "电量未知", "2024-05-01 10:42:13之后"},
        {0, 0, "Energy unknown", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        SYSTEM_UI_LANGUAGE = c.language;
        storeCharge(1, [&](Gun_Data_record &r) {
            r.start_Energe = 300000;
            r.Energe_NOW = 300100;
            r.Stop_Code = chargecodes::STOP_LINK_LOST;
            // 0 marks a charge whose energy is fully known. The stop code is the same in all
            // cases, so this field alone decides about the row.
            r.EnergyUnknownAfter = c.unknownAfter;
        });
        auto bill = openBill(1);
        // The last known register is billed in every case: 300100 - 300000 = 100, or 0.100 kWh.
        EXPECT_EQ(text(bill.get(), "vlabChargePowerValue"), QStringLiteral("0.100 kWh"));
        for (const char *name : {"vlabEnergyUnknown", "vlabEnergyUnknownValue"}) {
            auto *label = bill->findChild<QLabel *>(QLatin1String(name));
            ASSERT_NE(label, nullptr) << name;
            // Both labels exist on every bill and only their visibility changes. That is why the
            // caption can be compared below even in the case without a row.
            EXPECT_EQ(label->isVisibleTo(bill.get()), c.value != nullptr) << name;
        }
        EXPECT_EQ(text(bill.get(), "vlabEnergyUnknown"), QString::fromUtf8(c.caption));
        if (c.value) {
            EXPECT_EQ(text(bill.get(), "vlabEnergyUnknownValue"), QString::fromUtf8(c.value));
        }
    }
    SYSTEM_UI_LANGUAGE = 0;
}

TEST_F(BillScreen, CostRowFollowsTheFeeSwitchOfTheFormsConstruction)
{
    storeCharge(1, [](Gun_Data_record &r) { r.Charging_fee = 98765; });
    // Has to be off before openBill, since the form reads the switch when it is built.
    g_SYS_pileparam[0].billFEEShow = 0;
    auto bill = openBill(1);
    for (const char *name : {"vlabTotalCost", "vlabTotalCostValue"})
        EXPECT_FALSE(bill->findChild<QLabel *>(name)->isVisibleTo(bill.get())) << name;
    // The value is left empty too, not just hidden.
    EXPECT_EQ(text(bill.get(), "vlabTotalCostValue"), "");
    // A later change of the switch reaches forms built afterwards only.
    g_SYS_pileparam[0].billFEEShow = 1;
    // Refills the texts but does not read the fee switch again, so the row stays hidden.
    bill->initUIText();
    EXPECT_FALSE(bill->findChild<QLabel *>("vlabTotalCostValue")->isVisibleTo(bill.get()));
    auto later = openBill(1);
    EXPECT_TRUE(later->findChild<QLabel *>("vlabTotalCostValue")->isVisibleTo(later.get()));
    EXPECT_EQ(text(later.get(), "vlabTotalCostValue"), "9.88 Yuan");
}

TEST_F(BillScreen, APasswordShowsNoneOfItsCharactersACardItsLastFour)
{
    // The start type decides the masking. A password (4) gives four stars whether it has 8, 4 or 1
    // characters, so not even its length shows. Other types get four stars and the last four
    // characters: "CARD1" becomes "****ARD1". An empty id stays empty, without stars.
    const struct {
        uint8_t startup;
        const char *id;
        const char *shown;
    } cases[] = {
        {4, "12345678", "****"},
        {4, "1234", "****"},
        {4, "7", "****"},
        {1, "CARD1", "****ARD1"},
        {1, "CARD00012345", "****2345"},
        {2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "****6789"},
        {3, "", ""},
    };
    for (const auto &c : cases) {
        storeCharge(1, user(c.id, c.startup));
        auto bill = openBill(1);
        EXPECT_EQ(text(bill.get(), "vlabUserIdValue"), c.shown) << c.id;
    }
}

// The driver reads why the charge ended in words, not codes.
TEST_F(BillScreen, StartTypeAndEndReasonTexts)
{
    // A stop code wins over a fail code: 25 with 21 gives the stop text, and 21 counts only when
    // the stop code is 0. With both 0 the reason is empty. Start types 0 and 6 have no text.
    const struct {
        uint8_t startup;
        uint16_t stopCode, failCode;
        const char *startText, *reason;
    } cases[] = {
        {1, 25, 21, "Card", "Stopped on the screen"},
        {4, 0, 21, "Password", "Authorisation rejected"},
        {5, 0, 0, "Manual charge", ""},
        {2, 34, 0, "Remote", "Stopped by card"},
        {0, 0, 0, "", ""},
        {6, 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        storeCharge(1, [&](Gun_Data_record &r) {
            r.Startup = c.startup;
            r.Stop_Code = c.stopCode;
            r.Fail_Code = c.failCode;
        });
        auto bill = openBill(1);
        EXPECT_EQ(text(bill.get(), "vlabStartModeValue"), c.startText) << int(c.startup);
        EXPECT_EQ(text(bill.get(), "vlabEndReasonValue"), c.reason) << c.stopCode << "/" << c.failCode;
    }
}

TEST_F(BillScreen, StartTypeListShorterThanTheTypesGivesEmptyTexts)
{
    // The start type is the position in this comma-separated list, one list for each language. The
    // leading comma leaves position 0 empty, so Card is 1, Remote is 2, and 3 and 5 lie past the
    // end. The fixture clears the map afterwards.
    m_LanguageMap[QStringLiteral("ChargeRecordForm.vlabMidText16Value")] = {QStringLiteral(",Card,Remote"),
                                                                            QStringLiteral(",Card,Remote")};
    EXPECT_EQ(ChargeOrderForm::GetStartup(2), "Remote");
    EXPECT_EQ(ChargeOrderForm::GetStartup(3), "");
    EXPECT_EQ(ChargeOrderForm::GetStartup(5), "");
}

TEST_F(BillScreen, CloseLabelClearsTheOverlayBeforeReturnCloseOnce)
{
    storeCharge(1, user("card-1"));
    auto host = uitest::makeHost();
    // Owned by the host, so the form must not be deleted here.
    auto *bill = new ChargeOrderForm(1, host.get());
    host->show();
    bill->show();
    iswichSetCVDEnable = OVERLAY_SCREEN;
    // Neither the state set above nor the expected 0 comes from this -1, so it shows up if the
    // signal never arrives.
    int overlayAtSignal = -1;
    // The lambda runs during the emit and so records the state at that very moment, which a look
    // after the click could not prove.
    QObject::connect(bill, &ChargeOrderForm::returnClose, [&] { overlayAtSignal = iswichSetCVDEnable; });
    QSignalSpy closed(bill, &ChargeOrderForm::returnClose);
    auto *cancel = bill->findChild<TouchLabel *>("cancelLabel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(overlayAtSignal, 0);
    EXPECT_FALSE(bill->isVisible());
    EXPECT_EQ(host->findChild<ChargeOrderForm *>(), bill) << "closing hides, the form stays";
}

// A vehicle unplugged mid-charge ends it with the module's code 35: the
// central system is told EVDisconnected, and the bill says the same in both
// languages.
TEST_F(BillScreen, AnUnpluggedVehicleIsBilledAsTheCentralSystemIsTold)
{
    // The stop code checked here is the one stored below, which ties the reported reason and the
    // bill's wording to the same cause.
    EXPECT_EQ(Charge_RunStopThread::ocpp201StopReasonOf(WORK_FINISHED, 0, chargecodes::STOP_EV_SIDE, 0),
              chargecodes::TX_REASON_EV_DISCONNECTED);
    // Indexed by SYSTEM_UI_LANGUAGE: 0 is English, 1 is Chinese.
    const char *const words[] = {"Vehicle unplugged", "车辆已拔枪"};
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        storeCharge(1, [](Gun_Data_record &r) {
            r.Startup = 2;
            r.Stop_Code = chargecodes::STOP_EV_SIDE;
        });
        auto bill = openBill(1);
        EXPECT_EQ(text(bill.get(), "vlabEndReasonValue"), QString::fromUtf8(words[lang])) << lang;
    }
    SYSTEM_UI_LANGUAGE = 0;
}
