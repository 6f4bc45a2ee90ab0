// Paging a module firmware image out to the module (command 0x27). The module
// drives the paging with report 0x28; a stall check ends a transfer that the
// module stopped answering.
#include "ccm/CCM_WriteThread.h"

#include "ccm/CcmFrame.h"
#include "records/GunRuntime.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QFile>

namespace {

// The image and its 0xFF fill must fit the image buffer.
constexpr int MAX_IMAGE_BYTES = (CCM_WriteThread::IMAGE_BUFFER / ccm::PAGE_SIZE) * ccm::PAGE_SIZE;

} // namespace

bool CCM_WriteThread::loadImage()
{
    QFile f(upgradeFilePathText());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() <= 0 || f.size() > MAX_IMAGE_BYTES) {
        qWarning().noquote() << QStringLiteral("module image of %1 bytes refused").arg(f.size());
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.size() != f.size())
        return false;
    m_image = ccm::FirmwareImage::fromBytes(bytes);
    imageCrc = m_image.crc;
    totalPageNum.store(m_image.pages);
    imageSize.store(m_image.size);
    return true;
}

void CCM_WriteThread::upgradeControler()
{
    bool stallCheck = false;
    const qint64 now = tcu::monoMs();
    if (imageSize.load() == 0) {
        upgradeRestarts = 0;
        m_stallCheckDue = now + STALL_CHECK_MS;
        if (!loadImage()) {
            endUpgrade(2);
            return;
        }
        pageNum.store(1);
        ccm_cmd_Post(0, ccm::CMD_FIRMWARE_PAGE);
        qInfo("!!!!totalFileBytes = %d", imageSize.load());
        qInfo("!!!!totalPageNum = %d", totalPageNum.load());
    }

    if (pageNum.load() > totalPageNum.load()) {
        ccm_cmd_Clear(0, ccm::CMD_FIRMWARE_PAGE);
        endUpgrade(0);
        return;
    }
    if (Get_ccm_cmd_Signal(0, ccm::CMD_FIRMWARE_PAGE)) {
        const int page = pageNum.load();
        if (page == pageNum_old) {
            if (++pageNum_SameCnt > STALL_RESTARTS)
                m_stallCheckDue = now;
        } else {
            pageNum_SameCnt = 0;
        }
        pageNum_old = page;
        qInfo("!!!!currPageNum = %d", page);
        handSendBuf27();
        tcu::sleepMs(5);
    }

    // The stall check is due every 2.5 s of the transfer, measured on the
    // clock, or at once after the same page went out too often.
    if (tcu::monoMs() >= m_stallCheckDue)
        stallCheck = true;
    if (stallCheck) {
        m_stallCheckDue = tcu::monoMs() + STALL_CHECK_MS;
        ++upgradeRestarts;
        pageNum_SameCnt = 0;
        if (upgradeRestarts > STALL_RESTARTS) {
            ccm_cmd_Clear(0, ccm::CMD_FIRMWARE_PAGE);
            endUpgrade(2);
        }
    }
}

void CCM_WriteThread::endUpgrade(int state)
{
    upgradeState.store(state);
    imageSize.store(0);
    // The pile thread's firmware step waits for the transfer to end.
    wakeGun(CCM_DC_AC, 0);
}

void CCM_WriteThread::pageResult(int result, int page)
{
    switch (result) {
    case 0:
        pageNum.fetch_add(1);
        ccm_cmd_Post(0, ccm::CMD_FIRMWARE_PAGE);
        break;
    case 1:
        if (page < 1 || page > totalPageNum.load()) {
            // A page the image does not have: the transfer cannot go on.
            ccm_cmd_Clear(0, ccm::CMD_FIRMWARE_PAGE);
            upgradeState.store(2);
            wakeGun(CCM_DC_AC, 0);
            break;
        }
        pageNum.store(page);
        ccm_cmd_Post(0, ccm::CMD_FIRMWARE_PAGE);
        break;
    case 2:
        upgradeState.store(2);
        wakeGun(CCM_DC_AC, 0);
        break;
    default:
        break;
    }
}
