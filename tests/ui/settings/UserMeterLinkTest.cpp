// A meter write confirmed on the per-gun settings reaches the charger module:
// with the module reader and writer running against the module peer on
// 127.0.0.1, the next parameter frame carries the gun's meter flag, maker
// and six address bytes, and the gun's mark is cleared once it was answered.
#include "../../charging/CcmLinkFixture.h"

#include "UserSettingsFixture.h"

class UserMeterLink : public ccmtest::CcmLinkTest {
protected:
    void SetUp() override
    {
        usertest::resetUiGlobals();
        ccmtest::CcmLinkTest::SetUp();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        usertest::loadGunRecords(2);
    }
    void TearDown() override
    {
        form.reset();
        ccmtest::CcmLinkTest::TearDown();
        usertest::resetUiGlobals();
    }

    std::unique_ptr<UserParameterForm> form;
};

TEST_F(UserMeterLink, NextParameterFrameCarriesTheConfirmedMeterOfTheGun)
{
    tree.writeFile("../setting/sys_standard.ini", "[EMeterFactory]\ngun_cn1=0\ngun_cn2=0\n");
    peer.setAutoAnswer(0x03, false); // keep the read-back from rewriting the meter keys
    startLink();
    ASSERT_TRUE(peer.waitForCommand(0x01, 5000));
    ASSERT_TRUE(testsupport::eventually([&] { return reader->paramAckFlag.load() == 1; }));
    const int framesBefore = peer.countCommands(0x01);

    iPrilevel = 2;
    form = std::make_unique<UserParameterForm>(nullptr);
    form->initUIText();
    form->show();
    AppUserFrame *gun2 = form->frame(2);
    ASSERT_TRUE(gun2);
    ASSERT_TRUE(uitest::tap(gun2->findChild<TouchLabel *>(QStringLiteral("vlabEleAddressValue"))));
    uitest::typeAndOk(gun2->fullKeyboard(), QStringLiteral("12ab"));
    gun2->findChild<QComboBox *>(QStringLiteral("vComEleManufacturer"))->setCurrentIndex(2);
    QTest::mouseClick(gun2->findChild<TouchButton *>(QStringLiteral("vlabEleDataWrite")), Qt::LeftButton);
    ASSERT_TRUE(gun2->confirmDialog());
    ASSERT_TRUE(uitest::tap(gun2->confirmDialog()->confirmButton()));

    testsupport::CcmModulePeer::Command frame;
    ASSERT_TRUE(peer.waitForCommand(0x01, 10000, &frame, framesBefore + 1));
    const QByteArray &p = frame.payload;
    ASSERT_GE(p.size(), 75);
    EXPECT_EQ(uint8_t(p.at(39)), 0) << "gun 1 unchanged";
    EXPECT_EQ(uint8_t(p.at(40)), 1);
    EXPECT_EQ(uint8_t(p.at(52)), 2);
    EXPECT_EQ(p.mid(69, 6), QByteArray::fromHex("AB1200000000"));
    EXPECT_TRUE(testsupport::eventually([] { return g_SYS_pileparam[0].EMeterFactoryChanged[2] == 0; }));
}
