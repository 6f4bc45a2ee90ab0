// Operator-platform pile messages: the name lookup and every pile parser
// over any text (texts terminated within their fields, the details read
// within the record), and the answers built from what was read parse back as
// envelopes with the request's id (in UTF-8).
#include "FuzzTarget.h"

#include "CvoskUtil.h"
#include "Utf8Text.h"
#include "VoskRecords.h"

#include "json/cJSON.h"

#include <QByteArray>

#include <cstring>

namespace {

template <size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, 0, N) != nullptr;
}

// The text of a built client frame (the key unmasks it), parsed back: its id
// must be the one given.
void requireAnswerParses(const char *frame, int len, const char *id)
{
    const auto *f = reinterpret_cast<const unsigned char *>(frame);
    fuzz::require(len > 6 && f[0] == 0x81 && (f[1] & 0x80), "an answer is a masked text frame");
    int pos = 2;
    int n = f[1] & 0x7F;
    fuzz::require(n != 127, "an answer fits the 16-bit length form");
    if (n == 126) {
        // any length from 126 on, 127 included
        n = (f[2] << 8) | f[3];
        pos = 4;
    }
    fuzz::require(pos + 4 + n == len, "the frame holds the whole text");
    const unsigned char *key = f + pos;
    pos += 4;
    QByteArray text(n, '\0');
    for (int i = 0; i < n; ++i)
        text[i] = char(f[pos + i] ^ key[i % 4]);
    cJSON *root = cJSON_Parse(text.constData());
    fuzz::require(root && (root->type & 0xFF) == cJSON_Array, "an answer parses as an array");
    const cJSON *element = cJSON_GetArrayItem(root, 1);
    // a text frame holds UTF-8 only: an id that is not goes out with U+FFFD
    // for its stray bytes (the link refuses such a request before it is read)
    fuzz::require(element && (element->type & 0xFF) == cJSON_String && element->text
                      && QByteArray(element->text) == utf8::repaired(QByteArray(id)),
                  "an answer echoes the request's id");
    cJSON_Delete(root);
}

template <class R>
void answerHead(R &a, const char *id)
{
    a.kind = VOSK_KIND_ANSWER;
    std::memcpy(a.uniqueId, id, std::strlen(id) + 1);
    std::memcpy(a.pileCode, "P001", 5);
    a.connectorId = VOSK_CONNECTOR_PILE;
}

} // namespace

TCU_FUZZ_TARGET(vosk_pile_json)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray text(bytes.constData()); // as the reader hands it: up to the first NUL
    (void)CvoskUtil::getCmdIndex(text.constData());
    char frame[4096];
    int len = 0;

    _VOSK_DATA_0001 boot{};
    if (CvoskUtil::parseJson0001(text.constData(), boot))
        fuzz::require(terminated(boot.currentTime) && terminated(boot.pileCode), "BootSign answer texts terminated");
    _VOSK_DATA_0009 beat{};
    if (CvoskUtil::parseJson0009(text.constData(), beat))
        fuzz::require(terminated(beat.currentTime), "Heartbeats answer text terminated");

    _VOSK_DATA_0003 work{};
    if (CvoskUtil::parseJson0003(text.constData(), work)) {
        fuzz::require(terminated(work.uniqueId) && terminated(work.qrCode) && terminated(work.password1)
                          && terminated(work.password4),
                      "WorkInfo texts terminated");
        _VOSK_DATA_0004 a{};
        answerHead(a, work.uniqueId);
        a.result = 2;
        fuzz::require(CvoskUtil::encodeJson(4, &a, frame, &len, sizeof frame), "WorkInfo answer built");
        requireAnswerParses(frame, len, work.uniqueId);
    }
    _VOSK_DATA_0007 fee{};
    if (CvoskUtil::parseJson0007(text.constData(), fee)) {
        for (const auto &t : fee.startTime)
            fuzz::require(terminated(t), "FeeTemplate start times terminated");
        (void)CvoskUtil::convertTemplateTimeToTimeInterval(fee.startTime[0]);
        _VOSK_DATA_0008 a{};
        answerHead(a, fee.uniqueId);
        fuzz::require(CvoskUtil::encodeJson(8, &a, frame, &len, sizeof frame), "FeeTemplate answer built");
        requireAnswerParses(frame, len, fee.uniqueId);
    }
    _VOSK_DATA_0011 update{};
    if (CvoskUtil::parseJson0011(text.constData(), update)) {
        fuzz::require(terminated(update.remoteUrl) && terminated(update.progVer), "RemoteUpdate texts terminated");
        _VOSK_DATA_0012 a{};
        answerHead(a, update.uniqueId);
        a.progType = update.progType;
        std::memcpy(a.proVer, "1", 2);
        fuzz::require(CvoskUtil::encodeJson(12, &a, frame, &len, sizeof frame), "RemoteUpdate answer built");
        requireAnswerParses(frame, len, update.uniqueId);
    }
    _VOSK_DATA_0013 forbid{};
    if (CvoskUtil::parseJson0013(text.constData(), forbid)) {
        _VOSK_DATA_0014 a{};
        answerHead(a, forbid.uniqueId);
        a.operation = forbid.operation;
        fuzz::require(CvoskUtil::encodeJson(14, &a, frame, &len, sizeof frame), "RemoteForbide answer built");
        requireAnswerParses(frame, len, forbid.uniqueId);
    }
    _VOSK_DATA_0015 list{};
    if (CvoskUtil::parseJson0015(text.constData(), list)) {
        _VOSK_DATA_0016 a{};
        answerHead(a, list.uniqueId);
        a.resultNum = uint8_t(list.listNum < 5 ? list.listNum : 5);
        for (int i = 0; i < 5; ++i) {
            const _VOSK_WHITELIST_ENTRY &e = list.details[i];
            fuzz::require(terminated(e.uniqueId) && terminated(e.password) && terminated(e.expireTime),
                          "white-list texts terminated");
            std::memcpy(a.entryId[i], e.uniqueId, sizeof a.entryId[i]);
            a.operation[i] = uint8_t(e.operation);
            a.result[i] = 1;
        }
        fuzz::require(CvoskUtil::encodeJson(16, &a, frame, &len, sizeof frame), "WhiteList answer built");
        requireAnswerParses(frame, len, list.uniqueId);
    }
    return 0;
}
