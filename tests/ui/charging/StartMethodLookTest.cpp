// The start page, its password prompt and its strategy dialog under the
// default theme, in both languages: every key is in the theme, everything
// lies inside the 1280 x 800 panel and no text is cut; then the screenshots.
#include "ChargingFixture.h"

#include "AccountForm.h"
#include "QRcodeOrSwipeCard.h"
#include "StrategicModeSelForm.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TouchButton.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstring>

// Keeps one list of named page states and feeds it to both the layout check and the screenshots,
// so the two look at the same screens. SetUp leaves gun 1 free and gun 2 reserved, and the gun
// number given to page() thereby picks the plain or the reserved look. A state sets the global
// entry switches first, opens the page in a new host window, and where a prompt or dialog is
// wanted clicks its way there. What it returns is the host, which keeps the page inside it alive.
class StartMethodLook : public ChargingScreenTest {
protected:
    void SetUp() override
    {
        ChargingScreenTest::SetUp();
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=0\n");
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), "[SYS]\none_click_passWord=\n");
        makeGunRows();
        gun(1)->setQrCode("https://pay.example/start?pile=PILE-7-01");
        gun(2)->setQrCode("https://pay.example/start?pile=PILE-7-02");
        gun(2)->updateGunData([](Gun_Data_struct &d) {
            d.Work_Status = WORK_RESERVED;
            // Copying one byte less than the field holds leaves its last byte as it was, so the
            // token stays terminated as long as that byte is zero.
            std::strncpy(d.Reserve.idTag, "04A2B3C4D5E6F7", sizeof d.Reserve.idTag - 1);
            d.Reserve.expiryDate = 1767250800u;
        });
    }

    // These switches are globals and outlive a page. Without a call in each state,
    // free_card_and_qr would show the entries that the state before it turned on.
    static void allEntries(bool on)
    {
        iPassEnable = iVINEnable = on ? 1 : 0;
        iAuxPowerEnable = on ? 1 : 0;
        g_SYS_pileparam[0].strategy_Con_Enable = on ? 1 : 0;
    }
    // The host window with the page opened for the gun, as the main window does.
    static std::unique_ptr<QWidget> page(int g, QRcodeOrSwipeCard **made = nullptr)
    {
        auto host = uitest::makeHost();
        auto *p = new QRcodeOrSwipeCard(g, host.get());
        p->setGunNo(g);
        p->initUIText();
        // Form status 1 goes with a reserved gun and 0 with the rest, so page(2) gives 1 and
        // page(1) gives 0.
        p->setFormStatus(gun(g)->gunDataCopy().Work_Status == WORK_RESERVED ? 1 : 0);
        p->countdownLabel()->resetLimit(30, QString());
        p->show();
        if (made)
            *made = p;
        return host;
    }
    // Building the list opens nothing: a page comes into being when a state's function is run,
    // which makes states().size() cheap to ask for.
    static QList<uitest::ScreenState> states()
    {
        QList<uitest::ScreenState> list = {
            {QStringLiteral("free_all_entries"),
             [] {
                 allEntries(true);
                 return page(1);
             }},
            {QStringLiteral("free_card_and_qr"),
             [] {
                 allEntries(false);
                 return page(1);
             }},
            {QStringLiteral("reserved"),
             [] {
                 allEntries(true);
                 return page(2);
             }},
            {QStringLiteral("password_prompt"),
             [] {
                 allEntries(true);
                 QRcodeOrSwipeCard *p = nullptr;
                 auto host = page(1, &p);
                 // The click has to come before accountForm() is used, because the form may not
                 // exist until the prompt has been opened.
                 QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("vLabPassStart")), Qt::LeftButton);
                 p->accountForm()->passwordField()->setText(QStringLiteral("1234"));
                 QTest::mouseClick(p->accountForm()->passwordField(), Qt::LeftButton);
                 return host;
             }},
        };
        for (int mode = 0; mode <= 3; ++mode) {
            // mode is captured by value, since the function runs after the loop has ended.
            list.append({QStringLiteral("strategy_mode%1").arg(mode), [mode] {
                             allEntries(true);
                             QRcodeOrSwipeCard *p = nullptr;
                             auto host = page(1, &p);
                             QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("vLabStrategicMode")),
                                               Qt::LeftButton);
                             QTest::mouseClick(p->strategyForm()->modeButton(mode), Qt::LeftButton);
                             return host;
                         }});
        }
        list.append({QStringLiteral("strategy_keypad"), [] {
                         allEntries(true);
                         QRcodeOrSwipeCard *p = nullptr;
                         auto host = page(1, &p);
                         QTest::mouseClick(p->findChild<QPushButton *>(QStringLiteral("vLabStrategicMode")),
                                           Qt::LeftButton);
                         // Mode 3 is chosen before its value label is clicked, so the keypad state
                         // builds on the strategy_mode3 look.
                         QTest::mouseClick(p->strategyForm()->modeButton(3), Qt::LeftButton);
                         QTest::mouseClick(p->strategyForm()->valueLabel(3), Qt::LeftButton);
                         return host;
                     }});
        return list;
    }
};

TEST_F(StartMethodLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("QRcodeOrSwipeCard"), states());
}

TEST_F(StartMethodLook, TouchTargetsAndShownToken)
{
    allEntries(true);
    QRcodeOrSwipeCard *p = nullptr;
    auto host = page(2, &p);
    for (const char *name :
         {"vLabPassStart", "vLabVINStart", "vLabStrategicMode", "vlabboostVol12", "vlabboostVol24", "pTimerBtn"}) {
        auto *w = p->findChild<QWidget *>(QLatin1String(name));
        // Stops at a missing control, before the size checks use the pointer.
        ASSERT_TRUE(w) << name;
        EXPECT_GE(w->width(), 48) << name;
        EXPECT_GE(w->height(), 48) << name;
    }
    const QString shown = p->findChild<QLabel *>(QStringLiteral("vLabelOrderIdShow"))->text();
    // The token set up for gun 2 has 14 characters: the first ten must not appear in the label,
    // the last four, E6F7, must end it.
    EXPECT_FALSE(shown.contains(QStringLiteral("04A2B3C4D5"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("E6F7"))) << qPrintable(shown);
}

TEST_F(StartMethodLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("QRcodeOrSwipeCard"), states());
    // Expects one file per state and language: the nine states in two languages would make 18.
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
