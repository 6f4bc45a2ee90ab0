// Operator-platform gun messages: every gun parser over any text (texts
// terminated within their fields), and the answers built from a parsed
// RemoteStartStop or RemoteCurrentLimiting fit their frame.
#include "FuzzTarget.h"

#include "CvoskUtil.h"
#include "VoskRecords.h"

#include <QByteArray>

#include <cstring>

namespace {

template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, 0, N) != nullptr;
}

// A text into a zeroed field, cut to leave its terminator. (strncpy with
// the field's size less one is what GCC 12 reports as a possible cut at -O2.)
template <size_t N>
void copyText(char (&field)[N], const char *text)
{
    std::memcpy(field, text, ::strnlen(text, N - 1));
}

template <class R>
void answerHead(R &a, const char *id, uint8_t gun)
{
    a.kind = VOSK_KIND_ANSWER;
    copyText(a.uniqueId, id);
    copyText(a.pileCode, "P001");
    a.connectorId = VOSK_CONNECTOR_PILE;
    a.connectorNo = gun;
}

} // namespace

TCU_FUZZ_TARGET(vosk_gun_json)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray text(bytes.constData()); // as the reader hands it: up to the first NUL
    char frame[4096];
    int len = 0;

    _VOSK_DATA_0105 auth{};
    if (CvoskUtil::parseJson0105(text.constData(), auth))
        fuzz::require(terminated(auth.physicalNo) && terminated(auth.logicalNo) && terminated(auth.account)
                          && terminated(auth.password) && terminated(auth.appId) && terminated(auth.vinCode),
                      "Authorization answer texts terminated");
    _VOSK_DATA_0107 remote{};
    if (CvoskUtil::parseJson0107(text.constData(), remote)) {
        fuzz::require(terminated(remote.uniqueId) && terminated(remote.userCode) && terminated(remote.tradeNo),
                      "RemoteStartStop texts terminated");
        _VOSK_DATA_0108 a{};
        answerHead(a, remote.uniqueId, remote.connectorNo);
        a.operation = remote.operation;
        copyText(a.userCode, remote.userCode);
        copyText(a.tradeNo, remote.tradeNo);
        fuzz::require(CvoskUtil::encodeJson(24, &a, frame, &len, sizeof frame), "RemoteStartStop answer fits");
    }
    _VOSK_DATA_0115 bill{};
    if (CvoskUtil::parseJson0115(text.constData(), bill))
        fuzz::require(terminated(bill.tradeNo), "ChargeBill answer text terminated");
    _VOSK_DATA_0117 warn{};
    if (CvoskUtil::parseJson0117(text.constData(), warn))
        fuzz::require(terminated(warn.warnNo), "WarnInfo answer text terminated");
    _VOSK_DATA_0119 balance{};
    if (CvoskUtil::parseJson0119(text.constData(), balance))
        fuzz::require(terminated(balance.userCode) && terminated(balance.tradeNo), "UpdateBalance texts terminated");
    _VOSK_DATA_0121 limit{};
    if (CvoskUtil::parseJson0121(text.constData(), limit)) {
        _VOSK_DATA_0122 a{};
        answerHead(a, limit.uniqueId, limit.connectorNo);
        a.diff = limit.diff;
        a.limitAmt = limit.limitAmt;
        fuzz::require(CvoskUtil::encodeJson(38, &a, frame, &len, sizeof frame), "RemoteCurrentLimiting answer fits");
    }
    return 0;
}
