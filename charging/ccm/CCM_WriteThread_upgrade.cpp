// Paging a module firmware image out to the module (command 0x27). The module
// drives the paging with report 0x28; a stall check ends a transfer that the
// module stopped answering.
#include "ccm/CCM_WriteThread.h"

#include "ccm/CcmFrame.h"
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
    if (imageSize.load() == 0) {
        upgradeRestarts = 0;
        if (!loadImage()) {
            upgradeState.store(2);
            imageSize.store(0);
            return;
        }
        pageNum.store(1);
        ccm_cmd_Post(0, ccm::CMD_FIRMWARE_PAGE);
        qInfo("!!!!totalFileBytes = %d", imageSize.load());
        qInfo("!!!!totalPageNum = %d", totalPageNum.load());
    }

    if (pageNum.load() > totalPageNum.load()) {
        ccm_cmd_Clear(0, ccm::CMD_FIRMWARE_PAGE);
        upgradeState.store(0);
        imageSize.store(0);
        return;
    }
    if (Get_ccm_cmd_Signal(0, ccm::CMD_FIRMWARE_PAGE)) {
        const int page = pageNum.load();
        if (page == pageNum_old) {
            if (++pageNum_SameCnt > STALL_RESTARTS)
                upgradeCountdown = 0;
        } else {
            pageNum_SameCnt = 0;
        }
        pageNum_old = page;
        qInfo("!!!!currPageNum = %d", page);
        handSendBuf27();
        tcu::sleepMs(5);
    }

    if (upgradeCountdown > 0) {
        --upgradeCountdown;
    } else {
        stallCheck = true;
    }
    if (stallCheck) {
        upgradeCountdown = STALL_PASSES;
        ++upgradeRestarts;
        pageNum_SameCnt = 0;
        if (upgradeRestarts > STALL_RESTARTS) {
            ccm_cmd_Clear(0, ccm::CMD_FIRMWARE_PAGE);
            upgradeState.store(2);
            imageSize.store(0);
        }
    }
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
            break;
        }
        pageNum.store(page);
        ccm_cmd_Post(0, ccm::CMD_FIRMWARE_PAGE);
        break;
    case 2:
        upgradeState.store(2);
        break;
    default:
        break;
    }
}
