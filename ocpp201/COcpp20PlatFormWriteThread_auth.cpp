// Authorisation of an idToken at a gun: local list, cache, the offline rule
// for unknown idTokens and the master-pass group, else Authorize to the
// central system, with the caller blocked until decided. Each gun keeps its
// own pending idToken and the unique id of its Authorize, so an answer only
// ever decides the gun and the request it was sent for.
#include "COcpp20PlatFormWriteThread.h"

#include "CDb.h"
#include "Ocpp201AuthRecords.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "OcppFixedIdTag.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"

#include <QMutexLocker>

#include <algorithm>

// authorize cuts a token to ID_TOKEN_SIZE - 1 while the gun fields take their width from
// kIdTokenSize. If the two differed, a token could be shortened in a field while the local lookups
// still use it whole.
static_assert(COcpp20PlatFormWriteThread::kIdTokenSize == ID_TOKEN_SIZE, "token fields keep the records' width");

namespace {

// 30 s in total. authAwaitAnswer caps its counter at the same 300, so the two have to be changed
// together.
constexpr qint64 kAnswerWaitMs = 300 * 100; // 300 passes of 100 ms
// Pause between two looks in authBegin, so a waiting caller may notice up to about a second late
// that the gun is free or that the thread is to stop.
constexpr uint32_t kPendingWaitMs = 1000;

bool isOn(const Ocpp201Var &v) { return v.boolValue.load() != 0; }

void console(const QString &line) { ocpp201::console(line); }

void exitLine(int n) { console(QStringLiteral("!!!-%1--OCPP20_Post_AuthorizationModify ---!!!").arg(n)); }

// Local epoch seconds of a received time text (zone offset applied, no
// zone read as UTC), turned into station time with the pile's offset.
uint32_t localSecsOf(int pile, const QByteArray &text)
{
    // 19 characters is a date and time to the second, as in YYYY-MM-DDTHH:MM:SS. With 0 for
    // shorter text, a test of now against the expiry treats a missing expiry as passed, and
    // authByCache treats a missing update time as not fresh.
    if (text.size() < 19)
        return 0; // no time: nothing is before it
    return My_Timestamp().Get_MY_timestamp(g_SYS_pileparam[pile].SYS_officetime, text.constData());
}

uint32_t localNow() { return My_Timestamp().Get_MY_timestamp(0, nullptr); }

} // namespace

void COcpp20PlatFormWriteThread::authLogRecord(const QString &text) const
{
    ocpp201::logPlatform(QStringLiteral("OCPP20_Post_AuthorizationModify"), QStringLiteral("Post_AuthorizationModify"),
                         text.arg(QString::fromLatin1(CUtil::get_CCM_CmdName(m_pile))));
}

QByteArray COcpp20PlatFormWriteThread::fixedIdTokenOnWire(const QByteArray &idToken)
{
    return ocpp::idTagOnWire(idToken);
}

QByteArray COcpp20PlatFormWriteThread::sendBufId(int action)
{
    // Action 0 is refused along with numbers beyond the array. The id is copied under m_sendLock
    // because the slot is rewritten and cleared under that lock.
    if (action <= 0 || action >= OCPP201_ACTION_SLOTS)
        return QByteArray();
    QMutexLocker lock(&m_sendLock);
    return m_sendBufId[action];
}

// ---- state accessors ---------------------------------------------------------------

bool COcpp20PlatFormWriteThread::authorizationFlag(int gun) const
{
    // Set means decided, not accepted: a refusal by the central system sets it too. The result
    // belongs to the current decision once this is true.
    return validSlot(gun) && m_auth[gun].Rcv_AuthorizationModify_flag.load() != 0;
}

uint8_t COcpp20PlatFormWriteThread::authorizationResult(int gun) const
{
    return validSlot(gun) ? m_auth[gun].Rcv_AuthorizationModify_result.load() : 0;
}

QByteArray COcpp20PlatFormWriteThread::authorizationParentIdTag(int gun) const
{
    if (!validSlot(gun))
        return QByteArray();
    QMutexLocker lock(&m_authLock);
    return textOf(m_auth[gun].Rcv_AuthorizationModify_parentIdTag);
}

QByteArray COcpp20PlatFormWriteThread::authorizationExpiredDate(int gun) const
{
    if (!validSlot(gun))
        return QByteArray();
    QMutexLocker lock(&m_authLock);
    return textOf(m_auth[gun].Rcv_AuthorizationModify_expiredDate);
}

uint16_t COcpp20PlatFormWriteThread::authorizationWaitCount(int gun) const
{
    // Counts in steps of 100 ms from the moment the request was posted, so 50 means about 5 s.
    // authBegin puts it back to 0, and after an answer it keeps the last value reached.
    return validSlot(gun) ? m_auth[gun].Rcv_AuthorizationModify_TimCounter.load() : 0;
}

QByteArray COcpp20PlatFormWriteThread::Send_USER_ID_Get(int slot) const
{
    if (!validSlot(slot))
        return QByteArray();
    QMutexLocker lock(&m_authLock);
    return textOf(m_auth[slot].sentUserId);
}

void COcpp20PlatFormWriteThread::setSentUserId(int slot, const QByteArray &idToken)
{
    if (!validSlot(slot))
        return;
    QMutexLocker lock(&m_authLock);
    copyText(m_auth[slot].sentUserId, idToken);
}

// Stores a result that came by another way than Authorize. The decided flag and a running wait are
// left alone, so this does not end authAwaitAnswer. With an empty group the stored group, expiry
// and idToken all stay as they were, and the result alone changes.
void COcpp20PlatFormWriteThread::setTransactionAuthorization(int gun, uint8_t result, const QByteArray &groupId,
                                                             const QByteArray &expiry, const QByteArray &idToken)
{
    if (!validSlot(gun))
        return;
    GunAuth &a = m_auth[gun];
    a.Rcv_AuthorizationModify_result = result;
    if (groupId.isEmpty())
        return;
    QMutexLocker lock(&m_authLock);
    copyText(a.Rcv_AuthorizationModify_parentIdTag, groupId);
    copyText(a.Rcv_AuthorizationModify_expiredDate, expiry);
    copyText(a.sentUserId, idToken);
}

int COcpp20PlatFormWriteThread::masterPassStop(int slot) const
{
    // Set in authByCentral when the answer carries the master-pass group. authBegin does not reset
    // it, so it outlasts the decision until clearMasterPassStop is called.
    return validSlot(slot) ? m_auth[slot].Rcv_isMasterPassStop.load() : 0;
}

void COcpp20PlatFormWriteThread::clearMasterPassStop(int slot)
{
    if (validSlot(slot))
        m_auth[slot].Rcv_isMasterPassStop = 0;
}

uint8_t COcpp20PlatFormWriteThread::masterPassResult(int gun) const
{
    return validSlot(gun) ? m_auth[gun].Rcv_MasterPassResult.load() : 0;
}

void COcpp20PlatFormWriteThread::clearMasterPassResult(int gun)
{
    if (validSlot(gun))
        m_auth[gun].Rcv_MasterPassResult = 0;
}

void COcpp20PlatFormWriteThread::setAuthorizationOutcome(int gun, uint8_t outcome)
{
    if (!validSlot(gun))
        return;
    m_auth[gun].Rcv_AuthorizationModify_result = outcome;
    m_auth[gun].Rcv_MasterPassResult = outcome;
}

// ---- the decision --------------------------------------------------------------------

void COcpp20PlatFormWriteThread::authFinal(int gun, uint8_t result)
{
    // Result first, then flag: a thread polling the flag may read the result as soon as it is set,
    // and the other order could hand it the previous value.
    m_auth[gun].Rcv_AuthorizationModify_result = result;
    m_auth[gun].Rcv_AuthorizationModify_flag = 1;
}

void COcpp20PlatFormWriteThread::authCopyToGun(int gun)
{
    Charge_RunStopThread *t = chargeThread(m_pile, gun);
    if (!t)
        return;
    // Both texts are fetched through the accessors beforehand, so m_authLock is not held while the
    // gun's data is being updated.
    const QByteArray parent = authorizationParentIdTag(gun);
    const QByteArray expiry = authorizationExpiredDate(gun);
    t->updateGunData([&](Gun_Data_struct &d) {
        copyText(d.parentIdTag, parent);
        copyText(d.IdTagExpiry, expiry);
    });
}

// Gives up the gun's pending request at whatever stage it has reached. Once waiting is false,
// authorizeAnswerWanted and applyAuthorizeAnswer turn a late answer away, and encodeSendBuf01
// finds nothing to build.
void COcpp20PlatFormWriteThread::authWithdraw(int gun)
{
    bool inFlight;
    {
        QMutexLocker lock(&m_authLock);
        // Has to be read before the id is cleared below. A non-empty id means encodeSendBuf01 has
        // already built the call, which then needs withdrawCall as well as the cleared signal.
        inFlight = !m_auth[gun].requestId.isEmpty();
        m_auth[gun].waiting = false;
        m_auth[gun].requestId.clear();
        m_auth[gun].pendingIdToken[0] = '\0';
    }
    // not yet encoded: it never goes out; sent: it is not sent again
    OCPP20_SendSignal_Clear(uint8_t(gun), OCPP_201_CMD_Authorize);
    if (inFlight)
        withdrawCall(uint8_t(gun), OCPP_201_CMD_Authorize);
}

uint8_t COcpp20PlatFormWriteThread::OCPP20_judgeMasterPassId(int pile, uint8_t gun)
{
    if (pile != m_pile || !validSlot(gun))
        return 0;
    return judgeMasterPass(gun, AuthUse::Start);
}

// Compares the group stored for the gun with the configured master-pass group, so the caller must
// have stored the group first. Returns 0 when this is no master pass and the other rules go on, 1
// when it was accepted and the result and flag are set, and 2 when it is a master pass on a gun
// without an authorised session. With 2 the gun's state is left unchanged.
uint8_t COcpp20PlatFormWriteThread::judgeMasterPass(uint8_t gun, AuthUse use)
{
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[m_pile];
    if (!isOn(c.AuthCtrlr.Enabled))
        return 0;
    const QByteArray master = ocpp201Text(c.AuthCtrlr.MasterPassGroupId);
    const QByteArray group = authorizationParentIdTag(gun);
    // The empty tests matter: without them a token with no group would equal an unconfigured
    // master group and pass as a master pass.
    if (group.isEmpty() || master.isEmpty() || group != master)
        return 0;
    Charge_RunStopThread *t = chargeThread(m_pile, gun);
    if (!t || t->gunDataCopy().Ocpp201AuthDone == 0)
        return 2; // a master pass cannot start charging
    if (use == AuthUse::Start)
        authCopyToGun(gun);
    // Any login state other than accepted counts as offline here, also one between the two.
    const uint8_t result =
        GetloginSignal() == LOGIN_ACCEPTED ? OCPP201_AUTH_MASTER_PASS_ONLINE : OCPP201_AUTH_MASTER_PASS_OFFLINE;
    m_auth[gun].Rcv_MasterPassResult = result;
    authFinal(gun, result);
    return 1;
}

uint8_t COcpp20PlatFormWriteThread::OCPP20_Post_AuthorizationModify(uint8_t gun, const QByteArray &idToken,
                                                                    uint8_t source)
{
    return authorize(gun, idToken, source, AuthUse::Start);
}

// Checks a card presented to stop. AuthUse::StopCheck keeps authCopyToGun from running, so the
// group and expiry in the gun's data stay those of the session. The group is handed out with a
// refusal too, so the caller has to look at the result as well.
uint8_t COcpp20PlatFormWriteThread::OCPP20_Authorize_StopCard(uint8_t gun, const QByteArray &idToken,
                                                              QByteArray &groupIdToken)
{
    groupIdToken.clear();
    // Held through the whole authorize call, so stop checks on different guns run one after
    // another and a second one may first sit through the answer time of the first.
    QMutexLocker lock(&m_stopCheckLock);
    const uint8_t r = authorize(gun, idToken, 0, AuthUse::StopCheck);
    // an unknown idToken let through offline has no group of its own
    if (r != OCPP201_AUTH_UNKNOWN_OFFLINE)
        groupIdToken = authorizationParentIdTag(gun);
    return r;
}

// Reserves the gun for one decision and wipes the outcome of the last. After true the caller owes
// an authEnd; false comes back when the thread is stopping, with nothing reserved.
bool COcpp20PlatFormWriteThread::authBegin(uint8_t gun)
{
    GunAuth &a = m_auth[gun];
    // An earlier decision for this gun runs to its end first (its Authorize
    // waiting to go or its answer outstanding): the state below is its own.
    for (;;) {
        {
            QMutexLocker lock(&m_authLock);
            // Test and set share one lock scope, so two callers cannot both find the gun free. The
            // sleep lies outside it, as the earlier decision needs m_authLock to finish.
            if (!a.busy && !OCPP20_SendSignal_Get(gun, OCPP_201_CMD_Authorize)) {
                a.busy = true;
                break;
            }
        }
        if (m_stop.load())
            return false;
        tcu::sleepMs(kPendingWaitMs);
    }
    // Safe to reset once busy is set. The two master-pass fields are left out on purpose of this
    // reset: they have their own clear methods.
    a.Rcv_AuthorizationModify_result = 0;
    a.Rcv_AuthorizationModify_flag = 0;
    a.Rcv_AuthorizationModify_TimCounter = 0;
    QMutexLocker lock(&m_authLock);
    a.Rcv_AuthorizationModify_parentIdTag[0] = '\0';
    a.Rcv_AuthorizationModify_expiredDate[0] = '\0';
    return true;
}

void COcpp20PlatFormWriteThread::authEnd(uint8_t gun)
{
    QMutexLocker lock(&m_authLock);
    m_auth[gun].busy = false;
}

void COcpp20PlatFormWriteThread::authSetTexts(uint8_t gun, const QByteArray &parent, const QByteArray &expiry)
{
    QMutexLocker lock(&m_authLock);
    copyText(m_auth[gun].Rcv_AuthorizationModify_parentIdTag, parent);
    copyText(m_auth[gun].Rcv_AuthorizationModify_expiredDate, expiry);
}

uint8_t COcpp20PlatFormWriteThread::authAccept(uint8_t gun, AuthUse use, uint8_t result)
{
    // The gun's data is filled before the flag goes up, so whoever sees the decision finds the
    // matching group and expiry there.
    if (use == AuthUse::Start)
        authCopyToGun(gun);
    authFinal(gun, result);
    return result;
}

// Looks the token up in the local list. Decided means result is final, NextRule that the token is
// not listed, and AskCentral that it is listed but unusable and may still be put to the central
// system.
COcpp20PlatFormWriteThread::AuthStep COcpp20PlatFormWriteThread::authByLocalList(uint8_t gun, const QString &tag,
                                                                                 AuthUse use, int login,
                                                                                 uint8_t &result)
{
    CDb::AuthText expiry = {};
    CDb::AuthText parent = {};
    const QString status = CDb::getAuthLocalList(m_pile, tag, expiry, parent);
    // Stored before the status is judged, because authAccept copies the group and expiry to the
    // gun from these fields. If the central system is asked afterwards, its answer overwrites
    // them.
    authSetTexts(gun, textOf(parent), textOf(expiry));
    // The comparison is strict: with an expiry of 1000 the entry holds at 999 and has run out at
    // 1000.
    if (status == QLatin1String("Accepted") && localNow() < localSecsOf(m_pile, textOf(expiry))) {
        result = authAccept(gun, use, login == LOGIN_ACCEPTED ? OCPP201_AUTH_LIST_ONLINE : OCPP201_AUTH_LIST_OFFLINE);
        return AuthStep::Decided;
    }
    if (status == QLatin1String("Notfind"))
        return AuthStep::NextRule;
    // listed but not usable: the cache is not asked
    result = OCPP201_AUTH_NONE;
    if (login == LOGIN_NONE) {
        exitLine(2);
        return AuthStep::Decided;
    }
    if (isOn(ocpp20_Components[m_pile].LocalAuthListCtrlr.DisablePostAuthorize)) {
        exitLine(3);
        return AuthStep::Decided;
    }
    return AuthStep::AskCentral;
}

// Applies the cache entry in this order: master pass, then an accepted, unexpired and fresh entry,
// then a known but unusable one. NextRule covers a token not in the cache and an accepted one
// whose cache lifetime has run out.
COcpp20PlatFormWriteThread::AuthStep COcpp20PlatFormWriteThread::authByCache(uint8_t gun, const QString &tag,
                                                                             AuthUse use, int login, uint8_t &result)
{
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[m_pile];
    CDb::AuthText expiry = {};
    CDb::AuthText parent = {};
    CDb::AuthText updated = {};
    const QString status = CDb::getAuthLocalCache_new(m_pile, tag, expiry, parent, updated);
    // Must come before judgeMasterPass, which takes the group from the gun's stored texts and not
    // from this lookup.
    authSetTexts(gun, textOf(parent), textOf(expiry));
    const uint8_t master = judgeMasterPass(gun, use);
    if (master == 2) {
        exitLine(4);
        result = OCPP201_AUTH_NONE;
        return AuthStep::Decided;
    }
    if (master == 1) {
        exitLine(5);
        result = m_auth[gun].Rcv_AuthorizationModify_result.load();
        return AuthStep::Decided;
    }
    const uint32_t now = localNow();
    const bool accepted = status == QLatin1String("Accepted");
    const bool current = now < localSecsOf(m_pile, textOf(expiry));
    // A negative setting becomes 0, and with 0 an entry is not fresh from the second it was
    // written.
    const int32_t lifeTime = std::max<int32_t>(0, c.AuthCacheCtrlr.LifeTime.intValue.load());
    const uint32_t updatedAt = localSecsOf(m_pile, textOf(updated));
    // Updated at 1000 with a lifetime of 600, an entry is fresh up to 1599 and stale at 1600. The
    // sum is made in 64 bits so that a large lifetime cannot wrap. The test for 0 keeps an entry
    // without update time from counting as fresh when the lifetime alone exceeds the present time.
    const bool fresh = updatedAt != 0 && int64_t(now) < int64_t(updatedAt) + lifeTime;
    if (accepted && current && fresh) {
        Charge_RunStopThread *t = chargeThread(m_pile, gun);
        if (t) {
            const Gun_Data_struct d = t->gunDataCopy();
            // On a gun that is starting or charging, a cached token whose group differs from the
            // session's is refused here, without asking the central system.
            if ((d.Work_Status == WORK_STARTING || d.Work_Status == WORK_CHARGING)
                && textOf(d.parentIdTag) != textOf(parent)) {
                exitLine(6);
                result = OCPP201_AUTH_NONE;
                return AuthStep::Decided;
            }
        }
        result = authAccept(gun, use, login == LOGIN_ACCEPTED ? OCPP201_AUTH_CACHE_ONLINE : OCPP201_AUTH_CACHE_OFFLINE);
        return AuthStep::Decided;
    }
    // Reached with a cached entry that is not accepted or has expired. Offline, or with
    // post-authorisation disabled, that is a refusal; online it goes on to the central system. An
    // entry that is merely past its cache lifetime skips this block.
    if (!(accepted && current) && status != QLatin1String("Notfind")) {
        console(QStringLiteral("!!!-7--OCPP20_Post_AuthorizationModify-(%1)-(%2)-(%3)-(%4)-(%5)--!!!")
                    .arg(status)
                    .arg(now)
                    .arg(localSecsOf(m_pile, textOf(expiry)))
                    .arg(int64_t(updatedAt) + lifeTime)
                    .arg(lifeTime));
        if (login == LOGIN_NONE || isOn(c.AuthCacheCtrlr.DisablePostAuthorize)) {
            result = OCPP201_AUTH_NONE;
            return AuthStep::Decided;
        }
    }
    return AuthStep::NextRule;
}

// Runs the local rules in order: list, cache, unknown token. The first to decide ends the search,
// and a listed but unusable token can go to the central system without the cache being looked at.
COcpp20PlatFormWriteThread::AuthStep COcpp20PlatFormWriteThread::authLocally(uint8_t gun, const QString &tag,
                                                                             AuthUse use, int login, uint8_t &result)
{
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[m_pile];
    if (isOn(c.LocalAuthListCtrlr.Enabled) && isOn(c.LocalAuthListCtrlr.Available)) {
        const AuthStep step = authByLocalList(gun, tag, use, login, result);
        if (step != AuthStep::NextRule)
            return step;
    }
    if (isOn(c.AuthCacheCtrlr.Enabled) && isOn(c.AuthCacheCtrlr.Available)
        && authByCache(gun, tag, use, login, result) == AuthStep::Decided)
        return AuthStep::Decided;
    // unknown idToken
    if (login == LOGIN_NONE && isOn(c.AuthCtrlr.LocalAuthorizeOffline)
        && isOn(c.AuthCtrlr.OfflineTxForUnknownIdEnabled)) {
        // authFinal is called directly instead of authAccept, so the group and expiry in the gun's
        // data are not touched for an unknown token.
        authFinal(gun, OCPP201_AUTH_UNKNOWN_OFFLINE);
        result = OCPP201_AUTH_UNKNOWN_OFFLINE;
        return AuthStep::Decided;
    }
    return AuthStep::AskCentral;
}

// Blocks until the answer is applied, the login is lost, the thread stops or the time is up. True
// means the gun's fields hold the answer; false means the request has been withdrawn and the
// caller reports no authorisation.
bool COcpp20PlatFormWriteThread::authAwaitAnswer(uint8_t gun, qint64 begun)
{
    GunAuth &a = m_auth[gun];
    const qint64 due = begun + kAnswerWaitMs;
    for (;;) {
        // Looked at before the flag, so a lost login ends the wait as not authorised even if an
        // answer has just arrived. It also ends a request made while offline at once instead of
        // after 30 s.
        if (GetloginSignal() == LOGIN_NONE) {
            authWithdraw(gun);
            authLogRecord(QStringLiteral("ocpp20_keys[%1].Plat_Send_Ahu----->GetloginSignal() = NO"));
            authFinal(gun, OCPP201_AUTH_NONE);
            return false;
        }
        if (a.Rcv_AuthorizationModify_flag.load() || m_stop.load())
            break;
        a.Rcv_AuthorizationModify_TimCounter = uint16_t(std::min<qint64>((tcu::monoMs() - begun) / 100, 300));
        if (tcu::monoMs() >= due)
            break;
        m_authWake.waitUntil(
            [&] { return a.Rcv_AuthorizationModify_flag.load() || GetloginSignal() == LOGIN_NONE || m_stop.load(); },
            due, 100);
    }
    if (a.Rcv_AuthorizationModify_flag.load())
        return true;
    // authWithdraw clears waiting under m_authLock, and applyAuthorizeAnswer sets the flag under
    // the same lock while waiting is true. After this call the flag can no longer change through
    // an answer, so the look that follows is final.
    authWithdraw(gun);
    // the answer may have come in while the request was withdrawn
    if (a.Rcv_AuthorizationModify_flag.load())
        return true;
    authLogRecord(QStringLiteral("ocpp20_keys[%1].Plat_Send_Ahu----->Rcv_AuthorizationModify_TimCounter = 30"));
    exitLine(9);
    return false;
}

uint8_t COcpp20PlatFormWriteThread::authByCentral(uint8_t gun, const QByteArray &idToken, AuthUse use)
{
    if (isOn(ocpp20_Components[m_pile].AuthCtrlr.DisableRemoteAuthorization)) {
        exitLine(8);
        return OCPP201_AUTH_NONE;
    }
    GunAuth &a = m_auth[gun];
    {
        // Filled in before the signal is posted: if the send thread came first, encodeSendBuf01
        // would find no waiting token, drop the signal, and the caller would wait out its time.
        // The id is emptied so that one from an earlier request cannot match.
        QMutexLocker lock(&m_authLock);
        copyText(a.pendingIdToken, idToken);
        a.pendingStart = use == AuthUse::Start;
        a.requestId.clear();
        a.waiting = true;
    }
    // The answer's time counts from the request: taken before the send
    // thread can carry it.
    const qint64 asked = tcu::monoMs();
    OCPP20_SendSignal_Post(gun, OCPP_201_CMD_Authorize);
    if (!authAwaitAnswer(gun, asked))
        return OCPP201_AUTH_NONE;
    // The group in the answer may be the master-pass group, and then judgeMasterPass replaces the
    // central system's result with its own.
    if (!authorizationParentIdTag(gun).isEmpty()) {
        const uint8_t master = judgeMasterPass(gun, use);
        if (master == 2)
            return OCPP201_AUTH_NONE;
        if (master == 1) {
            a.Rcv_isMasterPassStop = 1;
            return a.Rcv_AuthorizationModify_result.load();
        }
    }
    if (use == AuthUse::Start)
        authCopyToGun(gun);
    return a.Rcv_AuthorizationModify_result.load();
}

// The common path of start and stop checks: reserve the gun, try the local rules if they apply,
// else ask the central system. It can block for long, first on an earlier decision for the gun and
// then on the answer.
uint8_t COcpp20PlatFormWriteThread::authorize(uint8_t gun, const QByteArray &idTokenIn, uint8_t source, AuthUse use)
{
    if (gun == 0 || gun >= slotCount() || !validSlot(gun))
        return OCPP201_AUTH_NONE;
    if (!authBegin(gun))
        return OCPP201_AUTH_NONE;
    // Frees the gun on each return below. A missed authEnd would leave busy set and block later
    // callers in authBegin. It is declared after authBegin has succeeded, so a failed begin cannot
    // free another caller's reservation.
    struct Release {
        COcpp20PlatFormWriteThread &w;
        uint8_t gun;
        ~Release() { w.authEnd(gun); }
    } release{*this, gun};

    if (idTokenIn.isEmpty()) {
        exitLine(1);
        return OCPP201_AUTH_NONE;
    }
    // Leaves room for the closing zero and makes the local lookups use the same text as the
    // request.
    const QByteArray idToken = idTokenIn.left(ID_TOKEN_SIZE - 1);
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[m_pile];
    const int login = GetloginSignal();
    // Local rules need source 0 and the setting for the present login state: LocalAuthorizeOffline
    // when logged out, LocalPreAuthorize when accepted. Any other login state goes straight to the
    // central system.
    const bool localRules = source == 0 && isOn(c.AuthCtrlr.Enabled)
                            && ((login == LOGIN_NONE && isOn(c.AuthCtrlr.LocalAuthorizeOffline))
                                || (login == LOGIN_ACCEPTED && isOn(c.AuthCtrlr.LocalPreAuthorize)));
    uint8_t result = OCPP201_AUTH_NONE;
    if (localRules && authLocally(gun, QString::fromUtf8(idToken), use, login, result) == AuthStep::Decided)
        return result;
    return authByCentral(gun, idToken, use);
}

// ---- Authorize and its answer ----------------------------------------------------------

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf01(uint8_t gun)
{
    if (!validSlot(gun))
        return 1;
    GunAuth &a = m_auth[gun];
    QByteArray idToken;
    bool start = false;
    {
        // The token is copied and the lock released, since the gun update and the encoding below
        // run without it. That is why the request is checked again before sending.
        QMutexLocker lock(&m_authLock);
        if (a.waiting) {
            idToken = textOf(a.pendingIdToken);
            start = a.pendingStart;
        }
    }
    if (idToken.isEmpty()) {
        // its decision gave up: nothing goes out
        OCPP20_SendSignal_Clear(gun, OCPP_201_CMD_Authorize);
        return 1;
    }
    // Keeps the token as the caller gave it, not its wire form; authorizeAnswerWanted hands it
    // back with the answer.
    setSentUserId(gun, idToken);
    if (start) {
        if (Charge_RunStopThread *t = chargeThread(m_pile, gun))
            t->updateGunData([&](Gun_Data_struct &d) { copyText(d.LastAuthIdToken, idToken); });
    }
    auto request = std::make_unique<_OCPP201_CMD01_AuthorizeRequest>();
    copyText(request->idToken.idToken, fixedIdTokenOnWire(idToken));
    request->idToken.type = OCPP201_IDTOKEN_ISO14443;
    if (!encodeCall(gun, OCPP_201_CMD_Authorize, COcpp201Util::encodeJson01(*request))) {
        OCPP20_SendSignal_Clear(gun, OCPP_201_CMD_Authorize);
        return 1;
    }
    const QByteArray id = sendBufId(OCPP_201_CMD_Authorize);
    bool wanted;
    {
        QMutexLocker lock(&m_authLock);
        // The caller may have given up meanwhile, and another may have begun with a different
        // token. If the new one waits for the same token, this request serves it just as well.
        wanted = a.waiting && textOf(a.pendingIdToken) == idToken;
        if (wanted)
            a.requestId = id;
    }
    if (!wanted) {
        // withdrawn while it was built
        util.removeUniqueId(id);
        {
            // Text and id are emptied together under one lock, so the slot does not keep an id
            // without its message.
            QMutexLocker lock(&m_sendLock);
            m_sendBuf[OCPP_201_CMD_Authorize].clear();
            m_sendBufId[OCPP_201_CMD_Authorize].clear();
        }
        OCPP20_SendSignal_Clear(gun, OCPP_201_CMD_Authorize);
        return 1;
    }
    // Sent after requestId is stored, so even a very quick answer finds the id it is matched
    // against.
    return Ocpp20SendBuf(OCPP_201_CMD_Authorize, gun, false);
}

// Tells whether an answer still belongs to the waiting request, and which token it is for, without
// using the request up. applyAuthorizeAnswer tests again, as the request can be withdrawn between
// the two calls.
bool COcpp20PlatFormWriteThread::authorizeAnswerWanted(int gun, const QByteArray &uniqueId, QByteArray &idToken) const
{
    idToken.clear();
    // requestId is empty until the call has been built, so an empty unique id would otherwise
    // match a request not yet sent.
    if (!validSlot(gun) || uniqueId.isEmpty())
        return false;
    QMutexLocker lock(&m_authLock);
    const GunAuth &a = m_auth[gun];
    if (!a.waiting || a.requestId != uniqueId)
        return false;
    idToken = textOf(a.sentUserId);
    return true;
}

// Stores the answer and ends the wait. False means it was not for the current request and nothing
// changed; a repeated answer ends there too, because the first has cleared waiting.
bool COcpp20PlatFormWriteThread::applyAuthorizeAnswer(int gun, const QByteArray &uniqueId, uint8_t result,
                                                      const QByteArray &groupId, const QByteArray &expiry)
{
    if (!validSlot(gun))
        return false;
    GunAuth &a = m_auth[gun];
    {
        QMutexLocker lock(&m_authLock);
        if (!a.waiting || a.requestId != uniqueId)
            return false;
        copyText(a.Rcv_AuthorizationModify_parentIdTag, groupId);
        copyText(a.Rcv_AuthorizationModify_expiredDate, expiry);
        a.waiting = false;
        a.requestId.clear();
        a.pendingIdToken[0] = '\0';
        a.Rcv_AuthorizationModify_result = result;
        a.Rcv_AuthorizationModify_flag = 1;
    }
    // Posted after the lock is released, so the woken caller does not run straight into it when it
    // reads the group.
    m_authWake.post();
    return true;
}
