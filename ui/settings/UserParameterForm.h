// The per-gun user settings: one panel per gun, four to a page. The settings
// menu creates it once with the main window as parent and runs initUIText
// before every showing:
//
//   form = new UserParameterForm(mainWindow);
//   ...
//   form->initUIText();       // page 1, texts, values, access level
//   form->show();
#pragma once

#include <QString>
#include <QWidget>

class UserParameterForm : public QWidget {
    Q_OBJECT
public:
    explicit UserParameterForm(QWidget *parent);
    ~UserParameterForm() override;

    void initUIText();

signals:
    void returnMessage(QString text);
};
