// Insulation detection: one panel per gun (five a page, arrows to turn the
// pages), the pole resistances refreshed once a second from the guns'
// records, and each gun's insulation detection switch (see
// InsulationDetectionFrame).
//
// Theme: "InsulationDetectionForm/..." rects "InsulationDetectionForm",
// "cancelLabel", "UpLabel", "DownLabel" (with pictures),
// "pInsulationDetectionFrame1" to "12" and the panel widgets; styles
// "pFrame", "FontStyle"; fonts "textsize2", "textsize3";
// "ParameterSetForm/cancelLabel" style, "ParameterSetForm/textsize1".
#pragma once

#include "screens/RecordScreens.h"

class InsulationDetectionFrame;
class TouchLabel;

class InsulationDetectionForm : public IInsulationDetectionForm {
    Q_OBJECT
public:
    static constexpr int kPanelsPerPage = 5;
    static constexpr int kPages = 3;

    explicit InsulationDetectionForm(QWidget *parent);

    QTimer *refreshTimer() override { return m_timer; }
    void initUIText() override;

    int currentPage() const { return iCurrentPage; }
    InsulationDetectionFrame *panel(int gun) const;
    TouchLabel *upButton() const { return UpLabel; }
    TouchLabel *downButton() const { return DownLabel; }
    TouchLabel *cancelButton() const { return cancelLabel; }

signals:
    void returnClose();
    void returnMessage(QString);

public slots:
    void on_UpLabel_clicked();
    void on_DownLabel_clicked();
    void ReceiveFromAppFrame(int index);
    void updateDispalyText();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUI();
    void on_clicked_change(int page);
    int gunCount() const;

    int iCurrentPage = 1;
    QTimer *m_timer = nullptr;
    TouchLabel *cancelLabel = nullptr;
    TouchLabel *UpLabel = nullptr;
    TouchLabel *DownLabel = nullptr;
};
