// The header bar over the running window: its gear answers a touch only on
// the free home screen and looks so, and an idle tick leaves the header as it
// is (its fonts change with the language only).
#include "HomeFixture.h"

#include "TransmitSignals.h"

#include <QEvent>
#include <QImage>

namespace {

class HeaderFollows : public HomeTest {
protected:
    static QImage gear(mainwidget &w)
    {
        auto *picture = w.pUHeaderForm->findChild<QLabel *>(QStringLiteral("MBtnSetCVD"));
        return picture ? picture->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    }
};

// Counts the font changes of the widgets it watches.
class FontChanges : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange)
            ++count;
        return false;
    }
};

} // namespace

// Over the in-charge screen the gear is grey and a touch on it opens
// nothing; back home it is the theme's gear again and opens the login.
TEST_F(HeaderFollows, TheGearIsGreyWhereItAnswersNoTouch)
{
    setGun(1, 1, WORK_CHARGING);
    auto w = build();
    w->show();
    tick(*w);
    const QImage active = gear(*w);
    ASSERT_FALSE(active.isNull());

    tapTile(*w, 1);
    ASSERT_EQ(shownTitles(*w), "ZulChagringForm");
    tick(*w);
    EXPECT_FALSE(settingsButtonEnabled(*w));
    EXPECT_NE(gear(*w), active) << "a gear that does nothing must not look active";
    const int overlay = iswichSetCVDEnable;
    w->pUHeaderForm->on_MBtnSetCVD_clicked();
    EXPECT_EQ(iswichSetCVDEnable, overlay) << "no login over the in-charge screen";

    uitest::tap(w->findChild<QWidget *>(QStringLiteral("MReturnHome")));
    tick(*w);
    EXPECT_TRUE(settingsButtonEnabled(*w));
    EXPECT_EQ(gear(*w), active);
    uitest::tap(w->pUHeaderForm->settingsButton);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT) << "the login opens from home";
}

// Ticks that change nothing leave the header's fonts alone; a language
// change gives it the new language's fonts.
TEST_F(HeaderFollows, AnIdleTickLeavesTheHeaderAlone)
{
    auto w = build();
    w->show();
    tick(*w, 2);
    FontChanges changes;
    for (QWidget *part :
         {static_cast<QWidget *>(w->pUHeaderForm->clockLabel), static_cast<QWidget *>(w->pUHeaderForm->messageLabel)})
        part->installEventFilter(&changes);
    tick(*w, 20);
    EXPECT_EQ(changes.count, 0);

    SYSTEM_UI_LANGUAGE = 1;
    emit TransmitSignals::GetInstance()->sigReForLanguageChange();
    EXPECT_EQ(w->pUHeaderForm->clockLabel->font().pointSize(),
              SpecSetting::getFont(QStringLiteral("UHeaderForm/textsize2")).pointSize());
    EXPECT_EQ(w->pUHeaderForm->messageLabel->font().pointSize(),
              SpecSetting::getFont(QStringLiteral("mainwidget/textsize2")).pointSize());
}
