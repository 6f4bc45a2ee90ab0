// The per-gun user settings: one panel per gun, four to a page. The settings
// menu creates it once with the main window as parent and runs initUIText
// before every showing:
//
//   form = new UserParameterForm(mainWindow);
//   ...
//   form->initUIText();       // page 1, texts, values, access level
//   form->show();
//
// The panels are built for the gun count of the moment the screen is built;
// later loops over the guns use the count of their moment and skip a gun
// without a panel. Only one gun's keyboards and confirmation are open at a
// time; turning the page closes them all. Closing stores every panel's
// choices (AppUserFrame::storeChoices).
//
// Theme: "UserParameterForm/UserParameterForm", "UserParameterForm/cancelLabel",
// "UserParameterForm/UpLabel", "UserParameterForm/DownLabel" (rect and
// picture), "UserParameterForm/pAppUserFrame<gun>"; shared
// "ParameterSetForm/cancelLabel", "ParameterSetForm/textsize1"; texts
// "ParameterSetForm.cancelLabel", "AppUserFrame.vMessage".
#pragma once

#include <QString>
#include <QWidget>

class AppUserFrame;
class TouchLabel;

class UserParameterForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGunsPerPage = 4;

    explicit UserParameterForm(QWidget *parent);
    ~UserParameterForm() override;

    void initUIText();
    // Shows page (1 to the last page of the gun count).
    void on_clicked_change(int page);

    int currentPage() const { return m_page; }
    // Null for a gun without a panel.
    AppUserFrame *frame(int gun) const;

signals:
    void returnMessage(QString text);

public slots:
    void on_UpLabel_clicked();
    void on_DownLabel_clicked();
    void ReceiveFromAppUserFrame();
    void on_AppUserFrame_sendAppObj(int gunIndex);
    void on_cancelLabel_clicked();

private:
    void setupUI();
    int lastPage() const;

    int m_page = 1;
    TouchLabel *cancelLabel = nullptr;
    TouchLabel *UpLabel = nullptr;
    TouchLabel *DownLabel = nullptr;
};
