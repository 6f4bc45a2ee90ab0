// What the charging threads ask of the platform writer: the authorisation of
// a start (online by the Authorization message, offline by the platform's
// white list) and the trade number of a charge.
#include "CVOskPlatFormWriteThread.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "CvoskUtil.h"
#include "VoskGunAccess.h"

#include "log/CLog.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int SLOT_AUTH = 22;

// The target is zeroed first and at most N - 1 characters are copied, so the result is terminated
// even when the source fills its whole array without a terminator. The max argument shortens the
// copy further.
template <std::size_t N, std::size_t M>
void copyField(char (&out)[N], const char (&in)[M], std::size_t max = N - 1)
{
    std::memset(out, 0, N);
    std::memcpy(out, in, std::min({strnlen(in, M), max, N - 1}));
}

} // namespace

// Blocks the calling thread. With the link up it queues the Authorization message and waits for
// the platform's verdict; with the link down it looks the driver up in the stored white list.
// Every exit that finds no clear permission returns 0.
int CVOskPlatFormWriteThread::Rafu_Post_AuthorizationModify(unsigned char gun)
{
    if (gun < 1 || gun >= GUNS)
        return 0;
    if (CSocketUtil::gettNetSignal(m_pile) != 0) {
        // a result left from an earlier charge must not accept this one
        vosk::updateGun(m_pile, gun, [](Gun_Data_struct &d) { d.VoskAuthResult = 0; });
        // The answer flag goes up before the message is queued, so that even a very quick answer
        // finds the wait already open.
        setAckDataSignal(gun, SLOT_AUTH, true, 0, nullptr);
        setDataSignal(gun, SLOT_AUTH, true, 0, nullptr);
        tcu::sleepMs(1000);
        const bool answered = waitAckSignal(gun, SLOT_AUTH);
        // After a time-out the flag is taken down here, so the slot is not left waiting for an
        // answer nobody is listening for.
        if (!answered)
            setAckDataSignal(gun, SLOT_AUTH, false, 0, nullptr);
        vosk::GunView v;
        // The gun is read again after the wait because the verdict lands in its live data. An
        // answer alone is not enough: VoskAuthResult must have become 1.
        return answered && vosk::gunView(m_pile, gun, v) && v.live.VoskAuthResult == 1 ? 1 : 0;
    }

    vosk::GunView v;
    if (!vosk::gunView(m_pile, gun, v))
        return 0;
    const Gun_Data_struct &d = v.live;
    _WHITE_LIST filter;
    // Start modes 2 and 5 are accepted without a lookup. Modes 1, 3 and 4 each fill only their own
    // filter fields and are refused when the identifying value is empty.
    switch (d.R_Startup) {
    case 2:
    case 5:
        return 1;
    case 1:
        if (d.CardNumberPHY[0] == '\0' && d.USER_ID[0] == '\0')
            return 0;
        filter.type = 1;
        copyField(filter.physicalCard, d.CardNumberPHY);
        copyField(filter.logicalCard, d.USER_ID);
        break;
    case 3:
        if (d.R_VIN[0] == '\0')
            return 0;
        filter.type = 3;
        copyField(filter.vin, d.R_VIN, 17);
        break;
    case 4:
        if (d.USER_ID[0] == '\0')
            return 0;
        // the platform's own check sends the typed code as account and password
        filter.type = 4;
        copyField(filter.user, d.USER_ID);
        copyField(filter.password, d.USER_ID);
        break;
    default:
        return 0;
    }
    // The list works both ways: it goes in holding the filter as its single row, and the rows
    // found are read back from it.
    QList<_WHITE_LIST> rows{filter};
    std::memset(filter.password, 0, sizeof filter.password);
    const int found = CDb::getRafuWhiteList(rows);
    for (_WHITE_LIST &r : rows)
        std::memset(r.password, 0, sizeof r.password);
    if (found <= 0 || rows.isEmpty())
        return 0;
    const _WHITE_LIST &row = rows.first();
    const unsigned expiry =
        CvoskUtil::convertWhiteListTimeToTimestamp(row.validity, g_SYS_pileparam[m_pile].SYS_officetime);
    My_Timestamp ts;
    const unsigned now = ts.Getlocalcurrenttimestamp();
    int result = 0;
    int32_t chargeType = d.VoskAccount.chargeType;
    // The entry must expire strictly later than now; one expiring this very second is refused.
    // Only a valid entry changes the gun's account, where the listed balance also becomes the
    // authorised balance.
    if (expiry > now) {
        chargeType = int32_t(row.chargeType);
        const int32_t balance = int32_t(row.balance);
        vosk::updateGun(m_pile, gun, [&](Gun_Data_struct &g) {
            g.VoskAccount.chargeType = chargeType;
            g.VoskAccount.balance = balance;
            g.VoskAccount.authBalance = balance;
        });
        result = 13;
    }
    CLog::save(QStringLiteral("!!!---_iWCard_expireTime = %1,NowTime = %2 ,chargeType = %3---!!!")
                   .arg(expiry)
                   .arg(now)
                   .arg(chargeType));
    return result;
}

void CVOskPlatFormWriteThread::CreateRafuBatchID(unsigned char gun)
{
    if (gun < 1 || gun >= GUNS)
        return;
    char time[32] = {};
    My_Timestamp ts;
    ts.Get_MY_localcurrenttimeZ(time);
    char id[64] = {};
    // The trade number is the pile code, "FF", the gun in two digits and the first 14 characters
    // of the time; gun 3 gives "FF03" in the middle. The last three parts take 18 characters, so a
    // pile code of up to 29 fits the limit of 47 with the time whole.
    std::snprintf(id, sizeof id, "%sFF%02d%.14s", pileText(m_pile, &_SYS_pile_PARAM::pileCode).constData(), int(gun),
                  time);
    id[47] = '\0';
    vosk::updateGun(m_pile, gun, [&](Gun_Data_struct &d) {
        std::memset(d.BatchID, 0, sizeof d.BatchID);
        std::memcpy(d.BatchID, id, strnlen(id, 47));
    });
}
