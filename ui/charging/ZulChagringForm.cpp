#include "ZulChagringForm.h"

#include <QTimer>

ZulChagringForm::ZulChagringForm(int gun, QWidget *parent) : IZulChagringForm(parent), m_gun(gun)
{
    setWindowTitle(QStringLiteral("ZulChagringForm"));
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &ZulChagringForm::updateDispalyText);
}

ZulChagringForm::~ZulChagringForm() = default;

void ZulChagringForm::setGunNo(int gun)
{
    m_gun = gun;
}

void ZulChagringForm::initUIText(bool keepPanel)
{
    (void)keepPanel;
}

void ZulChagringForm::updateDispalyText()
{
}
