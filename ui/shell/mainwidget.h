// The station's main window. It holds the header bar, the home pages of gun
// tiles and every screen opened from the home screen. This file gives the
// home area: the page stack, the pages and what touches on them do.
//
//   m_body.setGeometry(SpecSetting::getRect("mainwidget/m_body"));
//   InitHomesStacked();   // once, after m_body has its geometry
//
// GUI thread only.
#pragma once

#include "SmoothStackedWidget.h"

#include <QString>
#include <QWidget>

class ScrollHome;
struct AppRes;

class mainwidget : public QWidget {
    Q_OBJECT
public:
    // The name is not used.
    mainwidget(QString name, QWidget *parent);
    ~mainwidget() override;

    // Builds one page per two guns into homesStacked.
    void InitHomesStacked();
    // Column hiding of every page by its first gun's double-gun mode.
    void SendClickTohomesStacked();

    QWidget m_body;                    // home area, geometry "mainwidget/m_body"
    SmoothStackedWidget homesStacked;  // the pages, child of m_body
    int m_gunCount;                    // Qun_Cnt of the UI pile at construction
    int m_idleTicks = 0;               // ticks without a touch
    ScrollHome *m_homePage = nullptr;  // last page built

public slots:
    // A tile was touched.
    void onAppClicked(AppRes *entry);
    // Page arrows: 0 previous, 1 next.
    void ReceiveScrollHomeSingal(int direction);
    // A gun standard or the gun-type check changed: redraw the current page.
    void ReceiveJapPicChange();
    // The double-gun controls follow the page in view.
    void UpdateHomesStackedIndexPic();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
