// The AC energy meter's live readings: work status, energy register and the
// voltage, current, power factor and power of the three phases, refreshed
// once a second while shown. Each refresh copies the whole reading under the
// module records' lock, so the labels never mix two reports.
//
// Opener steps (the in-charge screen makes it once, as its child):
//
//   if (!form->refreshTimer()->isActive())
//       form->refreshTimer()->start(1000);
//   form->initUIText();          // texts, and the readings at once
//   form->show();
//
// The close label stops the timer and closes the screen.
//
// Theme: section [ACEleMeterDataForm] (rects of the form and every widget,
// FrameLine2_6<i>, FrameLine2_11<j>), "MaintainSetForm/FrameLine",
// "MaintainSetForm/vlabMaintainTime", "MaintainSetForm/textsize1",
// "NetworkParameterForm/vlabLoGateWay0Value", "mainwidget/vlabWork",
// "vlabFault", "textsize7", "ParameterSetForm/cancelLabel", "textsize1".
#pragma once

#include "AcMeterText.h"
#include "screens/RecordScreens.h"

class QFrame;
class QLabel;
class QTimer;
class TouchLabel;

class ACEleMeterDataForm : public IACEleMeterDataForm {
    Q_OBJECT
public:
    explicit ACEleMeterDataForm(QWidget *parent);
    ~ACEleMeterDataForm() override;

    QTimer *refreshTimer() override { return m_refreshTimer; }
    void initUIText() override;
    void updateMeterData();

    TouchLabel *closeLabel() const { return cancelLabel; }
    const acmeter::ReadingLabels &readingLabels() const { return m_readings; }

private:
    void setupUI();
    QLabel *label(const QString &name, const QString &styleKey);

    QTimer *m_refreshTimer = nullptr;
    TouchLabel *cancelLabel = nullptr;
    QFrame *pFrame = nullptr;
    static constexpr int kCaptionCount = 6;
    QLabel *m_captions[kCaptionCount] = {};
    QLabel *vlabShowL[acmeter::kPhases] = {};
    acmeter::ReadingLabels m_readings;
};
