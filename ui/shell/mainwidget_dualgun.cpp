// The double-gun and dual-BMS buttons over the home pages: pairing the two
// guns of the page in view, choosing the pair's BMS mode, following changes
// made by the charger-module side, and the buttons' look for the page.
#include "mainwidget.h"

#include "CDb.h"
#include "ScrollHome.h"
#include "ShellParamFile.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "widgets/TouchLabel.h"

#include <QImage>
#include <QPixmap>

// Page p holds guns 2p+1 and 2p+2, and both buttons act on that pair only while pairSwitchable
// allows it. A tap stores the new choice and redraws; refresh_vlabDualImg_Status works the other
// way, taking changes from the run-time records and the settings file into the window. Both paths
// end in m_doubleGunPair and m_dualBmsMode, from which UpdateHomesStackedIndexPic draws, so these
// must be set before it is called. Show_tow_gun_mod, indexed by gun number, remembers the pairing
// last taken over, so that a difference from the records reveals a change.
int Show_tow_gun_mod[13] = {};

namespace {

const int kPages = 6;

// Built on the first call and shared afterwards, so the taps and the refresh use one object for
// BMSDOUBLMOD.
const shell::ParamFile &standardFile()
{
    static const shell::ParamFile file(SYS_STANDARD_FILE);
    return file;
}

QString bmsKey(int page) { return QStringLiteral("BMS_index%1").arg(page); }

// -1: no run-time record.
int workStatus(int gun)
{
    if (gun < 1 || gun > MAX_GUNS)
        return -1;
    const Charge_RunStopThread *t = Charge_RunStop_Thread[gunIndex(DC_AC_mode, gun)];
    return t ? t->gunDataCopy().Work_Status : -1;
}

bool busy(int status)
{
    return status == WORK_STARTING || status == WORK_CHARGING || status == WORK_FINISHED || status == WORK_START_FAILED;
}

// The page's pair may be switched: its first gun has a record and neither
// gun of the pair is starting, charging, finishing or failed to start.
bool pairSwitchable(int firstGun)
{
    const int first = workStatus(firstGun);
    if (first < 0 || busy(first))
        return false;
    // The second gun may lack a record: its -1 is not a busy status, so it does not block the
    // pair.
    return !busy(workStatus(firstGun + 1));
}

// Returns the record's own atomic by reference, so assigning to the result changes the shared
// record itself.
AtomicValue<uint8_t> &twoGunMode(int gun) { return g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)].two_gun_mod; }

} // namespace

void mainwidget::on_vlabDualImg_clicked()
{
    const int page = homesStacked.currentIndex();
    if (page < 0 || page >= kPages)
        return;
    const int g = 2 * page + 1;
    if (g + 1 > MAX_GUNS || !pairSwitchable(g))
        return;
    // Only 0 and 1 toggle. With another value nothing is stored and the tap just refreshes the
    // page.
    if (m_doubleGunPair[page] == 0 || m_doubleGunPair[page] == 1) {
        const int value = m_doubleGunPair[page] == 0 ? 1 : 0;
        // Both guns get the same value, in the database and in the records, because
        // refresh_vlabDualImg_Status takes over a pairing only when both guns have changed.
        CDb::saveGun_SYS_PARAM(g, DC_AC_mode, QStringLiteral("two_gun_mod"), value);
        CDb::saveGun_SYS_PARAM(g + 1, DC_AC_mode, QStringLiteral("two_gun_mod"), value);
        twoGunMode(g) = uint8_t(value);
        twoGunMode(g + 1) = uint8_t(value);
        m_doubleGunPair[page] = value;
    }
    homesStacked.CheckGunStatus(g);
    UpdateHomesStackedIndexPic();
    SendClickTohomesStacked();
}

void mainwidget::on_vlabDualBMS_clicked()
{
    const int page = homesStacked.currentIndex();
    if (page < 0 || page >= kPages)
        return;
    const int g = 2 * page + 1;
    if (!pairSwitchable(g))
        return;
    // 1 becomes 2 and 2 becomes 1; a page holding neither, such as 0, goes to 2.
    const int mode = m_dualBmsMode[page] == 1 ? 2 : m_dualBmsMode[page] == 2 ? 1 : 2;
    m_dualBmsMode[page] = mode;
    standardFile().write("BMSDOUBLMOD", bmsKey(page), mode);
    UpdateHomesStackedIndexPic();
    homesStacked.CheckGunStatus();
}

void mainwidget::refresh_vlabDualImg_Status(int gun)
{
    if (gun <= 0 || gun > MAX_GUNS)
        return;
    const int p = (gun - gun % 2) / 2;
    if (p >= kPages)
        return;
    const int first = 2 * p + 1;
    const int second = first + 1;
    // Taken in one exchange: a mark set meanwhile stays for the next tick.
    const bool changed = CUtil::TakeDoubleModeFlag(gun);
    // Used only when the file has no key for the page; a stored value replaces it below.
    int mode = CUtil::GetDoubleMode(gun);
    // With 0 and 0 remembered, records at 1 and 0 are not yet a move; only 1 and 1 is taken over.
    // A pair caught between its two writes is therefore left for a later call.
    const bool pairMoved = second <= MAX_GUNS && Show_tow_gun_mod[first] != twoGunMode(first)
                           && Show_tow_gun_mod[second] != twoGunMode(second);

    if (!changed && !pairMoved)
        return;
    if (changed) {
        const shell::ParamFile &standard = standardFile();
        if (standard.present("BMSDOUBLMOD", bmsKey(p))) {
            mode = standard.number("BMSDOUBLMOD", bmsKey(p));
            // A stored value such as 0 or 7 becomes 2 and is written back, so the file and the
            // button agree.
            if (mode != 1 && mode != 2) {
                mode = 2;
                standard.write("BMSDOUBLMOD", bmsKey(p), 2);
            }
        }
        m_dualBmsMode[p] = mode;
    }
    if (pairMoved) {
        m_doubleGunPair[p] = twoGunMode(first);
        Show_tow_gun_mod[first] = twoGunMode(first);
        Show_tow_gun_mod[second] = twoGunMode(second);
    }
    homesStacked.CheckGunStatus(first);
    UpdateHomesStackedIndexPic();
    SendClickTohomesStacked();
}

void mainwidget::UpdateHomesStackedIndexPic()
{
    const int page = homesStacked.currentIndex();
    if (page < 0 || page >= kPages || !vlabDualImg || !vlabDualBMS)
        return;
    const QString picture = m_doubleGunPair[page] != 0 ? QStringLiteral("mainwidget/vlabDualImg1")
                                                       : QStringLiteral("mainwidget/vlabDualImg0");
    // Loaded only when the page's look changes: this runs on every tick.
    if (picture != m_dualImgPicture) {
        // Remembered before the load, so a picture that cannot be read is not tried again on each
        // tick.
        m_dualImgPicture = picture;
        const QImage image(SpecSetting::getPicture(picture));
        if (!image.isNull())
            vlabDualImg->setPixmap(
                QPixmap::fromImage(image).scaled(vlabDualImg->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        vlabDualImg->setScaledContents(true);
    }
    const int standard = gunStandard(2 * page + 1);
    if (g_SYS_pileparam[DC_AC_mode].Qun_Cnt < 2) {
        if (!vlabDualImg->isHidden())
            vlabDualImg->hide();
        if (!vlabDualBMS->isHidden())
            vlabDualBMS->hide();
    } else {
        // The BMS button needs a paired page and a nonzero standard for the page's first gun.
        const bool bms = standard != 0 && m_doubleGunPair[page] != 0;
        // Equality means the label is in the wrong state: hidden but wanted, or shown but
        // unwanted.
        if (vlabDualBMS->isHidden() == bms)
            vlabDualBMS->setVisible(bms);
    }
    vlabDualBMS->setText(SpecSetting::getMsg(m_dualBmsMode[page] == 1 ? QStringLiteral("mainwidget.vlabDualBMS1")
                                                                      : QStringLiteral("mainwidget.vlabDualBMS2")));
}
