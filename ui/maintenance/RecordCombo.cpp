/*
 * Creates the filter combos in a shared style and fills one with the guns of the current
 * DC_AC_mode.
 */
#include "RecordCombo.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"

#include <QComboBox>
#include <QListView>

namespace recordcombo {

QComboBox *add(QWidget *parent, const QString &name, const QString &rectKey, int listHeight)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(SpecSetting::getRect(rectKey));
    // Parented to the combo, so it is deleted along with it.
    auto *list = new QListView(combo);
    list->setFont(SpecSetting::getFont(QStringLiteral("NetworkParameterForm/textsize2")));
    if (listHeight > 0)
        list->setFixedHeight(listHeight);
    combo->setView(list);
    combo->setStyleSheet(SpecSetting::getStyle(QStringLiteral("NetworkParameterForm/vComPlatformSel")));
    combo->setFocusPolicy(Qt::NoFocus);
    return combo;
}

int fillGuns(QComboBox *combo, const QString &allGuns)
{
    // Emptied first so that repeated fills do not pile up items.
    combo->clear();
    if (!allGuns.isEmpty())
        combo->addItem(allGuns);
    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    // Guns count from 1. With an allGuns text, gun g sits at index g, without one at g - 1; two
    // guns plus that text return 3.
    for (int g = 1; g <= guns; ++g)
        combo->addItem(SpecSetting::GunIndexToCharacter(g));
    return combo->count();
}

} // namespace recordcombo
