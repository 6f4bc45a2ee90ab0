// Static utilities of the operator-platform (Vosk) client: message names and
// numbers, unique ids, the envelope and the client frame, and the platform's
// time conversions.
//
// The class is declared here, below the platform library, because the charge
// records use its two tariff-time conversions (defined in this library); every
// other member is defined in platform/. The message records are declared in
// platform/VoskRecords.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace ocpp {
class CJsonObject;
}
enum class cJSON_Refusal;

// Message records (platform/VoskRecords.h).
struct _VOSK_DATA_0001;
struct _VOSK_DATA_0002;
struct _VOSK_DATA_0003;
struct _VOSK_DATA_0004;
struct _VOSK_DATA_0007;
struct _VOSK_DATA_0008;
struct _VOSK_DATA_0009;
struct _VOSK_DATA_0010;
struct _VOSK_DATA_0011;
struct _VOSK_DATA_0012;
struct _VOSK_DATA_0013;
struct _VOSK_DATA_0014;
struct _VOSK_DATA_0015;
struct _VOSK_DATA_0016;
struct _VOSK_DATA_0021;
struct _VOSK_DATA_0022;
struct _VOSK_DATA_0102;
struct _VOSK_DATA_0105;
struct _VOSK_DATA_0106;
struct _VOSK_DATA_0107;
struct _VOSK_DATA_0108;
struct _VOSK_DATA_0110;
struct _VOSK_DATA_0112;
struct _VOSK_DATA_0114;
struct _VOSK_DATA_0115;
struct _VOSK_DATA_0116;
struct _VOSK_DATA_0117;
struct _VOSK_DATA_0118;
struct _VOSK_DATA_0119;
struct _VOSK_DATA_0120;
struct _VOSK_DATA_0121;
struct _VOSK_DATA_0122;

struct Gun_Data_record;

class CvoskUtil {
public:
    CvoskUtil() = delete;

    // ---- names and numbers (platform/CvoskUtil_names.cpp) -----------------
    // Name the station writes for an even message number; "" for any other.
    static const char *getCmdName(int number);
    // Number of a received message: the name in element 2 of its envelope,
    // compared whole and ignoring letter case; 0 for a text that is no array
    // of four elements with a text name, or an unknown name. The text is read
    // as a received message (cJSON_ParseReceived): one the reading refuses is
    // 0 too, with the reason in refusal (may be null).
    static int getCmdIndex(const char *text, cJSON_Refusal *refusal = nullptr);
    // "connectorId" on the wire: "FF" for the pile (255), else the character
    // 48 + gun. out: at least 3 bytes.
    static void getConnectorIdText(uint8_t connectorId, char *out);
    // A received "connectorId": 255 for a text containing "FF" in any case,
    // else the code of its first character (0 for an empty or null text).
    static uint8_t getConnectorIdValue(const char *text);

    // ---- envelope (platform/CvoskUtil_envelope.cpp) -----------------------
    // A new unique id from the clock in milliseconds: "%d%d" of ms / 10,000,000
    // and ms % 10,000,000, unpadded. out: at least UNIQUE_ID_SIZE bytes.
    static void getUniqueId(char *out, unsigned char gun);
    // Kind text ("%d" of the record's kind) and id text of the envelope of
    // `number`: a new id for the station's requests, the record's uniqueId
    // (whole, up to 63 characters) for its answers. False, both texts empty,
    // for a number without envelope. kindText: 12 bytes, idText: 64 bytes.
    static bool getCmdTypeAndUniqueId(int number, const void *record, char *kindText, char *idText);
    // Builds [kind,"id","name",payload] without blanks and the masked client
    // text frame of it into out (outSize bytes), its length into outLen.
    // False, nothing written, for an empty payload, a number without
    // envelope, or a frame that does not fit.
    static bool encodeJsonProtocol(const void *record, int number, const ocpp::CJsonObject &payload, char *out,
                                   int *outLen, int outSize);

    // ---- client frames (platform/CvoskUtil_frame.cpp) ---------------------
    // Writes the header of a final text frame with the mask bit and a fresh
    // key into out from pos (at most 14 bytes) and advances pos past it; the
    // key is kept in ucMask of this thread for masked(). False, nothing
    // written, when no random key could be had.
    static bool encodePayloadHeader(char *out, unsigned int &pos, unsigned int payloadLen);
    // Masks a NUL-terminated text in place with this thread's ucMask (key
    // byte i mod 4); returns the number of bytes masked.
    static int masked(char *text);
    // Pong frame for a received ping frame (0x89, length, payload): 0x8A,
    // length with the mask bit, a fresh key, the masked payload. Nothing
    // written and outLen unchanged for a ping above 125 bytes or an out
    // buffer that is too small (PONG_FRAME_MAX bytes always suffice).
    static void encodeJsonPong(const char *pingFrame, char *out, int *outLen, int outSize);

    // Key of the last header built by this thread.
    static thread_local unsigned char ucMask[4];

    // ---- time conversions (platform/CvoskUtil_time.cpp) -------------------
    // Text outputs go to caller buffers of at least TIME_TEXT_SIZE bytes.
    // Offsets are minutes east of UTC (_SYS_pile_PARAM::SYS_officetime).
    // Local time now as "yyyy-MM-ddThh:mm:ss" and the offset "+hhmm"/"-hhmm".
    static void getCurrentTime(char *out, int offsetMinutes);
    // Local time now, "yyyy-MM-dd hh:mm:ss" when withSpace, else with "T".
    static void getLocalCurTime(char *out, int withSpace);
    // Platform time (UTC, or with its own zone suffix) shifted to local time
    // as "yyyy-MM-dd hh:mm:ss"; returns 1. An unreadable text gives "".
    static int transUTCtimeToLocaltime(const char *utc, char *out, int offsetMinutes);
    // Station epoch less the offset as "yyyy-MM-ddThh:mm:ss".
    static void transTimeDataToUTCtime(unsigned int epoch, char *out, int offsetMinutes);
    // A station time text labelled with the offset; 0, nothing written, for a
    // year before 2018.
    static int transTimeStringToUTCtime(const char *text, char *out, int offsetMinutes);
    // 7 BCD bytes (20 yy MM dd hh mm ss) labelled with the offset; 0, nothing
    // written, for a year before 2018.
    static int transLocalTimeToUTCtime(const unsigned char *bcd, char *out, int offsetMinutes);
    // Fields at fixed positions of a date-time text, whatever the separators
    // (year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15, second 17-18);
    // missing characters read as 0.
    static struct tm convertTimeStrToTmStruct(const char *text);
    // Seconds from `from` to `to` by their wall-clock fields; 0 when either
    // text is empty.
    static long long CalculateTimeDifference(const char *from, const char *to);
    // White-list validity "yyyyMMddhhmmss" on the station clock plus the
    // offset; the current time for a shorter text, 0 for an unreadable one.
    static unsigned int convertWhiteListTimeToTimestamp(const char *text, int offsetMinutes);

    // ---- pile messages (platform/CvoskUtil_pile.cpp) ----------------------
    // Parsers of the received pile messages: false, record untouched beyond
    // what was read, for a text that is no envelope or a payload too short.
    static bool parseJson0001(const char *text, _VOSK_DATA_0001 &r);
    static bool parseJson0003(const char *text, _VOSK_DATA_0003 &r);
    static bool parseJson0007(const char *text, _VOSK_DATA_0007 &r);
    static bool parseJson0009(const char *text, _VOSK_DATA_0009 &r);
    static bool parseJson0011(const char *text, _VOSK_DATA_0011 &r);
    static bool parseJson0013(const char *text, _VOSK_DATA_0013 &r);
    static bool parseJson0015(const char *text, _VOSK_DATA_0015 &r);
    // Payload encoders of the pile messages sent, keys in their fixed order.
    static void encodeJson0002(const _VOSK_DATA_0002 *r, ocpp::CJsonObject &payload);
    static void encodeJson0004(const _VOSK_DATA_0004 *r, ocpp::CJsonObject &payload);
    static void encodeJson0008(const _VOSK_DATA_0008 *r, ocpp::CJsonObject &payload);
    static void encodeJson0010(const _VOSK_DATA_0010 *r, ocpp::CJsonObject &payload);
    static void encodeJson0012(const _VOSK_DATA_0012 *r, ocpp::CJsonObject &payload);
    static void encodeJson0014(const _VOSK_DATA_0014 *r, ocpp::CJsonObject &payload);
    static void encodeJson0016(const _VOSK_DATA_0016 *r, ocpp::CJsonObject &payload);
    // ---- gun messages (platform/CvoskUtil_gun.cpp) -----------------------
    // Parsers of the received gun messages, as the pile parsers.
    static bool parseJson0105(const char *text, _VOSK_DATA_0105 &r);
    static bool parseJson0107(const char *text, _VOSK_DATA_0107 &r);
    static bool parseJson0115(const char *text, _VOSK_DATA_0115 &r);
    static bool parseJson0117(const char *text, _VOSK_DATA_0117 &r);
    static bool parseJson0119(const char *text, _VOSK_DATA_0119 &r);
    static bool parseJson0121(const char *text, _VOSK_DATA_0121 &r);
    // Payload encoders of the gun messages and the bill, keys in their fixed order.
    static void encodeJson0102(const _VOSK_DATA_0102 *r, ocpp::CJsonObject &payload);
    static void encodeJson0106(const _VOSK_DATA_0106 *r, ocpp::CJsonObject &payload);
    static void encodeJson0108(const _VOSK_DATA_0108 *r, ocpp::CJsonObject &payload);
    static void encodeJson0110(const _VOSK_DATA_0110 *r, ocpp::CJsonObject &payload);
    static void encodeJson0112(const _VOSK_DATA_0112 *r, ocpp::CJsonObject &payload);
    static void encodeJson0114(const _VOSK_DATA_0114 *r, ocpp::CJsonObject &payload);
    static void encodeJson0116(const _VOSK_DATA_0116 *r, ocpp::CJsonObject &payload);
    static void encodeJson0120(const _VOSK_DATA_0120 *r, ocpp::CJsonObject &payload);
    static void encodeJson0122(const _VOSK_DATA_0122 *r, ocpp::CJsonObject &payload);
    // The bill's tariff periods: the last (at most 10) periods of the record
    // that end with its current one, oldest first. Nothing for a null record.
    static void getNetTemplatBill(_VOSK_DATA_0116 *data, const Gun_Data_record *record);

    // The payload of `number` from its record, then the envelope and frame
    // into out (outSize bytes). False, nothing written, for a number without
    // payload encoder or a null record.
    static bool encodeJson(int number, const void *record, char *out, int *outLen, int outSize);

    // ---- tariff times (db/CvoskUtil.cpp) ----------------------------------
    // Time word of "hhmm"; a shorter text is left-padded with zeros, an empty
    // one gives 0, characters that are not digits read as 0.
    static int convertTemplateTimeToTimeInterval(const char *text);
    // Writes "hhmm" of a time word into buffer (at least 5 bytes); returns 1.
    static int convertTimeIntervalToTemplateTime(int word, char *buffer);

    static constexpr std::size_t TEMPLATE_TIME_SIZE = 5;
    static constexpr std::size_t TIME_TEXT_SIZE = 32;
    static constexpr std::size_t UNIQUE_ID_SIZE = 32;
    static constexpr std::size_t KIND_TEXT_SIZE = 12;
    static constexpr std::size_t ID_TEXT_SIZE = 64;
    static constexpr int PONG_FRAME_MAX = 131;
};
