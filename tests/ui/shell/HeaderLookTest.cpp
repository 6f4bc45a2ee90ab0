// The header's settings login under the default theme in both languages:
// a wrong password, and the pause after five (the message line and the
// prompt opened during the pause) complete, uncut, readable; then their
// screenshots.
#include "ShellFixture.h"

#include "AccountForm.h"
#include "Taps.h"
#include "UHeaderForm.h"
#include "WrongEntryLock.h"

namespace {

class HeaderLook : public ShellTest {
protected:
    // The header over an empty window after `wrong` wrong passwords; with
    // `open` the prompt opened again.
    static std::unique_ptr<QWidget> header(int wrong, bool open)
    {
        auto host = uitest::makeHost();
        auto *h =
            new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), host.get());
        h->resetLoginLock();
        for (int i = 0; i < wrong; ++i)
            h->ReceiveValueFromAccountForm(QStringLiteral("QWER"));
        host->show();
        if (open) {
            iswichSetCVDEnable = OVERLAY_NONE;
            uitest::tap(h->settingsButton);
        }
        return host;
    }

    QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("wrong_password"), [] { return header(1, false); }},
            {QStringLiteral("login_paused"), [] { return header(WrongEntryLock::WRONG_ENTRIES_MAX, false); }},
            {QStringLiteral("login_paused_prompt"), [] { return header(WrongEntryLock::WRONG_ENTRIES_MAX, true); }},
        };
    }
};

} // namespace

TEST_F(HeaderLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("UHeaderForm"), states());
}

TEST_F(HeaderLook, ReadableAndTouchable)
{
    uitest::expectReadableAndTouchable(QStringLiteral("UHeaderForm"), states());
}

TEST_F(HeaderLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("UHeaderForm"), states());
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
