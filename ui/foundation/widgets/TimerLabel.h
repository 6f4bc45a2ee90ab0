// A TouchLabel that counts down whole seconds in its text, "T (30)" ...
// "T (1)", and emits signalTimeout(name, -1) when the count runs out; every
// confirmation and input dialog closes itself with it. The "(1)" text stays
// shown after the run-out.
//
// Typical owner steps when showing a dialog again:
//
//   label->resetLimit(30, question);   // count and text, timer state kept
//   label->restartTimer();             // runs a stopped countdown again
//   dialog->show();
//
// An empty text given to resetLimit keeps the base text. A countdown started
// with 0 or less signals at the first tick.
#pragma once

#include "TouchLabel.h"

class QTimer;

class TimerLabel : public TouchLabel {
    Q_OBJECT
public:
    TimerLabel(QString name, QWidget *parent);
    ~TimerLabel() override;

    // Count and base text, shown at once; creates the 1000 ms timer on first
    // use and (re)starts it.
    void setLimitText(const int &seconds, const QString &text);
    // Count, and the base text when text is not empty, shown at once; the
    // timer keeps its state.
    void resetLimit(int seconds, QString text);
    // Stops a running countdown; the count stays.
    void pauseTimer();
    // Starts a stopped countdown (1000 ms), keeping the count; nothing before
    // the first setLimitText.
    void restartTimer();

    int count() const { return m_count; }
    QString baseText() const { return m_baseText; }
    bool isCounting() const;

signals:
    void signalTimeout(QString, int);

public slots:
    // The one-second tick.
    void handleSelfTimeoutEvent();

private:
    void showCount();

    QTimer *m_timer = nullptr;
    QString m_baseText;
    int m_count = 0;
};
