// Answers to Authorize and the authorisation cache kept from every idTagInfo.
#include "COcpp16PlatFormReadThread.h"

#include "CDb.h"
#include "COcpp16PlatFormWritThread.h"
#include "Ocpp16AuthResult.h"
#include "OcppLog.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"

namespace {

constexpr int kCacheMaxEntries = 20000;

} // namespace

// Without an idTagInfo object all three members stay empty, and callers test for that. Longer
// values are cut, not rejected: a 45-byte expiryDate keeps its first 39 bytes.
Ocpp16IdTagInfo Ocpp16IdTagInfo::from(const ocpp::CJsonObject &payload)
{
    Ocpp16IdTagInfo info;
    ocpp::CJsonObject o;
    if (!payload.get("idTagInfo", o))
        return info;
    std::string s;
    if (o.get("expiryDate", s))
        info.expiryDate = QByteArray::fromStdString(s).left(39);
    s.clear();
    if (o.get("parentIdTag", s))
        info.parentIdTag = QByteArray::fromStdString(s).left(ID_TOKEN_SIZE - 1);
    s.clear();
    if (o.get("status", s))
        info.status = QByteArray::fromStdString(s).left(19);
    return info;
}

// The slot is read back out of the unique id the CALL was sent with, and checked before a caller
// may use it as an index.
int COcpp16PlatFormReadThread::answerSlot(const OcppMessage &m, int action)
{
    const int slot = COcpp16Util::getConnectorNum(m.uniqueId);
    if (!validSlot(slot)) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/%1").arg(action, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Gun_Num Error"), QStringLiteral("Err_Gun_Num = %1").arg(slot));
        return -1;
    }
    return slot;
}

void COcpp16PlatFormReadThread::handleRecvBuf01(const OcppMessage &m)
{
    COcpp16PlatFormWritThread *w = writer();
    const int slot = answerSlot(m, OCPP16_Authorize);
    // Nothing is posted on this path, so a waiter for the answer runs to its timeout.
    if (!w || slot < 0)
        return;
    Ocpp16IdTagInfo info = Ocpp16IdTagInfo::from(m.payload);
    if (info.parentIdTag.isEmpty())
        info.parentIdTag = "0";
    ocpp::logPlatform(QStringLiteral("Recv/Cmd/01"), QStringLiteral("parentIdTag"),
                      QString::fromUtf8(info.parentIdTag));
    const QByteArray received = info.expiryDate;
    char normalised[32] = {};
    COcppTime::transUTCtimeToStdtime(received.isEmpty() ? ocpp16::kDefaultExpiry : received.constData(), normalised, 0);
    // The texts must be in the writer before the post below, which wakes the waiter.
    w->setAuthAnswerTexts(slot, info.parentIdTag, QByteArray(normalised));
    uint8_t code = ocpp16::authStatusCode(info.status);
    // Acceptance also needs an expiry still ahead: "Accepted" with a date of last year is posted
    // as AUTH_NONE. Only the code changes; info.status goes to the cache as received.
    if (code == AUTH_ACCEPTED && !ocpp16::expiryInFuture(QByteArray(normalised)))
        code = AUTH_NONE;
    const QString idTag = answeredIdTag(slot);
    // This can block up to 10 s while an earlier Authorize answer of the slot is still untaken. If
    // the caller has given up, the writer ignores the code, but the cache is updated all the same.
    OCPP16_RcvSignal_Post(uint8_t(slot), OCPP16_Authorize, &code);
    updateCache(idTag, info);
}

QString COcpp16PlatFormReadThread::answeredIdTag(int slot)
{
    COcpp16PlatFormWritThread *w = writer();
    return w ? QString::fromUtf8(w->Send_USER_ID_Get(slot)) : QString();
}

void COcpp16PlatFormReadThread::updateCache(const QString &idTag, const Ocpp16IdTagInfo &info)
{
    const _OCPP16_KEYS &k = ocpp16_keys[m_pile];
    if (!k.AuthorizationCacheEnabled || idTag.isEmpty())
        return;
    // StopTransaction's handler passes an empty parent on, so the "0" for no parent is set here
    // too.
    const QString parent = info.parentIdTag.isEmpty() ? QStringLiteral("0") : QString::fromUtf8(info.parentIdTag);
    QString status = QString::fromUtf8(info.status);
    // ConcurrentTx tells of another transaction running on the tag, not of the tag itself, so it
    // must not be cached as a refusal.
    if (status == QLatin1String("ConcurrentTx"))
        status = QStringLiteral("Accepted");
    if (k.LocalAuthListEnabled) {
        CDb::AuthText expiry = {};
        CDb::AuthText listParent = {};
        // Only the returned status matters; the two texts are just required outputs. With the list
        // disabled, its tags are cached like others.
        if (CDb::getAuthLocalList(m_pile, idTag, expiry, listParent) != QLatin1String("Notfind"))
            return; // listed tags are kept by the list only
    }
    const QString expiry =
        info.expiryDate.isEmpty() ? QString::fromLatin1(ocpp16::kDefaultExpiry) : QString::fromUtf8(info.expiryDate);
    CDb::updateCache(m_pile, idTag, status, expiry, parent, kCacheMaxEntries);
}
