#include "Ocpp16DataTransfer.h"

#include "CIniRW.h"
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "COcpp16Util.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QString>

#include <cstring>
#include <strings.h>

namespace {

constexpr int32_t kAccepted = 1;
constexpr int32_t kRejected = 2;
constexpr int kQrMaxBytes = 511;

bool contains(const char *text, const char *word) { return ::strcasestr(text, word) != nullptr; }

const char *sysParamFile(int pile) { return pile == 0 ? SYS_PARAM_DC_FILE : SYS_PARAM_AC_FILE; }

// A QR text the start page can show: it fits the field whole and holds no
// control character (a line feed would also break the parameter file).
bool usableQrText(const QByteArray &text)
{
    if (text.size() > kQrMaxBytes)
        return false;
    for (const char c : text)
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            return false;
    return true;
}

// "setQRCode": the parameter file first, then the pile's text, then each
// gun's; a text that cannot be stored changes nothing.
bool setQrCode(int pile, const QByteArray &text)
{
    if (!usableQrText(text))
        return false;
    CIniRW ini;
    if (!ini.IniFileWrite(QString::fromLatin1(sysParamFile(pile)), QStringLiteral("SYS"), QStringLiteral("qrCode"),
                          QString::fromUtf8(text))) {
        ocpp::logPlatform(
            QStringLiteral("Recv/Cmd/06"), QStringLiteral("qrCode"),
            QStringLiteral("not written to %1: QR text unchanged").arg(QLatin1String(sysParamFile(pile))));
        return false;
    }
    setPileText(pile, &_SYS_pile_PARAM::qrCode, text);
    const QByteArray pileCode = pileText(pile, &_SYS_pile_PARAM::pileCode);
    const int mode = g_SYS_pileparam[0].QRCodeMode;
    const int guns = qBound(0, int(g_SYS_pileparam[pile].Qun_Cnt), MAX_GUNS);
    for (int g = 1; g <= guns; ++g)
        if (Charge_RunStopThread *t = chargeThread(pile, g))
            t->setQrCode(Charge_RunStopThread::makeQrCode(text, mode, pileCode, g));
    return true;
}

// Writes the answer from the reader at once: its data is dynamic and does
// not go through the pump's argument block.
void encodeSendBuf06(COcpp16PlatFormReadThread &r, const QByteArray &rawId, const _OCPP16_DATA_06_REQ &req,
                     const _OCPP16_DATA_06_CONF &conf)
{
    r.writeCallResult(OCPP16_DataTransfer, rawId, COcpp16Util::encodeJson06(req, conf));
}

void handleRecvBuf06(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_06_REQ req;
    _OCPP16_DATA_06_CONF conf;
    switch (COcpp16Util::parseJson06(m.payload, m.rawId, conf, req)) {
    case 0:
        break;
    case 1:
        r.writeCallError(m.rawId, "OccurenceConstraintViolation", "vendorId is required");
        return;
    default:
        r.writeCallError(m.rawId, "TypeConstraintViolation", "vendorId, messageId and data are texts");
        return;
    }
    const int pile = r.pileIndex();
    const bool qor = g_SYS_pileparam[0].use_shelf != 0;
    conf.status = kRejected;
    conf.dataPresent = 0;
    if (req.messageId[0] == '\0') {
        // nothing asked
    } else if (std::strcmp(req.vendorId, ocpp16::kQrVendorId) == 0) {
        if (contains(req.messageId, "getQrCode")) {
            conf.status = kAccepted;
            conf.dataPresent = 1;
            if (!qor)
                conf.data = pileText(pile, &_SYS_pile_PARAM::qrCode);
        } else if (contains(req.messageId, "setQRCode")) {
            conf.status = setQrCode(pile, req.data) ? kAccepted : kRejected;
        }
    } else if (textOf(req.vendorId) == pileText(pile, &_SYS_pile_PARAM::chargePointVendor)) {
        if (contains(req.messageId, "getChargingProfiles")) {
            conf.status = kAccepted;
            conf.dataPresent = 1;
            if (qor)
                COcpp16Util::encodeJson06ExtQor(conf.data);
        } else if (contains(req.messageId, "setChargingProfiles")) {
            conf.status = COcpp16Util::parseJson06ExtQor(req.data) == 0 ? kAccepted : kRejected;
        }
    }
    encodeSendBuf06(r, m.rawId, req, conf);
}

} // namespace

namespace ocpp16 {

uint8_t sendDataTransfer(COcpp16PlatFormWritThread &writer, const QByteArray &vendorId, const QByteArray &messageId,
                         const QByteArray &data)
{
    _OCPP16_DATA_06_REQ req;
    _OCPP16_DATA_06_CONF conf; // status 0: a CALL
    copyText(req.head.action, COcpp16Util::getCmdName(OCPP16_DataTransfer));
    copyText(req.vendorId, vendorId);
    copyText(req.messageId, messageId);
    req.data = data;
    if (!writer.encodeCall(0, OCPP16_DataTransfer, COcpp16Util::encodeJson06(req, conf)))
        return 1;
    return writer.Ocpp16SendBuf(OCPP16_DataTransfer, 0, true);
}

void registerDataTransfer()
{
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_DataTransfer, handleRecvBuf06);
    // Nothing waits for the answers to the station's reports: they are dropped.
    COcpp16PlatFormReadThread::setAnswerHandler(OCPP16_DataTransfer,
                                                [](COcpp16PlatFormReadThread &, const OcppMessage &) {});
}

} // namespace ocpp16
