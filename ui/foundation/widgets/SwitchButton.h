// On/off switch: a track with half-circle ends and a round slider, for the
// enable/disable settings. Off when created. A touch (any button) toggles it;
// setChecked with a new value switches it too; both emit statusChanged, so a
// screen's handler also runs when the screen itself sets a new state:
//
//   auto *sw = new SwitchButton(SpecSetting::getRect("FactoryParameterForm/pSwitchVIN"), this);
//   sw->setChecked(iVINEnable == 1);
//   connect(sw, &SwitchButton::statusChanged, this, &Screen::on_pSwitchVIN_clicked);
//
// The track is drawn with alpha 150 while the switch is enabled and opaque
// while it is disabled. Track texts use the theme font "textsize8".
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

class QTimer;

class SwitchButton : public QWidget {
    Q_OBJECT
public:
    SwitchButton(QRect rect, QWidget *parent);
    ~SwitchButton() override;

    bool checked() const { return m_checked; }
    int space() const { return m_space; }
    bool animation() const { return m_animation; }
    QColor bgColorOn() const { return m_bgColorOn; }
    QColor bgColorOff() const { return m_bgColorOff; }
    QColor sliderColorOn() const { return m_sliderColorOn; }
    QColor sliderColorOff() const { return m_sliderColorOff; }
    QColor textColor() const { return m_textColor; }
    QString textOn() const { return m_textOn; }
    QString textOff() const { return m_textOff; }
    int step() const { return m_step; }
    int startX() const { return m_startX; }
    int endX() const { return m_endX; }
    // The 30 ms slider step timer; runs only while the slider moves.
    const QTimer *stepTimer() const { return m_timer; }

signals:
    void statusChanged(bool);

public slots:
    // Nothing when on equals the state; else stores it, repaints and emits.
    void setChecked(bool on);
    // One slider step, every 30 ms after a touch.
    void updateValue();

    void setSpace(int space);
    void setAnimation(bool on);
    void setBgColorOn(const QColor &color);
    void setBgColorOff(const QColor &color);
    void setSliderColorOn(const QColor &color);
    void setSliderColorOff(const QColor &color);
    void setTextColor(const QColor &color);
    void setTextOn(const QString &text);
    void setTextOff(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int m_space = 2;
    bool m_checked = false;
    bool m_animation = true;
    QColor m_bgColorOn{102, 205, 170};
    QColor m_bgColorOff{190, 190, 190};
    QColor m_sliderColorOn{192, 192, 192};
    QColor m_sliderColorOff{192, 192, 192};
    QColor m_textColor{255, 255, 255};
    QString m_textOn;
    QString m_textOff;
    QTimer *m_timer = nullptr;
    int m_step = 0;
    int m_startX = 0;
    int m_endX = 0;
};
