// Authorisation of an idTag for a gun: local list, cache, offline rules or an
// Authorize to the central system, with the caller blocked until decided.
#include "COcpp16PlatFormWritThread.h"

#include "CDb.h"
#include "Ocpp16AuthResult.h"
#include "OcppFixedIdTag.h"
#include "OcppLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "json/CJsonObject.h"

#include <QMutexLocker>

namespace {

// The text must hold one %1, which is replaced by the pile's name.
void authLog(int pile, const QString &text)
{
    ocpp::logPlatform(QStringLiteral("OCPP16_Post_AuthorizationModify"), QStringLiteral("Post_AuthorizationModify"),
                      text.arg(ocpp::pileName(pile)));
}

} // namespace

// Returns the idTag of the last Authorize that encodeSendBuf01 prepared for the slot, not the one
// now being decided. The text is copied out under the lock, so the writer can replace it
// meanwhile. An invalid slot gives an empty array.
QByteArray COcpp16PlatFormWritThread::Send_USER_ID_Get(int slot) const
{
    if (!validSlot(slot))
        return QByteArray();
    QMutexLocker lock(&m_authTextLock);
    return textOf(m_sentIdTag[slot]);
}

void COcpp16PlatFormWritThread::setSentIdTag(int slot, const QByteArray &idTag)
{
    if (!validSlot(slot))
        return;
    QMutexLocker lock(&m_authTextLock);
    copyText(m_sentIdTag[slot], idTag);
}

QByteArray COcpp16PlatFormWritThread::authParentIdTag(int slot) const
{
    if (!validSlot(slot))
        return QByteArray();
    QMutexLocker lock(&m_authTextLock);
    return textOf(m_authParentIdTag[slot]);
}

QByteArray COcpp16PlatFormWritThread::authExpiryDate(int slot) const
{
    if (!validSlot(slot))
        return QByteArray();
    QMutexLocker lock(&m_authTextLock);
    return textOf(m_authExpiryDate[slot]);
}

// Both texts change under one lock hold. The two getters lock separately, however, so a caller
// that reads one after the other may see texts of two different updates.
void COcpp16PlatFormWritThread::setAuthResultTexts(int slot, const QByteArray &parentIdTag,
                                                   const QByteArray &expiryDate)
{
    if (!validSlot(slot))
        return;
    QMutexLocker lock(&m_authTextLock);
    copyText(m_authParentIdTag[slot], parentIdTag);
    copyText(m_authExpiryDate[slot], expiryDate);
}

// Stores the texts of a central system answer only if the Authorize last encoded belongs to the
// slot's current request. Example: request 7 was sent, then a new card raised authRequest to 8;
// the answer to 7 finds 7 against 8 and its texts are dropped.
void COcpp16PlatFormWritThread::setAuthAnswerTexts(int slot, const QByteArray &parentIdTag,
                                                   const QByteArray &expiryDate)
{
    if (!validSlot(slot))
        return;
    // Held across the comparison and the store, so authorizeIdTag cannot raise the number in
    // between. This nests m_authTextLock inside OCPP16_SThread_Locket; taking them in the opposite
    // order elsewhere could deadlock.
    QMutexLocker lock(&OCPP16_SThread_Locket);
    if (authRequestSent[slot] == authRequest[slot])
        setAuthResultTexts(slot, parentIdTag, expiryDate);
}

void COcpp16PlatFormWritThread::copyAuthToGun(int gun)
{
    Charge_RunStopThread *t = chargeThread(m_pile, gun);
    if (!t || gun == 0)
        return;
    // Read before updateGunData, so the text lock is not taken inside the update callback.
    const QByteArray parent = authParentIdTag(gun);
    const QByteArray expiry = authExpiryDate(gun);
    t->updateGunData([&](Gun_Data_struct &d) {
        // a second card checked against a running charge leaves the charge's own values
        if (d.Work_Status == WORK_CHARGING)
            return;
        copyText(d.parentIdTag, parent);
        copyText(d.IdTagExpiry, expiry);
    });
}

uint8_t COcpp16PlatFormWritThread::OCPP16_Post_AuthorizationModify(int gun, const QByteArray &idTag, uint8_t source)
{
    return authorizeIdTag(gun, idTag, source, AuthUse::Start);
}

// Checks a card presented to stop a charge and hands back its parent idTag. The out parameter is
// emptied first, so an early return leaves no group behind.
uint8_t COcpp16PlatFormWritThread::OCPP16_Authorize_StopCard(int gun, const QByteArray &idTag, QByteArray &parentIdTag)
{
    parentIdTag.clear();
    if (!validSlot(gun) || gun >= slotCount())
        return AUTH_NONE;
    // Stop checks run one at a time, across guns too, because the parent idTag is read back from
    // shared slot state after the decision. A second check may wait through the first one's whole
    // online wait.
    QMutexLocker lock(&m_stopCheckLock);
    const uint8_t r = authorizeIdTag(gun, idTag, 0, AuthUse::StopCheck);
    // an unknown idTag let through offline has no group of its own
    if (r != AUTH_UNKNOWN_OFFLINE)
        parentIdTag = authParentIdTag(gun);
    return r;
}

// Common path of start and stop checks: open a new request, let an older Authorize drain, refuse
// unusable tags, then try the local rules and finally the central system. It blocks the calling
// thread until there is a result or the wait runs out.
uint8_t COcpp16PlatFormWritThread::authorizeIdTag(int gun, const QByteArray &idTag, uint8_t source, AuthUse use)
{
    if (!validSlot(gun) || gun >= slotCount())
        return AUTH_NONE;
    const bool start = use == AuthUse::Start;
    // a stop check runs beside a charge whose StartTransaction may still be pending
    if (start)
        startTxAnswered[gun] = 0;
    authWaitCount[gun] = 0;
    uint32_t request;
    {
        // from here on an answer to an earlier request no longer counts
        QMutexLocker lock(&OCPP16_SThread_Locket);
        // Number and flag change together under the lock. The number travels with the tag through
        // authorizeOnline and encodeSendBuf01, which is how a late answer is told apart from the
        // current one.
        request = ++authRequest[gun];
        authAnswered[gun] = 0;
    }
    // Cleared so that a refusal or timeout before any lookup does not show the previous card's
    // parent and expiry.
    setAuthResultTexts(gun, QByteArray(), QByteArray());
    waitPendingAuthorize(gun);

    if (idTag.isEmpty()) {
        authLog(m_pile, QStringLiteral("ocpp16_keys[%1].AHU_USID=NULL"));
        return AUTH_NONE;
    }
    if (idTag.size() > ocpp16::kMaxIdTagChars) {
        // the protocol cannot carry it: refused here, never sent
        authLog(m_pile, QStringLiteral("ocpp16_keys[%1].idTag longer than 20 characters: Invalid"));
        return decideAuth(gun, AUTH_INVALID);
    }
    // Only source 0 may be decided locally; any other source goes straight to the central system.
    uint8_t local = AUTH_NONE;
    if (source == 0 && authorizeLocally(gun, idTag, start, local))
        return local;
    return authorizeOnline(gun, idTag, start, request);
}

// Waits for the slot's earlier Authorize signal to clear, polling once a second up to 20 times,
// and then clears it by force. Without a login it is cleared at once, so a new card is not held up
// by a request that cannot be answered.
void COcpp16PlatFormWritThread::waitPendingAuthorize(int gun)
{
    while (OCPP16_SendSignal_Get(uint8_t(gun), OCPP16_Authorize) && !m_stop) {
        authLog(m_pile, QStringLiteral("ocpp16_keys[%1].OCPP16_SendSignal_Get(Gun_cn, OCPP_16_CMD_01)=true"));
        if (GetloginSignal() != LOGIN_ACCEPTED) {
            OCPP16_SendSignal_Clear(uint8_t(gun), OCPP16_Authorize);
            return;
        }
        for (int i = 0; i < 20 && OCPP16_SendSignal_Get(uint8_t(gun), OCPP16_Authorize) && !m_stop; ++i)
            tcu::sleepMs(1000);
        if (OCPP16_SendSignal_Get(uint8_t(gun), OCPP16_Authorize)) {
            OCPP16_SendSignal_Clear(uint8_t(gun), OCPP16_Authorize);
            return;
        }
    }
}

// The status is stored before the flag, so a thread that sees authAnswered set reads the status
// that belongs to it.
uint8_t COcpp16PlatFormWritThread::decideAuth(int gun, uint8_t result)
{
    idTagStatus[gun] = result;
    authAnswered[gun] = 1;
    return result;
}

// Returns true when the decision is made here, with the code in result. False means undecided, not
// refused: the caller then goes on to authorizeOnline.
bool COcpp16PlatFormWritThread::authorizeLocally(int gun, const QByteArray &idTag, bool start, uint8_t &result)
{
    const _OCPP16_KEYS &k = ocpp16_keys[m_pile];
    // Sampled once, so the rule chosen and the online or offline result code agree even if the
    // login changes during the lookups.
    const bool loggedIn = GetloginSignal() == LOGIN_ACCEPTED;
    // Local data counts in two cases: offline with LocalAuthorizeOffline, or online with
    // LocalPreAuthorize.
    if (!(!loggedIn && k.LocalAuthorizeOffline) && !(loggedIn && k.LocalPreAuthorize))
        return false;
    authLog(m_pile, QStringLiteral("ocpp16_keys[%1].Find_List____Find____Cache"));
    const QString tag = QString::fromUtf8(idTag);
    if (k.LocalAuthListEnabled) {
        authLog(m_pile, QStringLiteral("ocpp16_keys[%1].LocalAuthListEnabled.type=true"));
        if (storedAuthAccepted(gun, tag, false)) {
            result = acceptStored(gun, start, loggedIn ? AUTH_LIST_ONLINE : AUTH_LIST_OFFLINE);
            return true;
        }
    }
    if (k.AuthorizationCacheEnabled) {
        authLog(m_pile, QStringLiteral("ocpp16_keys[%1].AuthorizationCacheEnabled.type=true"));
        if (storedAuthAccepted(gun, tag, true)) {
            result = acceptStored(gun, start, loggedIn ? AUTH_CACHE_ONLINE : AUTH_CACHE_OFFLINE);
            return true;
        }
    }
    if (!loggedIn && k.LocalAuthorizeOffline && k.AllowOfflineTxForUnknownId) {
        authLog(m_pile,
                QStringLiteral("ocpp16_keys[%1].LocalAuthorizeOffline------>AllowOfflineTxForUnknownId.type=true"));
        // Decided without acceptStored, so no parent or expiry is copied to the gun.
        result = decideAuth(gun, AUTH_UNKNOWN_OFFLINE);
        return true;
    }
    return false;
}

// Looks the tag up in the cache or the local list. The entry's texts are stored before the
// verdict, so a rejected entry leaves its parent and expiry in the slot until the next lookup or
// answer replaces them.
bool COcpp16PlatFormWritThread::storedAuthAccepted(int gun, const QString &tag, bool cache)
{
    CDb::AuthText expiry = {};
    CDb::AuthText parent = {};
    const QString status = cache ? CDb::getAuthLocalCache(m_pile, tag, expiry, parent)
                                 : CDb::getAuthLocalList(m_pile, tag, expiry, parent);
    setAuthResultTexts(gun, textOf(parent), textOf(expiry));
    // Both conditions are needed: an Accepted entry whose expiry has passed does not authorise.
    return status == QLatin1String("Accepted") && ocpp16::expiryInFuture(textOf(expiry));
}

// The gun gets its texts before the decision is published. A stop check skips the copy, leaving
// the gun's record as it was.
uint8_t COcpp16PlatFormWritThread::acceptStored(int gun, bool start, uint8_t result)
{
    if (start)
        copyAuthToGun(gun);
    return decideAuth(gun, result);
}

uint8_t COcpp16PlatFormWritThread::authorizeOnline(int gun, const QByteArray &idTag, bool start, uint32_t request)
{
    authLog(m_pile, QStringLiteral("ocpp16_keys[%1].Plat_Send_Ahu"));
    {
        // Tag and request number are stored as a pair, and before the signal is posted, so
        // encodeSendBuf01 cannot send one tag under another's number.
        QMutexLocker lock(&m_authTextLock);
        copyText(authIdTag[gun], idTag);
        authRequestOfTag[gun] = request;
    }
    OCPP16_SendSignal_Post(uint8_t(gun), OCPP16_Authorize);
    // The reader's answer (and a lost login) wakes the wait; 30 s at the most,
    // counted in the 100 ms polls that time stands for.
    const qint64 sent = tcu::monoMs();
    m_wake.waitUntil([&] { return authAnswered[gun].load() || GetloginSignal() != LOGIN_ACCEPTED || m_stop.load(); },
                     sent + 300 * 100, 100);
    // Elapsed time in 100 ms units, capped at 300: an answer after 2450 ms gives 24.
    authWaitCount[gun] = uint16_t(qMin<qint64>((tcu::monoMs() - sent) / 100, 300));
    // Tested before the login, so an answer that arrived just before the connection dropped still
    // counts.
    if (authAnswered[gun].load()) {
        if (start)
            copyAuthToGun(gun);
        return idTagStatus[gun].load();
    }
    if (!m_stop && GetloginSignal() == LOGIN_ACCEPTED) {
        authLog(m_pile, QStringLiteral("ocpp16_keys[%1].Plat_Send_Ahu----->Rcv_AuthorizationModify_TimCounter = 30"));
        // A timeout is not passed to decideAuth: authAnswered stays 0 and the request number stays
        // current, so texts of a late answer are still accepted until the next card.
        return AUTH_NONE;
    }
    authLog(m_pile, QStringLiteral("ocpp16_keys[%1].Plat_Send_Ahu----->GetloginSignal() = NO"));
    return decideAuth(gun, AUTH_NONE);
}

// Builds the Authorize for the slot from the pair left by authorizeOnline. The two locks are taken
// one after the other, never nested.
uint8_t COcpp16PlatFormWritThread::encodeSendBuf01(int slot)
{
    QByteArray idTag;
    uint32_t request;
    {
        QMutexLocker lock(&m_authTextLock);
        idTag = textOf(authIdTag[slot]);
        request = authRequestOfTag[slot];
    }
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        // Recorded before the message goes out, so that even an immediate answer is compared with
        // the right request.
        authRequestSent[slot] = request;
    }
    setSentIdTag(slot, idTag);
    ocpp::CJsonObject payload;
    payload.add("idTag", ocpp::idTagOnWire(idTag).toStdString());
    if (!encodeCall(slot, OCPP16_Authorize, QByteArray::fromStdString(payload.toString()))) {
        // Nothing was sent, so no answer will clear the signal; left set, it would hold the next
        // card in waitPendingAuthorize.
        OCPP16_SendSignal_Clear(uint8_t(slot), OCPP16_Authorize);
        return 1;
    }
    return Ocpp16SendBuf(OCPP16_Authorize, uint8_t(slot), false);
}
