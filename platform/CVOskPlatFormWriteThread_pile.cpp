// The writer's encoders of the pile messages: BootSign, Heartbeats and the
// answers to the platform's pile requests.
#include "CVOskPlatFormWriteThread.h"

#include "CvoskUtil.h"
#include "VoskHandover.h"
#include "VoskRecords.h"

#include "ccm/CCM_ReadThread.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace {

// Zeroes the whole field, then copies at most max characters and never more than N - 1, so the
// text stays terminated and nothing of an earlier value remains behind it. With N = 8 a text of 12
// characters keeps its first 7.
template <std::size_t N>
void copyText(char (&field)[N], const char *text, std::size_t max = N - 1)
{
    std::memset(field, 0, N);
    const std::size_t n = strnlen(text, std::min(max, N - 1));
    std::memcpy(field, text, n);
}

// Passes the size of the array as the limit. A zero byte inside the array still ends the copy,
// because the other overload measures with strnlen.
template <std::size_t N>
void copyText(char (&field)[N], const QByteArray &text)
{
    copyText(field, text.constData(), std::min<std::size_t>(N - 1, std::size_t(text.size())));
}

// The request id of a hand-over, terminated within its field.
template <std::size_t N>
void copyId(char (&field)[N], const char (&id)[VOSK_HANDOVER_ID_LEN])
{
    copyText(field, id, std::min<std::size_t>(N - 1, strnlen(id, VOSK_HANDOVER_ID_LEN)));
}

// Sets kind, pile code and connector but leaves uniqueId alone. The answers add theirs with
// copyId; a request keeps it zeroed, since the envelope code makes a new id for it. Zero the
// record before this call, not after it.
template <class R>
void fillHead(R &r, int pile, int32_t kind)
{
    r.kind = kind;
    copyText(r.pileCode, pileText(pile, &_SYS_pile_PARAM::pileCode));
    r.connectorId = VOSK_CONNECTOR_PILE;
}

} // namespace

// Encodes into a local buffer first and takes the lock just for the copy, so the JSON work does
// not hold up other users of the lock. The record travels as an untyped pointer, so its struct
// must be the one that belongs to number.
void CVOskPlatFormWriteThread::writeFrame(unsigned char gun, int slot, const void *record, int number)
{
    char frame[BUF_LEN];
    int len = 0;
    const bool built = CvoskUtil::encodeJson(number, record, frame, &len, sizeof frame);
    QMutexLocker lock(&Vosk_SThread_Locket);
    SlotBuffers &b = _buffers(gun, slot);
    if (built) {
        std::memcpy(b.sendBuf, frame, size_t(len));
        b.sendLen = len;
    } else {
        // A failed encoding clears the length, so the frame of an earlier message is not left
        // standing as the current one.
        b.sendLen = 0;
    }
}

// Picks the encoder by gun and slot and returns its result, or 4 for a gun out of range and 3 for
// a slot without an encoder. Gun 0 stands for the pile as a whole in the first table.
int CVOskPlatFormWriteThread::encodeSendBuf(unsigned char gun, int slot)
{
    if (gun >= GUNS)
        return 4;
    if (gun == 0) {
        switch (slot) {
        case 2:
            return encodeSendBuf0002();
        case 4:
            return encodeSendBuf0004();
        case 8:
            return encodeSendBuf0008();
        case 10:
            return encodeSendBuf0010();
        case 12:
            return encodeSendBuf0012();
        case 14:
            return encodeSendBuf0014();
        case 16:
            return encodeSendBuf0016();
        // Gun 0 with a slot outside this table goes on to the gun table below: gun 0 with slot 18
        // ends in encodeSendBuf0102(0).
        default:
            break;
        }
    }
    // From 18 on, the slot plus 84 gives the digits of the record: 18 leads to 0102 and 38 to
    // 0122. Slot 32 follows this too, but through encodeLiveBill.
    switch (slot) {
    case 18:
        return encodeSendBuf0102(gun);
    case 22:
        return encodeSendBuf0106(gun);
    case 24:
        return encodeSendBuf0108(gun);
    case 26:
        return encodeSendBuf0110(gun);
    case 28:
        return encodeSendBuf0112(gun);
    case 30:
        return encodeSendBuf0114(gun);
    case 32:
        return encodeLiveBill(gun);
    case 36:
        return encodeSendBuf0120(gun);
    case 38:
        return encodeSendBuf0122(gun);
    default:
        return 3;
    }
}

// Builds BootSign from the parameters of the pile and the current time. It is a request, so
// uniqueId stays zero and the envelope supplies the id.
int CVOskPlatFormWriteThread::encodeSendBuf0002()
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[m_pile];
    _VOSK_DATA_0002 r;
    std::memset(&r, 0, sizeof r);
    r.kind = VOSK_KIND_REQUEST;
    r.socketType = 1;
    copyText(r.pileCode, pileText(m_pile, &_SYS_pile_PARAM::pileCode));
    r.connectorId = VOSK_CONNECTOR_PILE;
    r.pileType = 1;
    r.connectorNum = p.Qun_Cnt;
    copyText(r.hardVersion, "HW6.02");
    // The read thread may not exist yet; the version is then 0 and the text below becomes V0T1056.
    const unsigned version = CCM_RThread[m_pile] ? CCM_RThread[m_pile]->CCM_Version.load() : 0;
    std::snprintf(r.softVersion, sizeof r.softVersion, "V%uT1056", version);
    r.totalPower = p.pile_Max_PW;
    r.curCaculate = 1;
    r.offlineCharge = ocpp16_keys[m_pile].AllowOfflineTxForUnknownId ? 1 : 0;
    r.directStart = 0;
    r.startCard = 1;
    r.startApp = 1;
    r.startVin = p.vin_start_en ? 1 : 0;
    r.startAccount = p.password_start_en ? 1 : 0;
    r.combineCharge = p.double_start_en ? 1 : 0;
    r.netType = 1;
    uint8_t now[8] = {};
    CUtil::getCurrentTime(now);
    CvoskUtil::transLocalTimeToUTCtime(now, r.currentTime, p.SYS_officetime);
    // The same offset that converts the time above, divided by 60: 480 is reported as 8.
    r.timeZone = int8_t(p.SYS_officetime / 60);
    r.hasAcMeter = 0;
    writeFrame(0, 2, &r, 2);
    return 0;
}

// Takes the handed-over result and request id for slot 4 and answers with that id, so that the
// platform can match the answer to its request.
int CVOskPlatFormWriteThread::encodeSendBuf0004()
{
    VoskAnswer04 d;
    takeSignalData(0, 4, &d, sizeof d);
    _VOSK_DATA_0004 r;
    std::memset(&r, 0, sizeof r);
    fillHead(r, m_pile, VOSK_KIND_ANSWER);
    copyId(r.uniqueId, d.id);
    r.result = d.result;
    // Slot 10 is Heartbeats. Its period is reloaded from the pile parameter each time this answer
    // is encoded, whatever the result in it says.
    m_sig[0].period[10] = g_SYS_pileparam[m_pile].keepLiveInterval.load();
    writeFrame(0, 4, &r, 4);
    return 0;
}

int CVOskPlatFormWriteThread::encodeSendBuf0008()
{
    VoskAnswer08 d;
    takeSignalData(0, 8, &d, sizeof d);
    _VOSK_DATA_0008 r;
    std::memset(&r, 0, sizeof r);
    fillHead(r, m_pile, VOSK_KIND_ANSWER);
    copyId(r.uniqueId, d.id);
    r.result = d.result;
    writeFrame(0, 8, &r, 8);
    return 0;
}

// Heartbeats takes no hand-over data: the head is the whole content.
int CVOskPlatFormWriteThread::encodeSendBuf0010()
{
    _VOSK_DATA_0010 r;
    std::memset(&r, 0, sizeof r);
    fillHead(r, m_pile, VOSK_KIND_REQUEST);
    writeFrame(0, 10, &r, 10);
    return 0;
}

int CVOskPlatFormWriteThread::encodeSendBuf0012()
{
    VoskAnswer12 d;
    takeSignalData(0, 12, &d, sizeof d);
    _VOSK_DATA_0012 r;
    std::memset(&r, 0, sizeof r);
    fillHead(r, m_pile, VOSK_KIND_ANSWER);
    copyId(r.uniqueId, d.id);
    // The characters '1' and '2' become the numbers 1 and 2; another value goes out as its
    // unsigned byte value.
    r.progType = d.progType == '1' ? 1 : d.progType == '2' ? 2 : static_cast<unsigned char>(d.progType);
    copyText(r.proVer, "1");
    r.result = d.result;
    writeFrame(0, 12, &r, 12);
    return 0;
}

int CVOskPlatFormWriteThread::encodeSendBuf0014()
{
    VoskAnswer14 d;
    takeSignalData(0, 14, &d, sizeof d);
    _VOSK_DATA_0014 r;
    std::memset(&r, 0, sizeof r);
    fillHead(r, m_pile, VOSK_KIND_ANSWER);
    copyId(r.uniqueId, d.id);
    r.operation = d.operation;
    r.result = d.result;
    writeFrame(0, 14, &r, 14);
    return 0;
}

// Answers a whitelist request entry by entry: each result goes out with the operation and id of
// its own entry, next to the request id in the head.
int CVOskPlatFormWriteThread::encodeSendBuf0016()
{
    VoskAnswer16 d;
    takeSignalData(0, 16, &d, sizeof d);
    _VOSK_DATA_0016 r;
    std::memset(&r, 0, sizeof r);
    fillHead(r, m_pile, VOSK_KIND_ANSWER);
    copyId(r.uniqueId, d.id);
    // Caps the count at the five entries handled here, so a count of 7 is sent as 5 and the loop
    // stays within that limit.
    r.resultNum = std::min<uint8_t>(d.count, 5);
    for (int i = 0; i < r.resultNum; ++i) {
        r.operation[i] = d.entries[i].operation;
        // The length is bounded by the size of the source field, so an id that fills it without a
        // terminator is not read past its end.
        copyText(r.entryId[i], d.entries[i].id, strnlen(d.entries[i].id, sizeof d.entries[i].id));
        r.result[i] = d.entries[i].result;
    }
    writeFrame(0, 16, &r, 16);
    return 0;
}
