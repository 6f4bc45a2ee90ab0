// The interface page of the network settings form: the address check, the
// enable rules of the uplink and DHCP switches, the addresses in use, the
// Wi-Fi pass phrase, the test ports and the link priorities.
#include "NetworkFormFixture.h"

#include "CaptureOutput.h"
#include "widgets/SwitchButton.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using Interface = NetworkFormTest;

TEST_F(Interface, AddressCheck)
{
    build();
    QSignalSpy messages(form.get(), &NetworkParameterForm::returnMessage);
    struct Case {
        QString value;
        bool accepted;
    };
    // A part may have up to three digits, leading zeros included: 001 passes and is stored as
    // typed, while 0004 fails for its fourth digit. Spaces at either end are refused, not trimmed.
    const Case cases[] = {
        {"192.168.001.10", true}, {"0.0.0.0", true},     {"255.255.255.255", true}, {"256.1.1.1", false},
        {"1.2.3", false},         {" 1.2.3.4", false},   {"1.2.3.4 ", false},       {"a.b.c.d", false},
        {"1.2.3.4.5", false},     {"1.2.3.0004", false},
    };
    // The address the default parameters hold, valid until the first accepted case replaces it.
    QString expected = QStringLiteral("192.168.1.20");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        messages.clear();
        // The field shows the new value before the entry is made, so a refusal has to restore the
        // stored text actively; leaving the field alone would fail the check.
        field("vlabLoIP0Value")->setText(c.value);
        enter("vlabLoIP0Value", c.value);
        if (c.accepted)
            expected = c.value;
        EXPECT_EQ(stored("SYS", "localIP"), expected);
        EXPECT_EQ(field("vlabLoIP0Value")->text(), expected);
        ASSERT_EQ(messages.count(), c.accepted ? 0 : 1);
        if (!c.accepted) {
            EXPECT_EQ(messages.at(0).at(0).toString(),
                      SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessageIp")));
        }
    }
    // Every address field takes the same check.
    for (const char *name : {"vlabLoMask0Value", "vlabLoGateWay0Value", "vlabLoIP1Value", "vlabLoMask1Value",
                             "vlabLoGateWay1Value", "vlabDNSValue"}) {
        messages.clear();
        // Only the last part is out of range, so a field that skipped the range check would accept
        // it.
        enter(name, QStringLiteral("10.0.0.300"));
        EXPECT_EQ(messages.count(), 1) << name;
    }
}

TEST_F(Interface, EnableMatrixOfTheUplinkAndDhcpSwitches)
{
    struct Case {
        bool eth0, wifi, dhcp;
    };
    const char *ethFields[] = {"vlabLoIP0Value", "vlabLoMask0Value", "vlabLoGateWay0Value"};
    const char *wifiFields[] = {"vlabLoIP1Value", "vlabLoMask1Value", "vlabLoGateWay1Value"};
    build();
    for (int bits = 0; bits < 8; ++bits) {
        // Bit 0 is Ethernet, bit 1 Wi-Fi and bit 2 DHCP. For example 3 means both uplinks with
        // fixed addresses, and 5 means Ethernet with DHCP.
        const Case c{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        SCOPED_TRACE(QStringLiteral("eth0 %1 wifi %2 dhcp %3").arg(c.eth0).arg(c.wifi).arg(c.dhcp).toStdString());
        // Through the switches themselves, in an order that passes each state.
        form->switchButton(QStringLiteral("pSwitchAutoAssign0"))->setChecked(c.dhcp);
        form->switchButton(QStringLiteral("pSwitchEth0Enable"))->setChecked(c.eth0);
        form->switchButton(QStringLiteral("pSwitchwifiEnable"))->setChecked(c.wifi);
        // An address field is enabled only when its own uplink is on and DHCP is off. With bits 3
        // all six fields are open, with bits 1 just the Ethernet ones, and from bits 4 upwards
        // none.
        for (const char *name : ethFields)
            EXPECT_EQ(field(name)->isEnabled(), c.eth0 && !c.dhcp) << name;
        for (const char *name : wifiFields)
            EXPECT_EQ(field(name)->isEnabled(), c.wifi && !c.dhcp) << name;
        EXPECT_EQ(stored("SYS", "use_eth0"), c.eth0 ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(stored("SYS", "use_wifi"), c.wifi ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(stored("SYS", "use_dhcp"), c.dhcp ? QStringLiteral("1") : QStringLiteral("0"));
        // The DNS field follows none of the three switches.
        EXPECT_TRUE(field("vlabDNSValue")->isEnabled());
    }
    // A tap on the 4G switch writes its key too.
    QTest::mouseClick(form->switchButton(QStringLiteral("pSwitch4GEnable")), Qt::LeftButton);
    // The default file has use_4g=0, so a single tap must leave 1.
    EXPECT_EQ(stored("SYS", "use_4g"), QStringLiteral("1"));
}

TEST_F(Interface, DhcpAtConstructionShowsTheAddressesInUse)
{
    // DHCP has to be in the file before build(), because this test is about what the constructor
    // shows and not about a later switch.
    writeParams(defaultParams().replace("use_dhcp=0", "use_dhcp=1"));
    CUtil::SaveEth0NetMessage(QStringLiteral("10.1.2.3"), 0);
    CUtil::SaveEth0NetMessage(QStringLiteral("10.1.2.254"), 1);
    CUtil::SaveWiFiNetMessage(QStringLiteral("172.16.0.9"), 0);
    CUtil::SaveWiFiNetMessage(QStringLiteral("172.16.0.1"), 1);
    build();
    EXPECT_EQ(field("vlabLoIP0Value")->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(field("vlabLoGateWay0Value")->text(), QStringLiteral("10.1.2.254"));
    // The saved network messages carry no mask, so the expected mask is the one from the parameter
    // file.
    EXPECT_EQ(field("vlabLoMask0Value")->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(field("vlabLoIP1Value")->text(), QStringLiteral("172.16.0.9"));
    EXPECT_EQ(field("vlabLoGateWay1Value")->text(), QStringLiteral("172.16.0.1"));
    for (const char *name : {"vlabLoIP0Value", "vlabLoMask0Value", "vlabLoGateWay0Value", "vlabLoIP1Value",
                             "vlabLoMask1Value", "vlabLoGateWay1Value"})
        EXPECT_FALSE(field(name)->isEnabled()) << name;
    EXPECT_EQ(stored("SYS", "localIP"), QStringLiteral("192.168.1.20")) << "showing stores nothing";
}

TEST_F(Interface, TextEntriesAndTestPorts)
{
    build();
    QSignalSpy messages(form.get(), &NetworkParameterForm::returnMessage);
    struct Case {
        const char *field;
        QString value;
        const char *key;
        QString expected;
        bool refused;
    };
    // The rows run on one form and build on each other: the host name of 128 characters is refused
    // and must leave probe.example.net from the row before. The test ports 0 and 65536 lie just
    // outside the range and keep the default, and 25 digits are too many for the iccid field.
    const Case cases[] = {
        {"vlabPortTest1Value", "x", "CheckNetWorkOnlineAddr1Port", "53", true},
        {"vlabPortTest1Value", "502", "CheckNetWorkOnlineAddr1Port", "502", false},
        {"vlabPortTest2Value", "0", "CheckNetWorkOnlineAddr2Port", "53", true},
        {"vlabPortTest3Value", "65536", "CheckNetWorkOnlineAddr3Port", "443", true},
        {"vlabNetTest2Value", "probe.example.net", "CheckNetWorkOnlineAddr2", "probe.example.net", false},
        {"vlabNetTest2Value", QString(128, QLatin1Char('h')), "CheckNetWorkOnlineAddr2", "probe.example.net", true},
        {"vlabwifiUserValue", "Depot \"North\" 5G", "wifi_userName", "Depot \"North\" 5G", false},
        {"vlabiccidValue", QString(25, QLatin1Char('8')), "iccid", "89860012345678901234", true},
        {"vlabimsiValue", "460009876543210", "imsi", "460009876543210", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(QLatin1String(c.field), c.value).toStdString());
        messages.clear();
        // As in the address check, the new text is already on show, so a refusal has to bring the
        // stored one back.
        field(c.field)->setText(c.value);
        enter(c.field, c.value);
        EXPECT_EQ(stored("SYS", c.key), c.expected);
        EXPECT_EQ(field(c.field)->text(), c.expected);
        // A refused entry reports exactly one message and an accepted one none.
        EXPECT_EQ(messages.count(), c.refused ? 1 : 0);
    }
}

TEST_F(Interface, WifiPassPhraseNeverInClear)
{
    const QString outFile = tree.path(QStringLiteral("../log/console.txt"));
    {
        testsupport::CaptureOutput capture(outFile);
        build();
        typeSecret(form->wifiPassField(), QStringLiteral("Wq3-wifiSecret"));
        // The field masks each typed character after its short display.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return form->wifiPassField()->text() == QString(14, QLatin1Char('*')); }, 5000));
        // The shown texts include displayText() of the line edits, so a clear character run on
        // screen would be found as well.
        EXPECT_FALSE(shownTexts().join(QLatin1Char('|')).contains(QStringLiteral("Wq3-wifiSecret")));
        // The phrase Wq3-wifiSecret has 14 characters, hence 14 stars.
        EXPECT_EQ(form->wifiPassField()->text(), QString(14, QLatin1Char('*')));
        // Painting the form while the capture runs brings any console output of the drawing code
        // into the file searched below.
        const QImage shot = form->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // Leaving through the cancel button does not discard the phrase; the rebuilt form and the
        // store still have it.
        uitest::tap(form->cancelButton());
        build(); // the next start shows the stored length only
        EXPECT_EQ(form->wifiPassField()->text(), QString(14, QLatin1Char('*')));
    }
    // The store returns the phrase in clear, while the raw bytes of the file must not contain it.
    EXPECT_EQ(stored("SYS", "wifi_pass"), QStringLiteral("Wq3-wifiSecret"));
    EXPECT_FALSE(fileBytes().contains("Wq3-wifiSecret"));
    QFile out(outFile);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_FALSE(out.readAll().contains("Wq3-wifiSecret"));
}

TEST_F(Interface, UpdateCombosSwapsTheChosenLink)
{
    struct Case {
        int rank; // 1..3
        int link; // chosen link
        int shown[3]; // links of ranks 1..3 afterwards
    };
    // The links are numbered 0 for Ethernet, 1 for Wi-Fi and 2 for 4G, and the default order is 0,
    // 1, 2. Choosing 4G for rank 1 hands Ethernet to rank 3, where 4G was, which gives 2, 1, 0.
    // The link that held the rank always takes the old rank of the chosen one, so no link appears
    // twice.
    const Case cases[] = {
        {1, NetworkParameterForm::kLink4G, {2, 1, 0}},   {1, NetworkParameterForm::kLinkWifi, {1, 0, 2}},
        {2, NetworkParameterForm::kLinkEth0, {1, 0, 2}}, {3, NetworkParameterForm::kLinkEth0, {2, 1, 0}},
        {3, NetworkParameterForm::kLinkWifi, {0, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("rank %1 link %2").arg(c.rank).arg(c.link).toStdString());
        // Each case swaps from the default order; without the reset the swaps would add up.
        writeParams(defaultParams());
        build();
        form->combo(QStringLiteral("vComPriority%1").arg(c.rank))->setCurrentIndex(c.link);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(form->combo(QStringLiteral("vComPriority%1").arg(r + 1))->currentIndex(), c.shown[r]) << r + 1;
    }
}

TEST_F(Interface, LeavingStoresAProperOrder)
{
    // Priority_eth0, Priority_wifi, Priority_4g as stored
    for (const char *ranks : {"113", "103", "000", "231", "333"}) {
        SCOPED_TRACE(ranks);
        // The three digits are put in as the ranks of Ethernet, Wi-Fi and 4G. "113" gives two
        // links rank 1, "000" and "333" give all three the same, and "231" is already a proper
        // order.
        QByteArray params = defaultParams();
        params.replace("Priority_eth0=1", QByteArray("Priority_eth0=") + ranks[0]);
        params.replace("Priority_wifi=2", QByteArray("Priority_wifi=") + ranks[1]);
        params.replace("Priority_4g=3", QByteArray("Priority_4g=") + ranks[2]);
        writeParams(params);
        build();
        // File and record are compared after leaving the form, when both must hold a usable order.
        uitest::tap(form->cancelButton());
        QList<int> fileRanks = {stored("SYS", "Priority_eth0").toInt(), stored("SYS", "Priority_wifi").toInt(),
                                stored("SYS", "Priority_4g").toInt()};
        const QList<int> recordRanks = {g_SYS_pileparam[0].Priority_eth0, g_SYS_pileparam[0].Priority_wifi,
                                        g_SYS_pileparam[0].Priority_4g};
        // Compared before the sort below, which loses the link each rank belongs to.
        EXPECT_EQ(recordRanks, fileRanks);
        std::sort(fileRanks.begin(), fileRanks.end());
        // Sorted, any proper order reads 1, 2, 3, so the test leaves open which link gets which
        // rank after a repair.
        EXPECT_EQ(fileRanks, (QList<int>{1, 2, 3}));
    }
    // A proper stored order comes back as it was.
    writeParams(
        defaultParams().replace("Priority_eth0=1", "Priority_eth0=3").replace("Priority_4g=3", "Priority_4g=1"));
    build();
    // Priority_4g=1 puts 4G into the box of rank 1; leaving must then write the same ranks back.
    EXPECT_EQ(form->combo(QStringLiteral("vComPriority1"))->currentIndex(), NetworkParameterForm::kLink4G);
    uitest::tap(form->cancelButton());
    EXPECT_EQ(stored("SYS", "Priority_eth0"), QStringLiteral("3"));
    EXPECT_EQ(stored("SYS", "Priority_4g"), QStringLiteral("1"));
    EXPECT_EQ(g_SYS_pileparam[0].Priority_4g, 1);
}

TEST_F(Interface, EmptiedWifiAddressRefilledWithoutStoring)
{
    CUtil::SaveWiFiNetMessage(QStringLiteral("172.16.0.9"), 0);
    CUtil::SaveWiFiNetMessage(QStringLiteral("172.16.0.1"), 1);
    build();
    // The text is cleared directly, without the keyboard, so no entry is checked or stored by this
    // step.
    field("vlabLoIP1Value")->setText(QString());
    // The address changes after the form was built, so the refill on leaving must read the current
    // one: .10 and not .9.
    CUtil::SaveWiFiNetMessage(QStringLiteral("172.16.0.10"), 0);
    uitest::tap(form->cancelButton());
    EXPECT_EQ(field("vlabLoIP1Value")->text(), QStringLiteral("172.16.0.10"));
    EXPECT_EQ(field("vlabLoGateWay1Value")->text(), QStringLiteral("172.16.0.1"));
    // The refill is for display only; the fixed address and gateway in the file stay as they were.
    EXPECT_EQ(stored("SYS", "localIP_wifi"), QStringLiteral("192.168.8.20"));
    EXPECT_EQ(stored("SYS", "localGateway_wifi"), QStringLiteral("192.168.8.1"));
}

TEST_F(Interface, FourGStatusFollowsSwitchAndModem)
{
    struct Case {
        bool use4g;
        unsigned char working;
        bool shown;
    };
    // Of the four combinations only 4G switched on with a working modem shows the label; in the
    // others it is hidden and its text is empty.
    for (const Case &c : {Case{false, 0, false}, Case{true, 0, false}, Case{false, 1, false}, Case{true, 1, true}}) {
        SCOPED_TRACE(QStringLiteral("use_4g %1 working %2").arg(c.use4g).arg(c.working).toStdString());
        writeParams(defaultParams().replace("use_4g=0", c.use4g ? "use_4g=1" : "use_4g=0"));
        is4GWorking = c.working;
        build();
        EXPECT_EQ(form->status4GLabel()->isVisibleTo(form.get()), c.shown);
        EXPECT_EQ(form->status4GLabel()->text(),
                  c.shown ? SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork")) : QString());
    }
    // Switching 4G on while the modem answered shows it at once.
    form->switchButton(QStringLiteral("pSwitch4GEnable"))->setChecked(false);
    // The last case left a form with 4G on and a working modem, so switching it off is enough to
    // hide the label.
    EXPECT_FALSE(form->status4GLabel()->isVisibleTo(form.get()));
    form->switchButton(QStringLiteral("pSwitch4GEnable"))->setChecked(true);
    // is4GWorking has not changed in between, so the label returns through the switch alone.
    EXPECT_TRUE(form->status4GLabel()->isVisibleTo(form.get()));
}
