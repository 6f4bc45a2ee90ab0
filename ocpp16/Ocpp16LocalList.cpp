/*
 * Answers the central system's questions about the local authorisation list and applies the lists
 * it sends. A reader handler parses the request, decides the result with the pile's keys and CDb,
 * and posts it in an answer block on slot 0. The encoder in the writer reads that block and only
 * formats it. Handler and encoder therefore have to agree on the block's layout: a 32-bit version
 * for GetLocalListVersion, a status byte for SendLocalList.
 */
#include "Ocpp16LocalList.h"

#include "CDb.h"
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "COcpp16Util.h"
#include "OcppAnswerBlock.h"
#include "OcppLog.h"
#include "records/Ocpp16Keys.h"

#include <QDebug>

#include <cstring>
#include <string>

namespace {

// The values index the text table in encodeSendBuf22. Counting starts at 1, so a zero byte gives
// an empty text instead of "Accepted".
enum SendLocalListStatus : uint8_t { kAccepted = 1, kFailed = 2, kNotSupported = 3, kVersionMismatch = 4 };

// The array size N comes from the field itself. A missing member leaves the field as it was.
template <size_t N>
void copyMember(const ocpp::CJsonObject &o, const char *key, char (&field)[N])
{
    std::string text;
    if (o.get(key, text))
        copyText(field, text.c_str(), text.size());
}

// One AuthorizationData; members the request lacks stay empty, so an entry
// without idTagInfo has an empty status.
_OCPP16_AUTHORIZATIONDATA parseAuthorizationData(const ocpp::CJsonObject &o)
{
    _OCPP16_AUTHORIZATIONDATA e;
    copyMember(o, "idTag", e.idTag);
    ocpp::CJsonObject info;
    // Without idTagInfo only the idTag is filled, and the entry still goes into the list.
    if (o.get("idTagInfo", info)) {
        copyMember(info, "expiryDate", e.expiryDate);
        copyMember(info, "parentIdTag", e.parentIdTag);
        copyMember(info, "status", e.status);
    }
    return e;
}

void parseJson22(const OcppMessage &m, _OCPP16_DATA_22_REQ &req)
{
    copyText(req.head.uniqueId, m.uniqueId);
    copyText(req.head.action, "SendLocalList");
    m.payload.get("listVersion", req.listVersion);
    std::string type;
    m.payload.get("updateType", type);
    req.updateType = COcpp16Util::getUpdateType(type.c_str());
    ocpp::CJsonObject list;
    // A missing list, or a value that is not an array, leaves the request with no entries; that
    // alone is no error here.
    if (m.payload.get("localAuthorizationList", list) && list.isArray()) {
        const int n = list.getArraySize();
        for (int i = 0; i < n; ++i) {
            ocpp::CJsonObject item;
            // An item that cannot be read is left out, so the entry count checked later covers
            // only the entries that were parsed.
            if (list.get(i, item))
                req.localAuthorizationList.append(parseAuthorizationData(item));
        }
    }
}

// ---- GetLocalListVersion (21) ------------------------------------------------

void handleRecvBuf21(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    const int pile = r.pileIndex();
    // -1 tells the central system that the list is not enabled; the database is not asked in that
    // case.
    const int32_t version = ocpp16_keys[pile].LocalAuthListEnabled ? CDb::getLocalListVersion(pile) : -1;
    SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
    // The version needs four bytes, more than the status byte of answerBlock can hold, so it is
    // written over the start of the block. encodeSendBuf21 reads it back in the same way.
    std::memcpy(b.data(), &version, sizeof version);
    r.OCPP16_SendSignal_Post(0, OCPP16_GetLocalListVersion, &b);
}

void encodeSendBuf21(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_GetLocalListVersion);
    int32_t version = 0;
    std::memcpy(&version, b.data(), sizeof version);
    w.writeCallResult(OCPP16_GetLocalListVersion, ocpp::blockRawId(b),
                      QByteArrayLiteral("{\"listVersion\":") + QByteArray::number(version) + '}');
}

// ---- SendLocalList (22) ---------------------------------------------------------

uint8_t applyList(int pile, const _OCPP16_DATA_22_REQ &req)
{
    const _OCPP16_KEYS &k = ocpp16_keys[pile];
    if (!k.LocalAuthListEnabled)
        return kNotSupported;
    const int n = req.localAuthorizationList.size();
    if (req.updateType == CDb::AUTH_UPDATE_DIFFERENTIAL) {
        const int stored = CDb::getLocalListVersion(pile);
        // A differential update must raise the version. With 5 stored, 5 gives VersionMismatch and
        // 6 goes on. A full list is not compared, so it may also set a lower version.
        if (req.listVersion <= stored) {
            qDebug().noquote() << QStringLiteral("!!!---listVersion = %1, getLocalListVersion = %2---!!!")
                                      .arg(req.listVersion)
                                      .arg(stored);
            return kVersionMismatch;
        }
        // Only the size of this one request can be judged here, because its entries may change or
        // remove stored ones instead of adding to them.
        if (n > k.SendLocalListMaxLength)
            return kFailed;
    } else if (n > k.SendLocalListMaxLength || n > k.LocalAuthListMaxLength) {
        // a full list replaces the stored one: only its own entries count
        return kFailed;
    }
    // the resulting length is checked inside the update's transaction
    return CDb::updateLocalList(pile, req.listVersion, req.updateType, req.localAuthorizationList,
                                k.LocalAuthListMaxLength)
               ? kAccepted
               : kFailed;
}

void handleRecvBuf22(COcpp16PlatFormReadThread &r, const OcppMessage &m)
{
    _OCPP16_DATA_22_REQ req;
    parseJson22(m, req);
    if (req.updateType == 0) {
        // outside the UpdateType enumeration: the request breaks the schema
        r.writeCallError(m.rawId, "PropertyConstraintViolation", "updateType is neither Differential nor Full");
        return;
    }
    const uint8_t status = applyList(r.pileIndex(), req);
    if (status != kAccepted)
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/22"), QStringLiteral("SendLocalList"),
                          QStringLiteral("status = %1, listVersion = %2, entries = %3")
                              .arg(status)
                              .arg(req.listVersion)
                              .arg(req.localAuthorizationList.size()));
    SignalArgBlock b = ocpp::answerBlock(m.rawId, status);
    r.OCPP16_SendSignal_Post(0, OCPP16_SendLocalList, &b);
}

void encodeSendBuf22(COcpp16PlatFormWritThread &w, int slot)
{
    SignalArgBlock &b = w.argBlock(slot, OCPP16_SendLocalList);
    static const char *const texts[] = {"", "Accepted", "Failed", "NotSupported", "VersionMismatch"};
    const uint8_t s = b.bytes[0];
    // A status above 4 gives an empty text, which keeps the index inside the table.
    w.writeCallResult(OCPP16_SendLocalList, ocpp::blockRawId(b), ocpp::statusPayload(s <= 4 ? texts[s] : ""));
}

} // namespace

namespace ocpp16 {

void registerLocalList()
{
    using R = COcpp16PlatFormReadThread;
    using W = COcpp16PlatFormWritThread;
    R::setRequestHandler(OCPP16_GetLocalListVersion, handleRecvBuf21);
    W::setAnswerEncoder(OCPP16_GetLocalListVersion, encodeSendBuf21);
    R::setRequestHandler(OCPP16_SendLocalList, handleRecvBuf22);
    W::setAnswerEncoder(OCPP16_SendLocalList, encodeSendBuf22);
}

} // namespace ocpp16
