// The battery picture of the in-charge screen: a battery seen at an angle,
// filled in green up to the state of charge, with a band that climbs from the
// fill to the top again and again while charging runs.
//
// Every corner and per-percent offset comes from the theme's [ChargeBattery]
// section (SpecSetting::getPointNum, read at every paint; a missing key reads
// 0): the empty top face's base edge xa1,ya1 / xa2,ya2 with xa1Offset ...
// ya2Offset per percent, the front face's base edge x1,y1 / x2,y2 with
// xOffset,yOffset per percent, and the cap polygon polygon2x1,polygon2y1 ...
// polygon2x4,polygon2y4 drawn when the battery is full.
//
// Band: one step per 30 ms while the animation runs; after the top it holds
// 400 ms (a single-shot timer, the event loop keeps running) and starts again
// at step 1.
#pragma once

#include <QColor>
#include <QFrame>
#include <cstdint>

class QTimer;

class ChargeBattery : public QFrame {
    Q_OBJECT
public:
    explicit ChargeBattery(QWidget *parent);
    ~ChargeBattery() override;

    // Percent taken modulo 256; above 100 shows 100, 0 shows 1.
    void set_power(int percent);
    void set_charged(bool charged);
    // On starts the band animation when it is not running, off freezes the band.
    void SetTimerStatus(bool on);
    // The band height in percent steps; the in-charge screen sets it directly.
    void setBandStep(uint8_t step);

    uint8_t power() const { return m_power; }
    uint8_t bandStep() const { return m_bandStep; }
    bool charged() const { return m_charged; }
    // True while the animation is on, also during a hold.
    bool animating() const { return m_animating; }
    bool holding() const;
    const QTimer *stepTimer() const { return m_timer; }
    const QTimer *holdTimer() const { return m_holdTimer; }

public slots:
    // One band step.
    void updateDispalyChagrge();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void endHold();

    QColor m_fillColor{0, 255, 0};
    QColor m_faceColor{35, 181, 12};
    QColor m_capColor{34, 165, 14};
    QColor m_bandColor{0, 255, 0};
    QTimer *m_timer = nullptr;
    uint8_t m_bandStep = 1;
    uint8_t m_power = 1;
    bool m_charged = false;
    QTimer *m_holdTimer = nullptr;
    bool m_animating = false;
};
