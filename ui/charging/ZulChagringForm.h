// The in-charge screen of one gun: the gun's live values once a second, the
// battery data panel, the stop by start type, the bill when the charge ends,
// the double-gun pair switch and the ways to the records, tariff chart,
// manual charging and AC meter screens.
//
// Openers, at every opening: setGunNo(gun); initUIText(keepPanel); start
// updateTimer() when it is not running; show().
#pragma once

#include "screens/ChargingScreens.h"

class QTimer;

class ZulChagringForm : public IZulChagringForm {
    Q_OBJECT
public:
    ZulChagringForm(int gun, QWidget *parent);
    ~ZulChagringForm() override;

    void setGunNo(int gun) override;
    int gunNo() const override { return m_gun; }
    QTimer *updateTimer() override { return m_updateTimer; }
    void initUIText(bool keepPanel) override;

public slots:
    void updateDispalyText();

private:
    int m_gun;
    QTimer *m_updateTimer = nullptr;
};
