// The stack of home pages. A horizontal swipe slides the pages: the pages
// around the current one are captured into one strip three pages wide, the
// strip follows the finger (at 0.14 of its speed past the first and last
// page) and a slide animation takes it to the page the release decides. One
// dot per page is drawn below the tiles. The stack also refreshes what a
// gun tile shows: connection text, connector picture, status text and the
// charging glow (the tile widgets are found by object name: "labelTop",
// "btn", "Gun1Label", "MBtn1Below" followed by the gun number).
//
// Pages are added with addWidget(QAbstractScrollArea*), which watches the
// page's viewport for the gesture. GUI thread only.
#pragma once

#include <QPropertyAnimation>
#include <QSet>
#include <QStackedWidget>
#include <QString>

class QAbstractScrollArea;

class SmoothStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    explicit SmoothStackedWidget(QWidget *parent);
    ~SmoothStackedWidget() override;

    // Where a released swipe goes.
    struct SwipeTarget {
        int moveDirection; // page step at the end of the slide: -1, 0, +1
        int targetX; // x the strip slides to
        int durationMs; // slide duration
    };
    // The release decision: press and release x, time between them, the
    // strip's x at the release, the page width, the current page and the
    // page count. A flick (at least 300 px/s within 1000 ms) turns the page
    // toward the finger's direction; otherwise the strip's position decides.
    static SwipeTarget decideSwipe(int pressX, int releaseX, qint64 elapsedMs, double stripX, int width, int index,
                                   int count);

    void addWidget(QAbstractScrollArea *page);
    // Switches page; emits UpdateCurrentIndex() when the page really changes.
    void setCurrentIndex(int index);
    // Switches page without the signal (the page arrows).
    void setCurrentIndexFromMain(int index);
    // Re-centres the dot row after pages were added or the page changed.
    void IconUpdate();

    // Tile refresh: both guns of the current page; one gun's connection text
    // and picture; one gun's status text and glow.
    void CheckGunStatus();
    void CheckGunStatus(int gun);
    void UpdateWorkStatus(int gun);
    // Redraws the status of the current page's tiles drawn before the login
    // was accepted or lost (or offline starts were allowed or barred): no gun
    // status moves then, so nothing else redraws an idle tile. Cheap; the
    // window's tick calls it.
    void followStartRefusal();
    // A charge of the gun ended while its bill could not be shown: its tile
    // offers the bill (and a touch opens it) until waiting is set false.
    void setBillWaiting(int gun, bool waiting);
    bool billWaiting(int gun) const { return m_billWaiting.contains(gun); }
    // The gun's charge ended and its vehicle was not unplugged since: the
    // tile asks to unplug, however the charge ended, until ended is set false.
    void setEndedPlugged(int gun, bool ended);
    bool endedPlugged(int gun) const { return m_endedPlugged.contains(gun); }
    // Picture-key prefix of a gun: "mainwidget/" and "shelf_", or the one
    // of its gun standard ("gb_", "ansi_", "en_", "jis_", "jis_nocheck_", "nobms_").
    QString Getpicture(int gun);

    // The main window's idle tick counter, zeroed by a press on the stack.
    int *idleCounter = nullptr;

    int moveState() const { return m_moveState; }
    int dotStartX() const { return m_dotStartX; }
    int dotY() const { return m_dotY; }
    int dotPitch() const;
    int dotSize() const;
    int loadedIndex() const { return m_loadedIndex; }
    QWidget *slideStrip() const { return m_slideStrip; }
    QPropertyAnimation *slideAnimation() const { return m_slideAnimation; }

signals:
    void UpdateCurrentIndex();

public slots:
    void OnSmoothAnimationFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void SmoothStartMove();
    void SmoothLoadPixmap();
    void SmoothMove(int dx);
    void SmoothAnimationStart(int pressX, int releaseX, qint64 elapsedMs);
    // Steps 1 to 4 (connection) and 5 and 6 (status) of the refresh; pairRule
    // applies the double-gun prefix and plug rule.
    void refreshConnection(int gun, bool pairRule);
    void refreshStatus(int gun);
    QWidget *tilePart(const QString &name, int gun) const;

    int m_moveState = 0;
    int m_moveDirection = 0;
    int m_dotStartX = 0;
    int m_dotY = 0;
    QWidget *m_hostWidget;
    QWidget *m_slideStrip;
    int m_loadedIndex = -1;
    QPropertyAnimation *m_slideAnimation = nullptr;
    double m_stripX = 0;
    int m_gunCount = 0;
    int m_iconSize = 0;
    QSet<int> m_billWaiting; // guns whose tile offers the bill
    QSet<int> m_endedPlugged; // guns whose ended charge's vehicle is still plugged
};
