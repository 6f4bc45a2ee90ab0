// The reader's handlers of the platform's pile messages: the BootSign and
// Heartbeats answers (with the clock), WorkInfo, FeeTemplate, RemoteUpdate,
// RemoteForbide and WhiteList.
#include "CVOskPlatFormReadThread.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "CvoskUtil.h"
#include "VoskFirmwareSeam.h"
#include "VoskHandover.h"

#include "board/BoardClock.h"
#include "log/CLog.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/CSetting.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// results of a white-list entry
constexpr uint8_t kWhiteListDone = 1;
constexpr uint8_t kWhiteListFailed = 2;

// Takes an id field of any size, cuts it to the hand-over length less one and leaves it ended by
// NUL.
template <std::size_t N>
void copyId(char (&out)[VOSK_HANDOVER_ID_LEN], const char (&id)[N])
{
    std::memset(out, 0, VOSK_HANDOVER_ID_LEN);
    std::memcpy(out, id, std::min<std::size_t>(strnlen(id, N), VOSK_HANDOVER_ID_LEN - 1));
}

// max cuts tighter than the size of out where a field has a fixed length, such as 17 for a VIN;
// the bound N - 1 holds whatever max is given.
template <std::size_t N, std::size_t M>
void copyField(char (&out)[N], const char (&in)[M], std::size_t max = N - 1)
{
    std::memset(out, 0, N);
    std::memcpy(out, in, std::min({strnlen(in, M), max, N - 1}));
}

template <std::size_t N>
QByteArray fieldText(const char (&field)[N])
{
    // A field filled to its last byte has no NUL, so the length is bounded by the array. The
    // result is a copy and outlives a later wipe of the field.
    return QByteArray(field, int(strnlen(field, N)));
}

// "hhmm" of a valid time of day, as minutes after midnight; -1 otherwise.
int dayMinutes(const char *text)
{
    // Looking at five bytes is enough: "0830" measures 4, anything longer measures 5 and is
    // refused without reading on.
    if (strnlen(text, 5) != 4)
        return -1;
    for (int i = 0; i < 4; ++i)
        if (text[i] < '0' || text[i] > '9')
            return -1;
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[2] - '0') * 10 + (text[3] - '0');
    // "0830" gives 8 * 60 + 30 = 510. "2400" gives -1, so the end of the day cannot pass as a
    // start time.
    return h < 24 && m < 60 ? h * 60 + m : -1;
}

// A firmware location without its user and password, for the log.
QString withoutCredentials(const QByteArray &url)
{
    QUrl u(QString::fromUtf8(url));
    // An address that cannot be parsed is not logged at all, as its user part could not be cut
    // out.
    return u.isValid() ? u.toString(QUrl::RemoveUserInfo) : QStringLiteral("<unreadable>");
}

bool transferScheme(const QByteArray &url)
{
    const QByteArray lower = url.toLower();
    return lower.startsWith("ftp://") || lower.startsWith("ftps://");
}

} // namespace

void CVOskPlatFormReadThread::setClockFrom(const char *platformTime)
{
    char local[CvoskUtil::TIME_TEXT_SIZE] = {};
    CvoskUtil::transUTCtimeToLocaltime(platformTime, local, g_SYS_pileparam[m_pile].SYS_officetime);
    // Without a converted time the clock stays as it is.
    if (local[0] == '\0')
        return;
    board::setSystemClock(QString::fromLatin1(local));
}

void CVOskPlatFormReadThread::handleRecvBuf0001()
{
    _VOSK_DATA_0001 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0001(m_text, r))
        return;
    std::printf("======bootsign==response====result ==[%d]\n", int(r.result));
    // Only results 1 and 2 open the link. Otherwise the signal goes to 0, which keeps run() from
    // reading until the fail counter forces a rebuild, and the writer's wait for the answer is
    // ended all the same.
    if (r.result != 1 && r.result != 2) {
        CSocketUtil::setNetSignal(m_pile, 0);
        setAckDataSignal(0, 2, false, 0, nullptr);
        return;
    }
    // Slot 10 of the pile and slot 18 of each gun are raised before slot 2 is released, so they
    // are already due when the writer goes on.
    setWriteDataSignal(0, 10, true, 0, nullptr);
    for (int g = 1; g <= gunCount(); ++g)
        setWriteDataSignal(g, 18, true, 0, nullptr);
    CSocketUtil::setNetSignal(m_pile, 1);
    // the writer looks at the link flag once the answer flag is down
    setAckDataSignal(0, 2, false, 0, nullptr);
    // Setting the clock comes last and only with no gun busy, so that the time does not jump in
    // the middle of a charge; a faulted gun does not prevent it.
    if (allGunsIdle(true)) {
        setClockFrom(r.currentTime);
        tcu::sleepMs(2000);
    }
}

void CVOskPlatFormReadThread::handleRecvBuf0009()
{
    _VOSK_DATA_0009 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0009(m_text, r))
        return;
    char local[CvoskUtil::TIME_TEXT_SIZE] = {};
    CvoskUtil::transUTCtimeToLocaltime(r.currentTime, local, g_SYS_pileparam[m_pile].SYS_officetime);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs());
    std::printf("*************local time=[%s]************\n",
                qPrintable(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    // Text that is no valid time, the empty one included, gives an invalid date, and the clock is
    // left alone.
    const QDateTime platform = QDateTime::fromString(QString::fromLatin1(local), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (platform.isValid()) {
        // Positive when the platform is ahead. A difference of 4 s either way is tolerated, 5 s is
        // corrected, provided that no gun is busy.
        const qint64 diff = now.secsTo(platform);
        if ((diff > 4 || diff < -4) && allGunsIdle(true)) {
            std::printf("clock differs from the platform by %lld s: date -s \"%s\"\n", static_cast<long long>(diff),
                        local);
            board::setSystemClock(QString::fromLatin1(local));
        }
    }
    // Released even if the time was of no use: the heartbeat itself has been answered.
    setAckDataSignal(0, 10, false, 0, nullptr);
}

void CVOskPlatFormReadThread::handleRecvBuf0003()
{
    _VOSK_DATA_0003 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0003(m_text, r))
        return;
    VoskAnswer04 d;
    std::memset(&d, 0, sizeof d);
    copyId(d.id, r.uniqueId);
    d.result = 2;
    // A busy gun refuses the message as a whole, before any parameter has changed.
    if (!allGunsIdle(true)) {
        d.result = 1;
        setWriteDataSignal(0, 4, true, sizeof d, &d);
        return;
    }
    const QByteArray qr = fieldText(r.qrCode);
    // An empty code keeps the stored one. A new one must hold all three placeholders; if one is
    // missing, the handler leaves before the passwords and the keep-alive values are touched.
    if (!qr.isEmpty()) {
        if (!qr.contains("{1}") || !qr.contains("{2}") || !qr.contains("{3}")) {
            setWriteDataSignal(0, 4, true, sizeof d, &d);
            return;
        }
        setPileText(m_pile, &_SYS_pile_PARAM::qrCode, qr);
    }
    // Pairs each received password with its parameter through a member pointer, so that one loop
    // stores all four under the same rule.
    const struct {
        const char *received;
        char (_SYS_pile_PARAM::*field)[33];
    } passwords[] = {{r.password1, &_SYS_pile_PARAM::password1},
                     {r.password2, &_SYS_pile_PARAM::password2},
                     {r.password3, &_SYS_pile_PARAM::password3},
                     {r.password4, &_SYS_pile_PARAM::password4}};
    for (const auto &p : passwords) {
        // At most 32 bytes, which leaves room for the NUL in the 33-byte parameter. An empty
        // password keeps the stored one.
        const QByteArray text(p.received, int(strnlen(p.received, 32)));
        if (!text.isEmpty())
            setPileText(m_pile, p.field, text);
    }
    std::memset(r.password1, 0, sizeof r.password1);
    std::memset(r.password2, 0, sizeof r.password2);
    std::memset(r.password3, 0, sizeof r.password3);
    std::memset(r.password4, 0, sizeof r.password4);

    _SYS_pile_PARAM &p = g_SYS_pileparam[m_pile];
    // An interval of 4 or less becomes 30. The cap protects the 16-bit field: 70000 is stored as
    // 65535, where the bare cast would give 4464.
    p.keepLiveInterval = uint16_t(r.keepLiveInterval > 4 ? std::min(r.keepLiveInterval, 65535) : 30);
    // A count outside 1 to 10 becomes 10, so 0 and 11 both end up there.
    const int count = r.keepLiveNum >= 1 && r.keepLiveNum <= 10 ? r.keepLiveNum : 10;
    p.keepLiveNum = uint16_t(count);
    // The limit lives in three places, the stored parameter that run() reads, this member behind
    // failLimit() and the frame reader; they have to change together.
    m_failLimit = count;
    m_frames.setFailLimit(count);
    CSetting::saveSysParam();
    d.keepLiveInterval = std::max(0, r.keepLiveInterval);
    setWriteDataSignal(0, 4, true, sizeof d, &d);
}

void CVOskPlatFormReadThread::handleRecvBuf0007()
{
    _VOSK_DATA_0007 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0007(m_text, r))
        return;
    VoskAnswer08 d;
    std::memset(&d, 0, sizeof d);
    copyId(d.id, r.uniqueId);
    // Stands unless the template is both new and stored, the one path that sets 1.
    d.result = 2;

    // checked whole before anything is stored
    QString refused;
    // Bounds the loops below, which index the received arrays and the stages by period.
    if (r.periods < 1 || r.periods > 10) {
        refused = QStringLiteral("periods %1 outside 1 to 10").arg(r.periods);
    } else if (r.lossRate / 100 < 1) {
        // a loss rate of 0 would scale every meter reading and bill to 0
        refused = QStringLiteral("lossRate %1 gives no loss rate").arg(r.lossRate);
    } else {
        // Starting at -1 lets the first period begin at "0000", which is 0 minutes. Each later
        // start must be strictly greater, so two periods at "0800" are refused.
        int before = -1;
        for (int j = 0; j < r.periods && refused.isEmpty(); ++j) {
            const int m = dayMinutes(r.startTime[j]);
            if (m < 0)
                refused = QStringLiteral("startTime \"%1\" of period %2 is no time of day")
                              .arg(QString::fromLatin1(fieldText(r.startTime[j])))
                              .arg(j + 1);
            else if (m <= before)
                refused = QStringLiteral("startTime of period %1 does not follow the one before").arg(j + 1);
            before = m;
        }
    }
    _RATE_TEMPLATE t; // 48 half-hour stages, version -1, loss rate 10000
    // Starts as a copy of the template in force, so whatever the expansion does not write keeps
    // its present value.
    _RATE_TEMPLATE expanded = currentRateTemplate(m_pile);
    if (refused.isEmpty()) {
        t.name[0] = '\0';
        t.nums = uint8_t(r.periods);
        for (int j = 0; j < r.periods; ++j) {
            _RATE_STAGE &s = t.stages[j];
            s.stages_code = 0;
            s.electric_price = r.price[j];
            s.service_price = r.servicePrice[j];
            s.service_rate = 0;
            s.start_time = uint16_t(CvoskUtil::convertTemplateTimeToTimeInterval(r.startTime[j]));
            // A period ends where the next one starts, and the last at "2400": starts of 0000,
            // 0800 and 1800 give 0000-0800, 0800-1800 and 1800-2400.
            s.end_time =
                uint16_t(CvoskUtil::convertTemplateTimeToTimeInterval(j + 1 < r.periods ? r.startTime[j + 1] : "2400"));
        }
        // The received rate is a hundred times finer than the stored one: 1000000 becomes 10000.
        // The clamp keeps a larger value from wrapping in the 16-bit field.
        t.loss_rate = uint16_t(std::clamp(r.lossRate / 100, 0, 65535));
        if (!CUtil::net2LocalTemplate(t, expanded))
            refused = QStringLiteral("the stages do not expand into the day");
    }
    if (!refused.isEmpty()) {
        CLog::save(QStringLiteral("[FeeTemplate][refused][%1]").arg(refused));
    } else if (CDb::CheckNetTemplate(t)) {
        CLog::save(QStringLiteral("!!!--- CheckNetTemplate result is same ---!!!"));
    } else {
        CLog::save(QStringLiteral("!!!--- CheckNetTemplate result is not same ---!!!"));
        // Stored first and put in force only if that worked, so a failed insert leaves the present
        // template running. The version is read after the insert, so the expanded template carries
        // the same one as the stored template.
        if (CDb::insertNetTemplate(t)) {
            expanded.version = t.version;
            setCurrentRateTemplate(m_pile, expanded);
            d.result = 1;
        } else {
            CLog::save(QStringLiteral("[FeeTemplate][not stored][the template database refused it]"));
        }
    }
    setWriteDataSignal(0, 8, true, sizeof d, &d);
}

void CVOskPlatFormReadThread::handleRecvBuf0011()
{
    _VOSK_DATA_0011 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0011(m_text, r))
        return;
    VoskAnswer12 d;
    std::memset(&d, 0, sizeof d);
    // The answer carries the type as a character for 1 and 2; another value goes back unchanged as
    // its raw code.
    d.progType = r.progType == 1 ? '1' : r.progType == 2 ? '2' : char(r.progType);
    copyId(d.id, r.uniqueId);
    // Stricter than the other pile handlers: a faulted gun also holds up an update.
    if (!allGunsIdle(false)) {
        d.result = 2;
        setWriteDataSignal(0, 12, true, sizeof d, &d);
        return;
    }
    const QByteArray url = fieldText(r.remoteUrl);
    // Checked before the address is stored, so a refused one never replaces the present
    // upgradeUrl.
    if (!transferScheme(url)) {
        CLog::save(QStringLiteral("[RemoteUpdate][refused][location is no ftp or ftps address]"));
        d.result = 3;
        setWriteDataSignal(0, 12, true, sizeof d, &d);
        return;
    }
    setPileText(m_pile, &_SYS_pile_PARAM::upgradeUrl, url);
    // The address may contain a user and a password, so only the stripped form goes to the log.
    CLog::save(QStringLiteral("!!!---upgradeUrl = %1---!!!").arg(withoutCredentials(url)));
    if (r.progType == 2)
        return;
    // An update is ordered only while the status reads 4; with any other status the request is
    // answered at once with result 3.
    if (r.progType == 1 && vosk::firmwareUpdateStatus() == 4) {
        vosk::orderFirmwareUpdate({url, tcu::nowSecs()});
        d.result = 1;
        // the answer waits for the outcome of the update: stored, not sent
        setWriteDataSignal(0, 12, false, sizeof d, &d);
        return;
    }
    d.result = 3;
    setWriteDataSignal(0, 12, true, sizeof d, &d);
}

void CVOskPlatFormReadThread::handleRecvBuf0013()
{
    _VOSK_DATA_0013 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0013(m_text, r))
        return;
    VoskAnswer14 d;
    std::memset(&d, 0, sizeof d);
    copyId(d.id, r.uniqueId);
    // An operation other than 1 or 2 is answered as 0 with result 2, and nothing is switched.
    d.operation = r.operation == 1 || r.operation == 2 ? r.operation : 0;
    d.result = 2;
    // out of service (status 8) or finished guns do not hold the station;
    // otherwise it could never be put back
    if (d.operation != 0 && !anyGunCharging()) {
        // Operation 1 disables, operation 2 enables again.
        const int value = r.operation == 1 ? 1 : 0;
        // Entry 0, the pile itself, is switched along with the guns. Each entry is changed both in
        // the live record and in the database, so that the two agree.
        for (int entry = 0; entry <= gunCount(); ++entry) {
            g_SYS_QunPARAM[gunIndex(m_pile, entry)].Gun_Disable = uint8_t(value);
            CDb::saveGun_SYS_PARAM(entry, m_pile, QStringLiteral("Gun_Disable"), value);
        }
        d.result = 1;
    }
    setWriteDataSignal(0, 14, true, sizeof d, &d);
}

void CVOskPlatFormReadThread::handleRecvBuf0015()
{
    _VOSK_DATA_0015 r;
    std::memset(&r, 0, sizeof r);
    if (!CvoskUtil::parseJson0015(m_text, r))
        return;
    VoskAnswer16 d;
    std::memset(&d, 0, sizeof d);
    copyId(d.id, r.uniqueId);
    // At most five entries are handled and answered; a longer list with a matching count is cut to
    // its first five.
    const int count = std::min<int>(r.listNum, 5);
    d.count = uint8_t(count);
    // a list that does not match its count is refused whole: every entry fails
    const bool refused = r.detailsNum != int(r.listNum);
    if (refused)
        CLog::save(QStringLiteral("[WhiteList][refused][listNum %1 with %2 entries]").arg(r.listNum).arg(r.detailsNum));
    int rc = 0;
    for (int i = 0; i < count; ++i) {
        _VOSK_WHITELIST_ENTRY &e = r.details[i];
        if (refused) {
            // A refused entry is not stored, but its password is wiped as well, and its id and
            // operation still go back so that the platform sees which entry failed.
            std::memset(e.password, 0, sizeof e.password);
            d.entries[i].result = kWhiteListFailed;
            copyField(d.entries[i].id, e.uniqueId);
            d.entries[i].operation = uint8_t(e.operation);
            continue;
        }
        _WHITE_LIST w;
        copyField(w.identifier, e.uniqueId);
        w.type = e.type;
        // A balanceFlag of 0 gives chargeType 2, the unlimited kind used by the authorisation; any
        // other value ties the entry to its balance.
        w.chargeType = e.balanceFlag == 0 ? 2 : 1;
        // The type decides which identifying fields are filled; the others keep the defaults of
        // the fresh record.
        switch (e.type) {
        case 1:
            copyField(w.physicalCard, e.physicalNo);
            copyField(w.logicalCard, e.logicalNo);
            break;
        case 2:
            copyField(w.app, e.appId);
            break;
        case 3:
            copyField(w.vin, e.vinCode, 17);
            break;
        case 4:
            copyField(w.user, e.account);
            // the store keeps only its protected form
            copyField(w.password, e.password);
            break;
        default:
            break;
        }
        // Keeps the first 14 characters at most.
        copyField(w.validity, e.expireTime, 14);
        // Stored a hundred times finer than received: 50 becomes 5000. The cast comes first, so
        // the product is worked out unsigned.
        w.balance = uint32_t(e.balance) * 100;
        if (e.operation == 1 || e.operation == 3)
            rc = CDb::saveWhiteList(w);
        else if (e.operation == 2)
            rc = CDb::deleteWhiteList(w, 2);
        // Both copies of the password are wiped once the store has been called, before the next
        // entry is read.
        std::memset(w.password, 0, sizeof w.password);
        std::memset(e.password, 0, sizeof e.password);
        // Only -1 counts as a failure; any other return value is reported as done.
        d.entries[i].result = rc == -1 ? kWhiteListFailed : kWhiteListDone;
        copyField(d.entries[i].id, e.uniqueId);
        d.entries[i].operation = uint8_t(e.operation);
    }
    // One answer covers the whole list, with a result for each handled entry in the order
    // received.
    setWriteDataSignal(0, 16, true, int(sizeof d), &d);
}
