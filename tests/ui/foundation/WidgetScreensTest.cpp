// The dialogs and widgets of the foundation built under the default theme in
// both languages: no key falls back to a default, everything lies inside the
// 1280 x 800 display, no text is cut; then their screenshots.
#include "ThemedFixture.h"

#include "ScreenCheck.h"
#include "card/Card_ReadThread.h"
#include "dialogs/ConfirmMsgForm.h"
#include "dialogs/DispalyVardNoForm.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/ThreadSlots.h"
#include "widgets/ChargeBattery.h"
#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

namespace {

// Returns the form itself, not a host around it as the builders below do. The question is looked
// up while building, so it comes in the language set at that moment.
std::unique_ptr<QWidget> confirm(const char *questionKey)
{
    auto form = std::make_unique<ConfirmMsgForm>(
        SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")), nullptr);
    form->initUIText();
    form->messageLabel()->resetLimit(30, SpecSetting::getMsg(QLatin1String(questionKey)));
    form->messageLabel()->restartTimer();
    return form;
}

// Gun 1's codes for the reason screen.
void setCodes(int fail, int fault, int stop)
{
    // The slot must already hold a gun object, which the fixture's SetUp creates. The codes used
    // here run from 0 to 255, so the casts to 16 bits lose nothing.
    Charge_RunStop_Thread[gunIndex(0, 1)]->updateGunData([=](Gun_Data_struct &d) {
        d.Fail_Code = uint16_t(fail);
        d.Fault_Code = uint16_t(fault);
        d.Stop_Code = uint16_t(stop);
    });
}

// The caller gets only the host, which owns the form as its child; a test that needs the form
// finds it with findChild. The statuses used here are 0 to 4.
std::unique_ptr<QWidget> reason(int status)
{
    auto host = uitest::makeHost();
    auto *form = new ShowReasonForm(1, host.get());
    form->initUIText();
    form->setFormStatus(status);
    form->okLabel()->resetLimit(30, QString());
    form->show();
    return host;
}

// number may be null: the cardnumber_none state opens the form that way.
std::unique_ptr<QWidget> cardNumber(const char *number)
{
    auto host = uitest::makeHost();
    auto *form = new DispalyVardNoForm(number, host.get());
    form->show();
    return host;
}

// The switch, countdown label and gauge as the settings and in-charge screens
// place them.
std::unique_ptr<QWidget> gallery()
{
    auto host = uitest::makeHost();
    // All four pairs of on or off with enabled or disabled, since each pair may be drawn
    // differently.
    const struct {
        QRect rect;
        bool on;
        bool enabled;
    } switches[] = {{{80, 120, 100, 40}, false, true},
                    {{80, 200, 100, 40}, true, true},
                    {{80, 280, 100, 40}, true, false},
                    {{80, 360, 100, 40}, false, false}};
    for (const auto &s : switches) {
        auto *sw = new SwitchButton(s.rect, host.get());
        sw->setChecked(s.on);
        sw->setEnabled(s.enabled);
    }
    auto *countdown = new TimerLabel(QStringLiteral("OK"), host.get());
    // Takes its size from the theme's button and only shifts the position, by 40 to the right and
    // 500 down.
    countdown->setGeometry(SpecSetting::getRect(QStringLiteral("ShowReasonForm/pOKBtn")).translated(40, 500));
    countdown->setStyleSheet(SpecSetting::getStyle(QStringLiteral("LanguageSetForm/pOKBtn")));
    countdown->setFont(SpecSetting::getFont(QStringLiteral("ShowReasonForm/textsize1")));
    countdown->setLimitText(30, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
    // Paused once limit and text are set, so that what is measured and photographed does not
    // depend on how long the screen has been open.
    countdown->pauseTimer();
    const struct {
        int x;
        int power;
        int band;
    } gauges[] = {{360, 40, 30}, {680, 100, 1}, {960, 1, 1}};
    // Every gauge is 300 x 420. The rightmost ends at x 960 + 300 = 1260 and all end at y 560,
    // inside the 1280 x 800 display.
    for (const auto &g : gauges) {
        auto *gauge = new ChargeBattery(host.get());
        gauge->setGeometry(g.x, 140, 300, 420);
        gauge->set_power(g.power);
        gauge->setBandStep(uint8_t(g.band));
    }
    return host;
}

class WidgetScreensTest : public ThemedTest {
protected:
    void SetUp() override
    {
        // The base comes first, so that store and theme are loaded before the gun object is
        // created.
        ThemedTest::SetUp();
        Charge_RunStop_Thread[gunIndex(0, 1)] = new Charge_RunStopThread(0, 1, QStringLiteral("gun1"));
    }
    void TearDown() override
    {
        // Undone in reverse order: the gun object goes while the base fixture still stands. The
        // slot is global, so it is set back to null, or later code would find a pointer to a
        // deleted object.
        delete Charge_RunStop_Thread[gunIndex(0, 1)];
        Charge_RunStop_Thread[gunIndex(0, 1)] = nullptr;
        ThemedTest::TearDown();
    }

    // Codes whose texts are the longest of their list in either language.
    static int longest(QString (*reasonOf)(int))
    {
        int best = 0;
        // Starting at -1 lets code 0 win even if every text is empty. Only a longer text replaces
        // the best, so the lowest code wins a tie within a language. If code 7 has 40 characters
        // in language 0 and code 9 has 55 in language 1, the result is 9 for both. Characters are
        // counted, not pixels.
        int bestLength = -1;
        for (int lang = 0; lang < 2; ++lang) {
            SYSTEM_UI_LANGUAGE = lang;
            for (int code = 0; code <= 255; ++code)
                if (reasonOf(code).size() > bestLength) {
                    bestLength = reasonOf(code).size();
                    best = code;
                }
        }
        // The language is a global that the lookups read, so it is put back before the caller goes
        // on.
        SYSTEM_UI_LANGUAGE = 0;
        return best;
    }

    QList<uitest::ScreenState> states()
    {
        // The codes are stored when the list is made, but the lambdas build their widgets only
        // when a helper calls them. A setCodes call in between would therefore change what the
        // reason screens have to show.
        setCodes(longest(&SpecSetting::GetStartFailureReason), longest(&SpecSetting::GetFaultReason),
                 longest(&SpecSetting::GetShutdownReason));
        return {
            {QStringLiteral("confirm_maintenance"), [] { return confirm("mainwidget.vTextMaintainSet"); }},
            {QStringLiteral("reason_prompt"), [] { return reason(1); }},
            {QStringLiteral("reason_startfailure"), [] { return reason(2); }},
            {QStringLiteral("reason_fault"), [] { return reason(3); }},
            {QStringLiteral("reason_stop"), [] { return reason(4); }},
            {QStringLiteral("reason_none"), [] { return reason(0); }},
            {QStringLiteral("cardnumber"), [] { return cardNumber("E2004712345678AB"); }},
            {QStringLiteral("cardnumber_token36"), [] { return cardNumber("3F2504E0-4F89-11D3-9A0C-0305E82C3301"); }},
            {QStringLiteral("cardnumber_none"), [] { return cardNumber(nullptr); }},
            {QStringLiteral("widgets"), [] { return gallery(); }},
        };
    }
};

} // namespace

TEST_F(WidgetScreensTest, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("Foundation"), states());
}

TEST_F(WidgetScreensTest, DialogTextsAreReadableAndTheirTargetsTouchable)
{
    // The gallery is taken out by its name, so the literal below must match the one in states().
    QList<uitest::ScreenState> dialogs = states();
    // The gallery places the widgets as other screens do; those screens check their own sizes.
    dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                                 [](const uitest::ScreenState &s) { return s.name == QLatin1String("widgets"); }),
                  dialogs.end());
    uitest::expectReadableAndTouchable(QStringLiteral("Foundation"), dialogs);
}

TEST_F(WidgetScreensTest, EveryReasonTextFitsItsPanel)
{
    auto host = reason(2);
    auto *form = host->findChild<ShowReasonForm *>();
    ASSERT_TRUE(form);
    host->show();
    QApplication::processEvents();
    // These return the words alone; reasonText below joins them with the code for the panel.
    QString (*const kinds[])(int) = {&SpecSetting::StartFailureWords, &SpecSetting::FaultWords,
                                     &SpecSetting::ShutdownWords};
    for (int lang = 0; lang < uitest::languageCount(); ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        // The order matters: the texts are set anew for the language just chosen, then the status
        // is applied, and only then is the font read that the texts are composed for.
        form->initUIText();
        form->setFormStatus(2);
        const QFont font = form->panelText(2)->font();
        for (auto reasonOf : kinds)
            for (int code = 0; code <= 255; ++code) {
                // All three lists are tried in the panel of status 2, which makes 3 x 256 = 768
                // texts per language. EXPECT lets the loop run on, so one run names every code
                // whose text is cut.
                form->panelText(2)->setText(ShowReasonForm::reasonText(reasonOf(code), code, font));
                const uitest::ScreenFindings f = uitest::checkWidget(host.get());
                EXPECT_TRUE(f.cut.isEmpty()) << code << " in " << lang << ": " << qPrintable(f.describe());
            }
    }
    // The language outlives this test, and the next one expects to start from 0.
    SYSTEM_UI_LANGUAGE = 0;
}

TEST_F(WidgetScreensTest, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("Foundation"), states());
    // One picture per state and language: the ten states give 20 files.
    EXPECT_EQ(files.size(), 2 * states().size());
}
