// The reader's handlers of the platform's gun messages: the Authorization,
// ChargeBill and WarnInfo answers, RemoteStartStop, UpdateBalance and
// RemoteCurrentLimiting. The answers that need no action (StartFail,
// Charging, ChargeEnd) have no handler of their own.
#include "CVOskPlatFormReadThread.h"

#include "CDb.h"
#include "CVOskPlatFormWriteThread.h"
#include "CvoskUtil.h"
#include "VoskGunAccess.h"
#include "VoskHandover.h"

#include "gun/Charge_RunStopThread.h"
#include "log/CLog.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Copies at most N - 1 bytes over a cleared field, so the result ends in NUL even when the source
// fills its array without one; longer text is cut.
template <std::size_t N, std::size_t M>
void copyField(char (&out)[N], const char (&in)[M])
{
    std::memset(out, 0, N);
    std::memcpy(out, in, std::min({strnlen(in, M), N - 1}));
}

// Compares up to the first NUL or the end of each array, so fields of different sizes can match.
// Two empty fields count as equal, which a caller has to rule out where empty means none.
template <std::size_t N, std::size_t M>
bool sameText(const char (&a)[N], const char (&b)[M])
{
    const std::size_t n = strnlen(a, N);
    return n == strnlen(b, M) && std::memcmp(a, b, n) == 0;
}

// Balance and threshold given to an account without a limit, together with chargeType 2. A remote
// start does not use them: it keeps the amounts it received.
constexpr int32_t UNLIMITED_BALANCE = 9990000;
constexpr int32_t UNLIMITED_THRESHOLD = 10000;

} // namespace

void CVOskPlatFormReadThread::setBillRecord(const Gun_Data_record &bill, int gun)
{
    // Pairs with the lock in handleRecvBuf0115, so the bill and the slot it went out on are read
    // as one.
    QMutexLocker lock(&m_lock);
    m_billRecord = bill;
    m_billGun = gun;
}

bool CVOskPlatFormReadThread::gunInRange(int gun, bool pileAllowed) const
{
    // The handlers index per-gun records with the received number, so they call this before the
    // first access.
    return gun <= gunCount() && (pileAllowed || gun != 0);
}

void CVOskPlatFormReadThread::handleRecvBuf0105()
{
    _VOSK_DATA_0105 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0105(m_text, r) || !gunInRange(r.connectorNo, false))
        return;
    const int gun = r.connectorNo;
    Gun_Data_struct after;
    vosk::updateGun(m_pile, gun, [&](Gun_Data_struct &d) {
        if (r.authResult == 1) {
            d.VoskAuthResult = 1;
            const uint8_t m = CVOskPlatFormWriteThread::getVOSK_StartMode(d.R_Startup);
            auto limited = [&] {
                d.VoskAccount.balance = r.balance;
                d.VoskAccount.balanceThreshold = r.threshold;
                d.VoskAccount.chargeType = 1;
            };
            auto unlimited = [&] {
                d.VoskAccount.balance = UNLIMITED_BALANCE;
                d.VoskAccount.balanceThreshold = UNLIMITED_THRESHOLD;
                d.VoskAccount.chargeType = 2;
            };
            // The modes differ in their fallback: mode 1 limits the account for any cardType but
            // 1, modes 3 and 4 lift the limit for any cardType but 2. Other modes leave the
            // account's limits as they were.
            if (m == 1) {
                d.VoskUserType = r.cardType;
                if (r.cardType == 1)
                    unlimited();
                else
                    limited();
            } else if (m == 3 || m == 4) {
                if (r.cardType == 2)
                    limited();
                else
                    unlimited();
            }
        } else if (r.authResult >= 2 && r.authResult <= 13) {
            // A refusal passes its own code on to the waiting authorisation; codes outside 1 to 13
            // leave the stored result untouched.
            d.VoskAuthResult = r.authResult;
            d.VoskAccount.balance = r.balance;
        }
        // Kept as the base for handleRecvBuf0119, which needs to know how far the balance has
        // moved since.
        d.VoskAccount.authBalance = d.VoskAccount.balance;
        after = d;
    });
    if (r.authResult == 1)
        std::printf("authResult.result = AUTH_OK =====[%d]\n", gun);
    CLog::save(QStringLiteral("!!!---Rcv_balance =%1,balanceThreshold=%2,chargeType=%3 ---!!!")
                   .arg(after.VoskAccount.balance)
                   .arg(after.VoskAccount.balanceThreshold)
                   .arg(after.VoskAccount.chargeType));
    // The credentials are not needed past this point and should not linger on the stack.
    std::memset(r.password, 0, sizeof r.password);
    std::memset(r.account, 0, sizeof r.account);
    // the waiting authorisation reads the result once this flag is down
    setAckDataSignal(gun, 22, false, 0, nullptr);
}

// Remote start (operation 1) and stop (operation 2) of a gun. Once the message is parsed and its
// gun is in range, an answer always goes to slot 24, with result 1 when the order was taken; an
// unknown operation changes nothing and leaves the result at 0.
void CVOskPlatFormReadThread::handleRecvBuf0107()
{
    _VOSK_DATA_0107 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0107(m_text, r) || !gunInRange(r.connectorNo, false))
        return;
    const int gun = r.connectorNo;
    VoskAnswer24 a;
    std::memset(&a, 0, sizeof a);
    a.operation = r.operation;
    std::memcpy(a.id, r.uniqueId, std::min<std::size_t>(strnlen(r.uniqueId, sizeof r.uniqueId), sizeof a.id - 1));
    copyField(a.userCode, r.userCode);
    a.platType = r.platType;
    // The answer names a trade number only when the platform supplied one; otherwise the field
    // stays empty.
    if (r.platType != 0)
        copyField(a.tradeNo, r.tradeNo);

    vosk::GunView v;
    vosk::gunView(m_pile, gun, v);
    const bool pairMode = g_SYS_QunPARAM[gunIndex(m_pile, gun)].two_gun_mod != 0;
    const bool even = gun % 2 == 0;
    // the even gun is busy as half of a pair only while the module runs the pair;
    // the pair mode alone routes a start to the pair's first gun
    const uint8_t w = CVOskPlatFormWriteThread::getVOSK_WorkStatus(v.live.Work_Status, v.ccmStatus,
                                                                   even && v.live.R_DoubleGunState == 1);
    if (r.operation == 1) {
        if (w == 0) {
            int target = gun;
            bool plugged = v.live.R_GunLink != 0;
            // In pair mode both plugs must be in, and either gun starts the odd one: an order for
            // gun 4 checks gun 3 and starts 3, an order for gun 3 checks gun 4 and starts 3. A
            // partner beyond the gun count makes the pair count as unplugged.
            if (pairMode) {
                const int partner = even ? gun - 1 : gun + 1;
                vosk::GunView p;
                plugged = plugged && partner >= 1 && partner <= gunCount() && vosk::gunView(m_pile, partner, p)
                          && p.live.R_GunLink != 0;
                if (even)
                    target = gun - 1;
            }
            if (!plugged) {
                a.result = 8;
            } else {
                _SYS_pile_Data &pd = g_SYS_pileData[m_pile];
                // the charging thread of the target takes the start: its account
                // and trade number are in place before it sees Remote_boot
                std::memset(pd.Remote_idTag[target], 0, sizeof pd.Remote_idTag[target]);
                std::memcpy(pd.Remote_idTag[target], r.userCode,
                            std::min(strnlen(r.userCode, sizeof r.userCode), sizeof pd.Remote_idTag[target] - 1));
                vosk::updateGun(m_pile, target, [&](Gun_Data_struct &d) {
                    // userType 1 maps to chargeType 2, the unlimited kind; any other value is
                    // charged against the balance.
                    d.VoskAccount.chargeType = r.userType == 1 ? 2 : 1;
                    d.VoskUserType = r.userType == 1 ? 1 : 2;
                    d.VoskStrategy = r.stragy;
                    d.VoskStrategyValue = r.stragyVal;
                    d.VoskAccount.balance = r.balance;
                    // Start value for later balance updates, as after a card authorisation.
                    d.VoskAccount.authBalance = r.balance;
                    d.VoskAccount.balanceThreshold = r.threshold;
                    d.VoskAccount.hasTradeNo = r.platType;
                    if (r.platType != 0)
                        copyField(d.VoskAccount.tradeNo, r.tradeNo);
                });
                // The release store makes the writes above visible to a thread that loads the flag
                // with acquire. The wake follows it, so the woken gun finds the flag set.
                pd.Remote_boot[target].store(1, std::memory_order_release);
                wakeGun(m_pile, target);
                a.result = 1;
            }
        } else if (w == 1) {
            a.result = 3;
        } else if (w == 2) {
            a.result = 4;
        } else if (w == 3) {
            a.result = 5;
        } else if (w == 5) {
            a.result = 6;
        } else if (w == 6) {
            a.result = 7;
        } else if (w >= 4 && w <= 9) {
            // Reached for states 4, 7, 8 and 9 only, since 5 and 6 were taken by the branches
            // above; the order of the tests matters.
            a.result = 2;
        } else {
            a.result = 3;
        }
    } else if (r.operation == 2) {
        std::printf("stop===getWorkState==[%d]\n", int(w));
        // A stop is taken only in states 2 and 6. Result 1 says that it was ordered, not that the
        // charge has ended; the command is in the record before the gun is woken.
        if (w == 2 || w == 6) {
            a.result = 1;
            vosk::updateGun(m_pile, gun, [](Gun_Data_struct &d) { d.W_Stop_CMD = 2; });
            wakeGun(m_pile, gun);
        } else {
            a.result = 2;
        }
    }
    setWriteDataSignal(gun, 24, true, sizeof a, &a);
}

void CVOskPlatFormReadThread::handleRecvBuf0115(Gun_Data_record &bill)
{
    _VOSK_DATA_0115 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0115(m_text, r) || !gunInRange(r.connectorNo, true))
        return;
    int billGun = -1;
    {
        QMutexLocker lock(&m_lock);
        // An empty BatchID means that no bill is held, and an empty trade number must not match
        // it.
        if (bill.BatchID[0] != '\0' && sameText(r.tradeNo, bill.BatchID)) {
            // The bill is copied and the lock released before the upload record is updated, so
            // setBillRecord() does not wait for that work.
            Gun_Data_record matched = bill;
            billGun = m_billGun;
            lock.unlock();
            Charge_RunStopThread::Ext_Updata_upload_record(matched, m_pile);
        }
    }
    std::printf("========================updateBillRecBalanceFlag === [%d]\n", int(r.balanceFlag));
    // Released whether or not a bill matched. A bill sent on slot 0 but answered for gun 2
    // releases gun 2 here and the pile below.
    setAckDataSignal(r.connectorNo, 32, false, 0, nullptr);
    // a stored bill waits on the pile's slot whatever gun the answer names
    if (billGun >= 0 && billGun != r.connectorNo)
        setAckDataSignal(billGun, 32, false, 0, nullptr);
}

void CVOskPlatFormReadThread::handleRecvBuf0117()
{
    _VOSK_DATA_0117 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0117(m_text, r) || !gunInRange(r.connectorNo, true))
        return;
    // The answer carries nothing to act on; releasing the slot of the gun, or of the pile for 0,
    // is all that is needed.
    setAckDataSignal(r.connectorNo, 34, false, 0, nullptr);
}

void CVOskPlatFormReadThread::handleRecvBuf0119()
{
    _VOSK_DATA_0119 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0119(m_text, r) || !gunInRange(r.connectorNo, false))
        return;
    vosk::updateGun(m_pile, r.connectorNo, [&](Gun_Data_struct &d) {
        // An update for another trade is ignored. The new balance keeps what has been used since
        // authorisation: with 5000 authorised, 4200 left and 8000 received, the result is 8000 +
        // 4200 - 5000 = 7200. authBalance itself is not changed here.
        if (sameText(r.tradeNo, d.BatchID))
            d.VoskAccount.balance = r.balance + d.VoskAccount.balance - d.VoskAccount.authBalance;
    });
}

void CVOskPlatFormReadThread::handleRecvBuf0121()
{
    _VOSK_DATA_0121 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0121(m_text, r) || !gunInRange(r.connectorNo, false))
        return;
    const int gun = r.connectorNo;
    vosk::updateGun(m_pile, gun, [&](Gun_Data_struct &d) { d.VoskLimitType = r.diff; });
    // the gun's operating limit, as the Modbus client sets it: the rating
    // stays as configured and bounds it
    _SYS_smart_Charge_Data &smart = g_SYS_smart_Charge_Data[m_pile];
    // diff selects the limit, 1 for current and 2 for power. Setting one does not clear the other,
    // and any other value leaves both as they are.
    if (r.diff == 1)
        smart.clientCurrentLimit[gun].store(_SYS_smart_Charge_Data::clientLimitWord(r.limitAmt));
    else if (r.diff == 2)
        smart.clientPowerLimit[gun].store(_SYS_smart_Charge_Data::clientLimitWord(r.limitAmt));
    wakeGun(m_pile, gun); // its limit step publishes the new limit
    VoskAnswer38 a;
    std::memset(&a, 0, sizeof a);
    // The id lets the platform pair the answer with its request; the last byte stays 0 from the
    // memset.
    std::memcpy(a.id, r.uniqueId, std::min<std::size_t>(strnlen(r.uniqueId, sizeof r.uniqueId), sizeof a.id - 1));
    setWriteDataSignal(gun, 38, true, sizeof a, &a);
}
