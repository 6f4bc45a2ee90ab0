// The header bar: clock, network picture, message line and the settings
// button's opening of the password prompt.
#include "ShellFixture.h"

#include "AccountForm.h"
#include "Taps.h"
#include "TransmitSignals.h"
#include "UHeaderForm.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Fixture with a real header bar on a bare host widget. Tests push state in from outside (the
// injected clock, the pile's network fields, the message hub, the overlay flag), set the header
// going with a timer's timeout or a tap, and read its labels and timers back at once, so no test
// waits for real seconds to pass.
class Header : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        host = uitest::makeHost();
        header =
            new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), host.get());
        host->show();
    }
    // One second of the header's clock timer.
    void clockTick() { QMetaObject::invokeMethod(header->clockTimer, "timeout"); }
    // A message as the screens send it, through the hub.
    static void send(const QString &text) { emit TransmitSignals::GetInstance()->sigReForErrorMessage(text); }

    // Handed to the header as its parent, so it owns the header, and the raw pointer below must
    // not be deleted. Both live until the fixture is destroyed, which comes after TearDown.
    std::unique_ptr<QWidget> host;
    UHeaderForm *header = nullptr;
};

} // namespace

TEST_F(Header, ClockShowsTimeOverDateOfTheInjectedClock)
{
    EXPECT_EQ(header->clockLabel->text(), QStringLiteral("14:07:30\n2024-03-05"));
    EXPECT_EQ(header->clockLabel->parentWidget(), host.get()) << "the clock belongs to the main window";
    EXPECT_EQ(header->clockTimer->interval(), 1000);
    EXPECT_TRUE(header->clockTimer->isActive());

    // The spy starts after the header has set its first text, so it counts only changes made by
    // the ticks below.
    QSignalSpy changed(header->clockLabel, SIGNAL(textChanged(QString)));
    clockTick();
    EXPECT_EQ(changed.count(), 0) << "the same second changes nothing";
    // Time and date both change here, yet one signal is expected: the two lines are a single label
    // text, set in one go.
    clock.setNowMs(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)).toMSecsSinceEpoch());
    clockTick();
    EXPECT_EQ(header->clockLabel->text(), QStringLiteral("23:59:59\n2024-12-31"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Header, NetworkPictureFollowsTypeAndLink)
{
    // Types 0, 1 and 2 each have a picture pair of their own. 3 and 7 stand for types outside that
    // range, which share the general connected and unconnected pictures.
    struct Case {
        int type;
        bool up;
        const char *key;
    } cases[] = {
        {0, true, "UHeaderForm/vNetWorkLabelEthnetConnect"}, {0, false, "UHeaderForm/vNetWorkLabelNoEthnetConnect"},
        {1, true, "UHeaderForm/vNetWorkLabel4GConnect"},     {1, false, "UHeaderForm/vNetWorkLabelNo4GConnect"},
        {2, true, "UHeaderForm/vNetWorkLabelWiFiConnect"},   {2, false, "UHeaderForm/vNetWorkLabelNoWiFiConnect"},
        {3, true, "UHeaderForm/vNetWorkLabelConnect"},       {7, false, "UHeaderForm/vNetWorkLabelNoConnect"},
    };
    for (const Case &c : cases) {
        // The header reads these fields on its clock tick, so a change of network shows at the
        // next tick and both stores must come before it.
        g_SYS_pileData[0].netType.store(uint8_t(c.type));
        g_SYS_pileData[0].netLinkUp.store(c.up ? 1 : 0);
        clockTick();
        EXPECT_EQ(header->networkKey, QLatin1String(c.key)) << c.type << " " << c.up;
        // The picture of that key is what the label shows.
        const QImage expected(SpecSetting::getPicture(QLatin1String(c.key)));
        // Stops the test when the picture file does not load; otherwise a null image could equal
        // the null image of an empty label and the comparison would pass without any picture.
        ASSERT_FALSE(expected.isNull()) << c.key;
        // QImage equality also compares the pixel format, and a pixmap may keep another format
        // than the file, so the label's image is converted first.
        EXPECT_EQ(header->networkLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(expected.format()),
                  expected)
            << c.key;
    }
}

TEST_F(Header, SecondMessageReplacesTheFirstAndTheLineEmptiesFiveSecondsAfterIt)
{
    send(QStringLiteral("first"));
    ASSERT_TRUE(header->messageTimer);
    EXPECT_EQ(header->messageLabel->text(), QStringLiteral("first"));
    EXPECT_TRUE(header->messageTimer->isSingleShot());
    EXPECT_EQ(header->messageTimer->interval(), 5000);

    // 3 s later (the timer has 2 s left) the second message arrives.
    header->messageTimer->start(2000);
    send(QStringLiteral("second"));
    EXPECT_EQ(header->messageLabel->text(), QStringLiteral("second"));
    // start(2000) above also set the interval to 2000. Had the second message left the timer
    // alone, this would read 2000 and at most 2000 ms would remain; the bound of 4000 leaves a
    // slow machine one second.
    EXPECT_EQ(header->messageTimer->interval(), 5000);
    EXPECT_GT(header->messageTimer->remainingTime(), 4000) << "the 5 s start again with the second message";

    QMetaObject::invokeMethod(header->messageTimer, "timeout");
    EXPECT_TRUE(header->messageLabel->text().isEmpty());
}

TEST_F(Header, SettingsButtonOpensThePromptOnlyOverAnIdleHome)
{
    // The main window disables the button while a screen or a prompt is up;
    // one opened since the last tick is refused by the button itself.
    for (int blocked : {OVERLAY_SCREEN, OVERLAY_PROMPT}) {
        // The refusals are tried first, while no prompt exists yet. The header keeps its prompt
        // once made, so after a successful opening a null accountForm could no longer prove a
        // refusal.
        iswichSetCVDEnable = blocked;
        uitest::tap(header->settingsButton);
        EXPECT_FALSE(header->accountForm) << blocked;
        EXPECT_EQ(iswichSetCVDEnable, blocked);
    }

    iswichSetCVDEnable = OVERLAY_NONE;
    uitest::tap(header->settingsButton);
    ASSERT_TRUE(header->accountForm);
    // The header holds the prompt by its interface; the cast reaches the concrete form's label and
    // button and proves which class was made.
    auto *prompt = dynamic_cast<AccountForm *>(header->accountForm.data());
    ASSERT_TRUE(prompt) << "the registered prompt";
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("AccountForm"));
    EXPECT_EQ(prompt->parentWidget(), host.get());
    EXPECT_EQ(prompt->geometry(), SpecSetting::getRect(QStringLiteral("UHeaderForm/pAccountForm")));
    EXPECT_TRUE(prompt->isVisible());
    // The countdown is part of the label text and starts at 30. It is read straight after the tap,
    // before the event loop can count it down.
    EXPECT_EQ(prompt->countdownLabel()->text(),
              SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")) + " (30)");
    EXPECT_TRUE(prompt->countdownLabel()->isCounting());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);

    // Cancel gives the home back; the next touch reuses the prompt.
    QSignalSpy closed(prompt, SIGNAL(returnClose()));
    uitest::tap(prompt->cancelButton());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(prompt->isVisible());
    // The flag has to be back at OVERLAY_NONE here, or the next tap would be refused like the two
    // at the top.
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    uitest::tap(header->settingsButton);
    // Same address as before: cancelling only hides the form, so the pointer taken earlier is
    // still valid.
    EXPECT_EQ(header->accountForm.data(), prompt);
    EXPECT_TRUE(prompt->isVisible());
}

TEST_F(Header, RegisteredPromptIsTheOneOpened)
{
    int made = 0;
    // Registered after the header was built and still used, because the header asks the factory
    // only when the prompt is first opened. The lambda holds a reference to the local counter, so
    // it must not be called once this test has returned.
    ScreenFactory::accountForm.set([&made](const QRect &rect, QWidget *parent) -> IAccountForm * {
        ++made;
        auto *form = new AccountForm(rect, parent);
        form->setObjectName(QStringLiteral("registered"));
        return form;
    });
    uitest::tap(header->settingsButton);
    // The first tap left the flag at OVERLAY_PROMPT. It is cleared by hand, without closing the
    // prompt, so that the second tap gets through and shows that the factory is not asked again.
    iswichSetCVDEnable = OVERLAY_NONE;
    uitest::tap(header->settingsButton);
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(header->accountForm);
    EXPECT_EQ(header->accountForm->objectName(), QStringLiteral("registered"));
    EXPECT_TRUE(header->accountForm->isVisible());
}
