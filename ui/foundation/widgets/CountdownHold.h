// Holds the countdown of an input screen while its keyboard is open: no time
// runs out under the operator's fingers. The countdown stands still when the
// keyboard shows and goes on when it hides, as long as the screen is shown.
//
//   keyboard = new CNumKeyBoardDialog(..., this);
//   CountdownHold::install(keyboard, pOKBtn, this);
//
// The hold lives as a child of the keyboard and goes with it.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class TimerLabel;

class CountdownHold : public QObject {
    Q_OBJECT
public:
    static void install(QWidget *keyboard, TimerLabel *countdown, QWidget *screen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CountdownHold(QWidget *keyboard, TimerLabel *countdown, QWidget *screen);

    QPointer<TimerLabel> m_countdown;
    QPointer<QWidget> m_screen;
};
