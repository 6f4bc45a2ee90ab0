// Manual charging: each gun's five voltage / current / duration segments,
// edited in the gun's charging thread object and saved one segment at a time
// in the gun parameter database, and the gun's manual charge request. The
// charging thread runs the segments; this screen only edits them, toggles the
// request and shows the gun's live values.
//
// One instance for the process. Openers, at every opening:
//
//   auto *form = BlindChargeSetForm::Instance(this);
//   if (!form->pUpdateTimer->isActive())
//       form->pUpdateTimer->start(500);
//   form->iGunNo = gun;             // the settings menu opens gun 1
//   form->initUIText();
//   form->show();
//
// Entries are judged on their full value: voltage and current are taken from
// the decimal text in tenths exactly; a voltage outside the pile limits
// becomes 86.0 V, a current above the gun's maximum becomes that maximum; a
// duration must be a whole number of minutes from 0 to 65535, otherwise it is
// refused and the stored value shows again. An empty entry saves nothing.
//
// Theme: "BlindChargeSetForm/..." rects of every widget below, styles
// "pFrame", "FontStyle", "vVDCLineEdit", "SetVDCLineEdit", "SetVCCLineEdit",
// "pTableWidget", "startLabelNoSel", "startLabelSel", "cancelLabel",
// pictures "UpLabel", "DownLabel", numbers "iDefaultSectionSize",
// "iFixedHeight", "iRowHeight", fonts "textsize1" to "textsize4" and
// "ParameterSetForm/textsize1".
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

class CNumKeyBoardDialog;
class QFrame;
class QLabel;
class QTableWidget;
class QTimer;
class TouchLabel;

class BlindChargeSetForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegments = 5;
    // Shown and stored for a voltage outside the pile limits (86.0 V).
    static constexpr uint16_t kFallbackVoltage = 860;
    static constexpr int kMaxMinutes = 65535;
    // Values of the manual charge request.
    static constexpr uint8_t kRequestOff = 0;
    static constexpr uint8_t kRequestOn = 1;

    static BlindChargeSetForm *Instance(QWidget *parent);
    static BlindChargeSetForm *self;

    // Current gun, 1 to the gun count.
    int iGunNo = 1;
    // Live-value refresh (UpdateStructData); started by the openers.
    QTimer *pUpdateTimer = nullptr;

    void initUIText();

    // The segment fields: kind 0 voltage, 1 current, 2 duration.
    TouchLabel *segmentField(int kind, int segment) const;
    TouchLabel *startButton() const { return startLabel; }
    TouchLabel *cancelButton() const { return cancelLabel; }
    TouchLabel *prevGunButton() const { return UpLabel; }
    TouchLabel *nextGunButton() const { return DownLabel; }
    // Null before the first field touch.
    CNumKeyBoardDialog *keypad() const;

public slots:
    void on_TouchLabel_clicked(QString name);
    void ReceiveValueFromKeyBoard(QString name, QString value);
    void EditingTouchLabelFinishedSlot(QString name);
    void refreshSetVDCLineEdit(uint8_t segment, uint16_t value);
    void refreshSetVCCLineEdit(uint8_t segment, uint16_t value);
    void on_startBtn_clicked();
    void on_UpLabel_clicked();
    void on_DownLabel_clicked();
    void on_cancelLabel_clicked();
    void UpdateStructData();

protected:
    // Presses on the background go nowhere.
    void mousePressEvent(QMouseEvent *) override {}

private:
    explicit BlindChargeSetForm(QWidget *parent);

    void setupUI();
    int gunCount() const;
    void showPagingButtons();
    // Shows the request state of the current gun; returns the flag read.
    uint8_t startButtonState();
    void fillFromRecord();
    void showLiveStatus();
    void showSegment(int segment);
    // Judges, stores and saves one entry of a field.
    void finishEntry(int kind, int segment, const QString &text);
    void setTitle();

    // The texts of the screen, in building order.
    enum Text {
        kTitle,
        kVoltageCaption,
        kCurrentCaption,
        kVoltageValue,
        kCurrentValue,
        kGunStatusCaption,
        kConnectedValue,
        kWorkStatusCaption,
        kWorkInfoValue,
        kTextCount
    };

    QFrame *pFrame = nullptr;
    QLabel *m_texts[kTextCount] = {};
    QTableWidget *pTableWidget = nullptr;
    TouchLabel *m_fields[3][kSegments] = {};
    TouchLabel *startLabel = nullptr;
    TouchLabel *cancelLabel = nullptr;
    TouchLabel *UpLabel = nullptr;
    TouchLabel *DownLabel = nullptr;
    QPointer<CNumKeyBoardDialog> pCNumKeyBoardDialog;
};
