// One gun's panel of the insulation detection screen: the positive and
// negative pole resistances as last reported, and the insulation detection
// switch, which follows the gun's output-control byte. Only a touch of the
// switch writes the byte (and restarts the delay behind fault 43); a refresh
// moves the switch without running that handler.
#pragma once

#include <QFrame>
#include <QRect>
#include <cstdint>

class QLabel;
class SwitchButton;
class TouchLabel;

class InsulationDetectionFrame : public QFrame {
    Q_OBJECT
public:
    InsulationDetectionFrame(QRect rect, int gun, QWidget *parent);

    int iGunNo = 0;

    void initUIText();
    // Values in kOhm and the output-control byte (switch on when non-zero).
    void updateDispalyText(int positive, int negative, int outputControl);

    SwitchButton *switchButton() const { return pSwitchButton; }
    TouchLabel *positiveValue() const { return vlabPosResistanceValue; }
    TouchLabel *negativeValue() const { return vlabNegResistanceValue; }

signals:
    // 0 concerns the positive value, 1 the negative one.
    void messageError(int);

public slots:
    void on_pSwitchButton_clicked(bool on);

private:
    void setupUI();
    void setupUIValue();

    QLabel *vlabGunNo = nullptr;
    // The row captions, each showing the text of its name.
    static constexpr int kCaptions = 3;
    QLabel *m_captions[kCaptions] = {};
    TouchLabel *vlabPosResistanceValue = nullptr;
    TouchLabel *vlabNegResistanceValue = nullptr;
    SwitchButton *pSwitchButton = nullptr;
};
