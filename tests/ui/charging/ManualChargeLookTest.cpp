// The manual charging screen under the default theme, in both languages:
// complete, inside the panel, nothing cut; then the screenshots.
#include "ChargingFixture.h"

#include "BlindChargeSetForm.h"
#include "widgets/TouchLabel.h"

#include <QTest>

// Gun 1 has stored segments and no request set here, while gun 2 is charging with its request set,
// so the two pages look different. states() builds each picture anew through screen(), for the
// check and the screenshots alike.
class ManualChargeLook : public ChargingScreenTest {
protected:
    void SetUp() override
    {
        ChargingScreenTest::SetUp();
        makeGunRows();
        g_SYS_pileparam[0].voltage_lower_limit = 2000;
        g_SYS_pileparam[0].voltage_upper_limit = 10000;
        // The last two segments stay zero, and 65535 is the largest 16-bit duration, so its five
        // digits test the field's width. The tables have five entries, which kSegments must not
        // exceed.
        const uint16_t volts[] = {7500, 6000, 4500, 0, 0};
        const uint16_t amps[] = {1250, 800, 300, 0, 0};
        const uint16_t minutes[] = {30, 20, 65535, 0, 0};
        for (int g = 1; g <= 2; ++g) {
            for (int s = 0; s < BlindChargeSetForm::kSegments; ++s) {
                gun(g)->BlindVoltage[s].store(volts[s]);
                gun(g)->BlindCurrent[s].store(amps[s]);
                gun(g)->BlindTime[s].store(minutes[s]);
            }
        }
        gun(2)->updateGunData([](Gun_Data_struct &d) {
            d.R_Voltage = 7498;
            d.R_Current = -1249;
            d.R_GunLink = 1;
            d.Work_Status = WORK_CHARGING;
            d.R_SOC = 57;
            d.BlindCharge_Start = 1;
        });
    }
    // iGunNo is set before initUIText(), which fills the screen for that gun; paging then goes
    // through the real arrow. The caller owns the returned host, and the form is created in it, so
    // the host must be kept while the form is in use.
    static std::unique_ptr<QWidget> screen(bool paged)
    {
        auto host = uitest::makeHost();
        BlindChargeSetForm *form = BlindChargeSetForm::Instance(host.get());
        form->iGunNo = 1;
        form->initUIText();
        if (paged)
            QTest::mouseClick(form->nextGunButton(), Qt::LeftButton);
        form->UpdateStructData();
        form->show();
        return host;
    }
    // Each builder sets kyb_customized itself, so a state does not depend on which one ran before
    // it.
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("gun1"),
             [] {
                 g_SYS_pileparam[0].kyb_customized = 0;
                 return screen(false);
             }},
            {QStringLiteral("gun2_paged_requested"),
             [] {
                 g_SYS_pileparam[0].kyb_customized = 0;
                 return screen(true);
             }},
            {QStringLiteral("customized"),
             [] {
                 g_SYS_pileparam[0].kyb_customized = 1;
                 return screen(false);
             }},
            {QStringLiteral("keypad"),
             [] {
                 g_SYS_pileparam[0].kyb_customized = 0;
                 auto host = screen(false);
                 // Kind 1 and segment 2 name the third current field; the tap brings up the keypad
                 // to be judged with the screen.
                 QTest::mouseClick(BlindChargeSetForm::self->segmentField(1, 2), Qt::LeftButton);
                 return host;
             }},
        };
    }
};

TEST_F(ManualChargeLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("BlindChargeSetForm"), states());
}

TEST_F(ManualChargeLook, TouchTargets)
{
    auto host = screen(true);
    BlindChargeSetForm *form = BlindChargeSetForm::self;
    QList<QWidget *> targets = {form->startButton(), form->cancelButton(), form->prevGunButton(),
                                form->nextGunButton()};
    for (int k = 0; k < 3; ++k) {
        for (int s = 0; s < BlindChargeSetForm::kSegments; ++s)
            targets.append(form->segmentField(k, s));
    }
    for (QWidget *w : targets) {
        EXPECT_GE(w->width(), 48) << qPrintable(w->objectName());
        EXPECT_GE(w->height(), 48) << qPrintable(w->objectName());
    }
}

TEST_F(ManualChargeLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("BlindChargeSetForm"), states());
    // One picture is due for each state in each language, so a missing one shows in the count.
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
