// How a charge on one gun ends: full charge, after a time, at a state of
// charge or after an amount of energy, with the limit typed on the numeric
// keypad. Every choice is stored at once in the gun's parameter record and
// its database row; nothing is undone when the dialog closes.
//
// Opener steps (the start page), at every opening:
//
//   dialog->initUIText(gun);      // the gun's stored strategy, countdown 30
//   dialog->countdownLabel()->restartTimer();
//   dialog->show();
//
// A limit is stored only when it is a whole number from 0 up to the 32-bit
// range; time above 5000 minutes becomes 5000 and SOC above 100 becomes
// 100. Any other entry is refused: nothing is stored and the label shows the
// stored value again. An empty entry stores nothing. The dialog closes by
// its OK label or after 30 s without a mode change and then emits
// ReturnCancel().
//
// Theme: "StrategicModeSelForm/..." rects of every widget below,
// "StrategicModeSelForm/pFrame", "StrategicModeSelForm/vlabMode0",
// "LanguageSetForm/pOKBtn", "NetworkParameterForm/vlabEth0",
// "NetworkParameterForm/vlabLoGateWay0Value" (styles); fonts
// "StrategicModeSelForm/textsize1" and "textsize2".
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>

class CNumKeyBoardDialog;
class QButtonGroup;
class QFrame;
class QLabel;
class QRadioButton;
class TimerLabel;
class TouchLabel;

class StrategicModeSelForm : public QDialog {
    Q_OBJECT
public:
    // Strategy modes as stored in strategyMode.
    static constexpr int kModeFull = 0;
    static constexpr int kModeTime = 1;
    static constexpr int kModeSoc = 2;
    static constexpr int kModeEnergy = 3;
    static constexpr int kMaxTimeMinutes = 5000;
    static constexpr int kMaxSocPercent = 100;

    StrategicModeSelForm(int gun, QRect rect, QWidget *parent);
    ~StrategicModeSelForm() override;

    void initUIText(int gun);
    void setValueLabelVisible(const int &mode);

    int gunNo() const { return m_gun; }
    TimerLabel *countdownLabel() const { return pTimerBtn; }
    QRadioButton *modeButton(int mode) const;
    TouchLabel *valueLabel(int mode) const;
    // Null before the first value touch.
    CNumKeyBoardDialog *keypad() const;

signals:
    void ReturnCancel();

public slots:
    void on_vlabMode_clicked(bool on);
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void on_pTimerBtn_clicked();
    void slot_textChanged(const QString &text);

private:
    void setupUI();
    void applyFonts();
    void showStoredValues();
    void checkStoredMode();

    int m_gun;
    QFrame *pFrame = nullptr;
    TimerLabel *pTimerBtn = nullptr;
    // The title and the captions of the mode and value columns.
    enum Caption { kTitle, kModeCaption, kValueCaption, kCaptionCount };
    QLabel *m_captions[kCaptionCount] = {};
    QButtonGroup *m_group = nullptr;
    QRadioButton *m_modes[4] = {};
    TouchLabel *m_values[4] = {}; // index by mode; 0 unused
    QLabel *m_units[4] = {};
    QPointer<CNumKeyBoardDialog> pCNumKeyBoardDialog;
};
