// The bill of the charge that has just ended on a gun: the gun's newest
// finished record of the charge history, read again at every showing.
//
// Opener steps: create it once with the gun and a parent, connect
// returnClose(), then at each showing
//
//   bill->setGun(gun);
//   bill->initUIText();      // texts, fonts and the newest finished record
//   bill->show();
//
// The close label sets the overlay state iswichSetCVDEnable to 0, emits
// returnClose() and hides the form. The total-cost row follows the pile's
// billFEEShow as it was when the form was built. The user id is masked by
// the one rule (IdMask.h); the end reason is in the driver's words. A charge
// that ended while the charger module could not be reached has a row more:
// after when its energy is unknown (the figures above are the last known).
//
// Theme: every widget's own key under "ChargeOrderForm/" (layout), the style
// "ChargeOrderForm/FontStyle" of every text label and "ChargeOrderForm/pFrameTop",
// fonts "ChargeOrderForm/textsize2" (title, captions) and "ChargeOrderForm/textsize3"
// (values); the close label borrows the settings menu's look
// ("ParameterSetForm/cancelLabel", "ParameterSetForm/textsize1",
// "ParameterSetForm.cancelLabel"); start types are the list
// "ChargeRecordForm.vlabMidText16Value".
#pragma once

#include "records/GunRecords.h"

#include <QList>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class TouchLabel;

class ChargeOrderForm : public QWidget {
    Q_OBJECT
public:
    ChargeOrderForm(int gun, QWidget *parent);
    ~ChargeOrderForm() override;

    int gun() const { return m_gun; }
    void setGun(int gun) { m_gun = gun; }

    void initUIText();
    void setupUIValue();
    // Display text of a start type: items 1 to 5 of the start-type list,
    // empty for any other type.
    static QString GetStartup(int startType);

signals:
    void returnClose();

private slots:
    void closeBill();

private:
    struct Row {
        QLabel *caption;
        QLabel *value;
    };

    void setupUI();
    QLabel *makeLabel(const QString &key, QWidget *parent, Qt::Alignment align, bool translucent);
    void fillValues(const Gun_Data_record &record);

    int m_gun;
    bool m_showFee;
    std::unique_ptr<Gun_Data_record> m_record;
    TouchLabel *cancelLabel = nullptr;
    QFrame *pFrameTop = nullptr;
    QLabel *vlabTopText = nullptr;
    QList<Row> m_rows;
};
