// The start page as the running station reaches it: the main window, the
// registered start page and password prompt, the gun's thread object and the
// module link against the module peer on 127.0.0.1. The test plays the gun
// thread by running its passes.
#include "HomeFixture.h"

#include "CcmModulePeer.h"
#include "Eventually.h"
#include "ModuleLinkUp.h"

#include "AccountForm.h"
#include "AppRes.h"
#include "CDb.h"
#include "QRcodeOrSwipeCard.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QPushButton>
#include <QTest>

class StartPageCharge : public HomeTest {};

TEST_F(StartPageCharge, TileTapAndConfirmedPasswordStartTheGunByPassword)
{
    testsupport::CcmModulePeer peer;
    testsupport::ModuleLinkUp link;
    link.onStop([&] { peer.close(); });
    struct CleanUp {
        ~CleanUp() { CUtil::SetPSWStartFlag(1, false, QString()); }
    } cleanUp;
    CDb::initAllDb();
    for (int g = 1; g <= 2; ++g)
        CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=0\n");

    // The module link up, gun 1 plugged in and free.
    ASSERT_TRUE(link.start([&](quint16 port) { return peer.connectTo(port, 5000); }));
    testsupport::CcmModulePeer::RealData plugged;
    plugged.gun = 1;
    plugged.plugged = true;
    ASSERT_TRUE(peer.sendReport(0x12, testsupport::CcmModulePeer::realDataPayload(plugged)));
    ASSERT_TRUE(testsupport::eventually([] { return gun(1)->gunDataCopy().R_GunLink == 1; }));

    auto w = build(QStringLiteral("[SYS]\npassword_start_en=1\n"));
    w->show();
    AppRes touched;
    touched.gunIndex = 1;
    w->onAppClicked(&touched);
    auto *start = dynamic_cast<QRcodeOrSwipeCard *>(w->m_startPage);
    ASSERT_NE(start, nullptr) << "the registered start page";
    ASSERT_TRUE(start->isVisible());
    EXPECT_EQ(start->gunNo(), 1);
    EXPECT_EQ(card->GetCardGun(), 1);

    auto *passButton = start->findChild<QPushButton *>(QStringLiteral("vLabPassStart"));
    ASSERT_TRUE(passButton && passButton->isVisible());
    QTest::mouseClick(passButton, Qt::LeftButton);
    ASSERT_TRUE(start->accountForm() && start->accountForm()->isVisible());
    QTest::mouseClick(start->accountForm()->passwordField(), Qt::LeftButton);
    for (const char *key : {"pChar_num", "pBtnW", "pBtnE", "pBtnR", "pBtnT", "pOk"}) {
        auto *k = start->accountForm()->keyboard()->findChild<TouchLabel *>(QLatin1String(key));
        ASSERT_TRUE(k) << key;
        QTest::mouseClick(k, Qt::LeftButton);
    }
    const QString typed = start->accountForm()->passwordField()->text();
    ASSERT_EQ(typed.size(), 4);
    QTest::mouseClick(start->accountForm()->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(start->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, 0);

    // The gun's passes until it starts: what it waits on (the module's
    // reports) comes in real time, so the wait is a time, not a count.
    const bool starting = testsupport::eventually(
        [] {
            gun(1)->Kestro_charger_LC();
            return gun(1)->gunDataCopy().Work_Status == WORK_STARTING;
        },
        20000);
    ASSERT_TRUE(starting);
    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.R_Startup, 4) << "start by password";
    EXPECT_EQ(QString::fromUtf8(d.USER_ID), typed);
    EXPECT_EQ(gun(2)->gunDataCopy().Work_Status, 0);
}
