// The main window's home area: building the pages, the page arrows and the
// touch bookkeeping.
#include "mainwidget.h"

#include "ScrollHome.h"
#include "SpecSetting.h"
#include "records/SysPileParam.h"

// Builds one page for every two guns and keeps the pages, arrows and idle counter in step. Five
// guns give pages for 1 and 2, 3 and 4, and 5 alone. The object names ScrollHome1, ScrollHome2 and
// so on are the link to SendClickTohomesStacked, which finds the pages by them, so both places
// must use the same pattern. The stack and its pages share m_idleTicks, which a press on the
// window sets back to 0.
void mainwidget::InitHomesStacked()
{
    homesStacked.setFixedSize(m_body.size());
    homesStacked.idleCounter = &m_idleTicks;

    const QString noConnection = SpecSetting::getPicture(QStringLiteral("mainwidget/MBtn1NoCon"));
    for (int k = 1, first = 1; first <= m_gunCount; ++k, first += 2) {
        QList<AppRes> entries;
        const int guns = m_gunCount - first + 1 >= 2 ? 2 : 1;
        for (int g = first; g < first + guns; ++g) {
            AppRes entry;
            entry.title = SpecSetting::GunIndexToCharacter(g) + QStringLiteral("# ");
            entry.iconPath = noConnection;
            entry.gunIndex = g;
            entries << entry;
        }
        m_homePage = new ScrollHome(nullptr);
        m_homePage->setObjectName(QStringLiteral("ScrollHome%1").arg(k));
        m_homePage->idleCounter = &m_idleTicks;
        m_homePage->InitHome(k, guns, m_body.width(), m_body.height(), entries);
        connect(m_homePage, &ScrollHome::appClicked, this, &mainwidget::onAppClicked);
        connect(m_homePage, &ScrollHome::returnPageIndex, this, &mainwidget::ReceiveScrollHomeSingal);
        homesStacked.addWidget(m_homePage);
    }
    homesStacked.IconUpdate();
    homesStacked.CheckGunStatus();
}

void mainwidget::ReceiveScrollHomeSingal(int direction)
{
    // 1 moves one page on and 0 one page back; another value keeps the page but still refreshes
    // it.
    if (direction == 1 || direction == 0) {
        homesStacked.setCurrentIndexFromMain(homesStacked.currentIndex() + (direction == 1 ? 1 : -1));
        SendClickTohomesStacked();
    }
    homesStacked.IconUpdate();
    homesStacked.CheckGunStatus();
    UpdateHomesStackedIndexPic();
}

void mainwidget::SendClickTohomesStacked()
{
    // Page indexes count from 0 while object names count from 1.
    for (int k = 0; 2 * k + 1 <= m_gunCount; ++k)
        if (auto *page = homesStacked.findChild<ScrollHome *>(QStringLiteral("ScrollHome%1").arg(k + 1)))
            page->on_MainvlabDualImg_clicked(k);
}

void mainwidget::ReceiveJapPicChange() { homesStacked.CheckGunStatus(); }

void mainwidget::mousePressEvent(QMouseEvent *) { m_idleTicks = 0; }

void mainwidget::mouseReleaseEvent(QMouseEvent *) { restoreTileButtons(this); }
