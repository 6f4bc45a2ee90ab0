// The insulation detection screen: paging by five, the pole values, and the
// switch, which only a touch turns into an output-control request (and a
// reset of the fault-43 delay), up to the module peer.
#include "ModuleScreensFixture.h"

#include "InsulationDetectionForm.h"
#include "InsulationDetectionFrame.h"
#include "TransmitSignals.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Drives the insulation detection screen by clicks and by changes to the guns' records. A touch of
// a switch writes W_OutputCtrl and resets the alarm 43 counter, while updateDispalyText() brings
// the switch in line with the byte and must leave the counter alone. SetUp() shows a host window,
// and each test calls open() to build or reopen the form inside it. Where the counter matters, it
// is raised before the step under test, so that a stray reset would show as 0. After startLink()
// the module peer takes part too and records the frames it gets.
class InsulationDetectionTest : public MaintenanceScreenTest {
protected:
    void SetUp() override
    {
        MaintenanceScreenTest::SetUp();
        host = uitest::makeHost();
        // isVisible() is true only when the ancestors are shown as well, so the panel and arrow
        // checks depend on this.
        host->show();
    }
    void TearDown() override
    {
        // The form is a child of the host and goes with it, before the base fixture undoes its own
        // set-up.
        host.reset();
        MaintenanceScreenTest::TearDown();
    }
    // As the settings menu opens it.
    InsulationDetectionForm *open()
    {
        // A second call within a test reuses the form, which makes it a reopening; a fresh form
        // needs the old one deleted and the pointer set to null first.
        if (!form)
            form = new InsulationDetectionForm(host.get());
        if (!form->refreshTimer()->isActive())
            form->refreshTimer()->start(1000);
        form->initUIText();
        form->show();
        return form;
    }
    // Guns whose panels are shown.
    QList<int> shownPanels(int guns) const
    {
        QList<int> list;
        for (int g = 1; g <= guns; ++g) {
            if (form->panel(g) && form->panel(g)->isVisible())
                list << g;
        }
        return list;
    }
    static QList<int> range(int from, int to)
    {
        QList<int> list;
        for (int g = from; g <= to; ++g)
            list << g;
        return list;
    }
    static uint8_t outputControl(int g) { return gun(g)->gunDataCopy().W_OutputCtrl; }
    // A touch of the gun's switch.
    void touchSwitch(int g) { QTest::mouseClick(form->panel(g)->switchButton(), Qt::LeftButton); }

    std::unique_ptr<QWidget> host;
    InsulationDetectionForm *form = nullptr;
};

TEST_F(InsulationDetectionTest, PagesByFiveWithTheArrows)
{
    struct Page {
        QList<int> panels;
        bool up, down;
    };
    struct Case {
        int guns;
        QList<Page> pages; // page 1, then one Down per further page
    };
    // The page count is the number of guns divided by five, rounded up, but still one page for no
    // gun: 11 guns give 1 to 5, 6 to 10 and 11 alone. An arrow shows just where a page lies in its
    // direction.
    const QList<Case> cases = {
        {0, {{{}, false, false}}},
        {1, {{range(1, 1), false, false}}},
        {5, {{range(1, 5), false, false}}},
        {6, {{range(1, 5), false, true}, {range(6, 6), true, false}}},
        {10, {{range(1, 5), false, true}, {range(6, 10), true, false}}},
        {11, {{range(1, 5), false, true}, {range(6, 10), true, true}, {range(11, 11), true, false}}},
        {12, {{range(1, 5), false, true}, {range(6, 10), true, true}, {range(11, 12), true, false}}},
    };
    for (const Case &c : cases) {
        setGuns(c.guns);
        // Without this, open() would reuse the form made for the previous gun count. Deleting a
        // child also takes it off its parent's list, so the host does not delete it a second time.
        delete form;
        form = nullptr;
        open();
        for (int p = 0; p < c.pages.size(); ++p) {
            if (p > 0)
                QTest::mouseClick(form->downButton(), Qt::LeftButton);
            const Page &page = c.pages.at(p);
            EXPECT_EQ(form->currentPage(), p + 1) << c.guns << " guns";
            EXPECT_EQ(shownPanels(c.guns), page.panels) << c.guns << " guns, page " << p + 1;
            EXPECT_EQ(form->upButton()->isVisible(), page.up) << c.guns << " guns, page " << p + 1;
            EXPECT_EQ(form->downButton()->isVisible(), page.down) << c.guns << " guns, page " << p + 1;
        }
        // Back up to page 1; opening again also returns there.
        for (int p = c.pages.size() - 1; p > 0; --p)
            QTest::mouseClick(form->upButton(), Qt::LeftButton);
        EXPECT_EQ(shownPanels(c.guns), c.pages.at(0).panels) << c.guns << " guns, back on page 1";
        // Leave page 1 first, otherwise the return to it on reopening would prove nothing.
        if (c.pages.size() > 1)
            QTest::mouseClick(form->downButton(), Qt::LeftButton);
        open();
        EXPECT_EQ(form->currentPage(), 1);
        EXPECT_EQ(shownPanels(c.guns), c.pages.at(0).panels) << c.guns << " guns, reopened";
        form->updateDispalyText(); // with no gun: nothing to do
    }
}

TEST_F(InsulationDetectionTest, ValuesShowInKiloOhmsOnHiddenPanelsToo)
{
    setGuns(12);
    open();
    // Guns 1, 7 and 12 lie on pages 1, 2 and 3, and 0 and 65535 are the ends of the 16-bit range.
    const struct {
        int gun;
        uint16_t positive, negative;
    } cases[] = {{1, 0, 65535}, {7, 65535, 0}, {12, 1234, 987}};
    for (const auto &c : cases) {
        gun(c.gun)->updateGunData([&](Gun_Data_struct &d) {
            d.InsulationLimit[0] = c.positive;
            d.InsulationLimit[1] = c.negative;
        });
    }
    form->updateDispalyText();
    for (const auto &c : cases) {
        EXPECT_EQ(form->panel(c.gun)->positiveValue()->text(), QString::number(c.positive) + QStringLiteral(" K"))
            << c.gun;
        EXPECT_EQ(form->panel(c.gun)->negativeValue()->text(), QString::number(c.negative) + QStringLiteral(" K"))
            << c.gun;
    }
    EXPECT_FALSE(form->panel(7)->isVisible());
}

TEST_F(InsulationDetectionTest, OnlyATouchWritesTheByteAndResetsTheDelay)
{
    // Set before open() so that the panel is built with its switch on. If that initial state
    // counted as a touch, the counter raised next would fall back to 0.
    gun(2)->updateGunData([](Gun_Data_struct &d) { d.W_OutputCtrl = 1; });
    CUtil::increaseAlarm43Cnt();
    open();
    EXPECT_TRUE(form->panel(2)->switchButton()->checked()) << "built on the byte";
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 1) << "building writes nothing";

    touchSwitch(1);
    EXPECT_EQ(outputControl(1), 1);
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 0);

    // The byte cleared as the link does after sending it: the refresh moves
    // the switch and leaves the counter raised since.
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.W_OutputCtrl = 0; });
    CUtil::increaseAlarm43Cnt();
    form->updateDispalyText();
    EXPECT_FALSE(form->panel(1)->switchButton()->checked());
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 1);

    touchSwitch(2);
    EXPECT_EQ(outputControl(2), 0) << "turning off stores 0";
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 0) << "and resets the counter";
}

TEST_F(InsulationDetectionTest, SwitchStaysOnWhileTheModuleLinkIsDown)
{
    open();
    touchSwitch(1);
    // startLink() was not called, so nothing sends the request and clears the byte, and each
    // refresh finds it still 1.
    for (int i = 0; i < 3; ++i)
        form->updateDispalyText();
    EXPECT_TRUE(form->panel(1)->switchButton()->checked());
    EXPECT_EQ(outputControl(1), 1);
}

TEST_F(InsulationDetectionTest, TouchedSwitchGoesOutInExactlyOneStatusFrame)
{
    // Output control of gun 1 in the status frame.
    const int kGun1OutputByte = 24 + 5 * 1;
    auto carried = [&] {
        int n = 0;
        for (const auto &c : peer.commands()) {
            // The size is tested first because at() needs an index inside the payload: index 29
            // takes at least 30 bytes.
            if (c.code == 0x11 && c.payload.size() > kGun1OutputByte && c.payload.at(kGun1OutputByte) == 1)
                ++n;
        }
        return n;
    };
    startLink();
    ASSERT_TRUE(peer.waitForCommand(0x11, 5000));
    open();
    touchSwitch(1);
    ASSERT_EQ(outputControl(1), 1);
    // The link clears the byte after sending it, so a 0 here means that the request has gone out.
    ASSERT_TRUE(testsupport::eventually([&] { return outputControl(1) == 0; }));
    CUtil::increaseAlarm43Cnt();
    const int frames = peer.countCommands(0x11);
    // Two more status frames give a repeated request the chance to appear before carried() looks
    // through everything received.
    ASSERT_TRUE(peer.waitForCommand(0x11, 5000, nullptr, frames + 2));
    EXPECT_EQ(carried(), 1);

    form->updateDispalyText();
    EXPECT_FALSE(form->panel(1)->switchButton()->checked()) << "off once sent";
    EXPECT_EQ(outputControl(1), 0);
    EXPECT_EQ(CUtil::getAlarm43Cnt(), 1) << "the refresh resets nothing";
}

TEST_F(InsulationDetectionTest, PanelMessagesGoToTheHeader)
{
    open();
    QSignalSpy header(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    form->ReceiveFromAppFrame(0);
    form->ReceiveFromAppFrame(1);
    form->ReceiveFromAppFrame(2);
    // Three calls but two messages: codes 0 and 1 have a text, 2 is ignored.
    ASSERT_EQ(header.count(), 2);
    EXPECT_EQ(header.at(0).at(0).toString(), SpecSetting::getMsg(QStringLiteral("InsulationDetectionForm.vMessage")));
    EXPECT_EQ(header.at(1).at(0).toString(), SpecSetting::getMsg(QStringLiteral("InsulationDetectionForm.vMessage1")));
    // Emitted by the panel itself, to prove that its signal is connected all the way to the
    // header.
    emit form->panel(1)->messageError(1);
    EXPECT_EQ(header.count(), 3);

    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->refreshTimer()->isActive()) << "closing stops the refresh";
}
