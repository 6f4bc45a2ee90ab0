// The UI signal hub: screens that do not know each other exchange five
// notifications through it. GUI thread only; no worker thread emits a hub
// signal or connects to one.
//
// Nothing emits a hub signal by calling it. A screen feeds the hub with a
// signal-to-signal connection from its own signal, made in its constructor,
// and a receiving screen connects the hub to its slot in its constructor:
//
//   // a screen that reports messages to the header
//   connect(this, &Screen::returnMessage,
//           TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage);
//   // the header
//   connect(TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage,
//           this, &UHeaderForm::ReceiveErrorMessageSingal);
//
// Connections end with the screen that made them; a signal without a
// receiver is lost.
//
//   sigReForLanguageChange     fed by LanguageSetForm::returnClose; the main
//                              window and the settings menu re-apply texts
//   sigReForErrorMessage       fed by returnMessage of the main window and of
//                              the settings, records and maintenance screens;
//                              the header shows the text
//   sigReForJapPicChange       fed by FactoryParameterForm::returnJapPicChange;
//                              the home pages redraw their gun pictures
//   sigReForMaintenanceRetime  fed by MaintainSetForm::returnRetime; the main
//                              window clears its maintenance-due flag
//   sigReForSwitchChange       fed by MaintainSetForm::returnSwitchState; the
//                              in-charge screen takes it (no action)
#pragma once

#include <QObject>
#include <QString>

class TransmitSignals : public QObject {
    Q_OBJECT
public:
    // The one hub, made on first use and kept until the process ends.
    static TransmitSignals *GetInstance();

signals:
    void sigReForLanguageChange();
    void sigReForErrorMessage(QString);
    void sigReForJapPicChange();
    void sigReForMaintenanceRetime();
    void sigReForSwitchChange(bool);

private:
    TransmitSignals() = default;
};
