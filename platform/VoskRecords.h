// Message records of the operator platform (Vosk): one plain record per
// message, carried between the client threads and the JSON code. Every record
// begins with `kind` and `uniqueId` (the envelope reads them through any
// record) and carries `pileCode` and `connectorId`, gun messages also
// `connectorNo`. Text fields are NUL-terminated and cut to their width less one.
//
// Received records are filled by the parsers (absent members stay 0); records
// to send are filled by the writer's encoders. The records of WarnInfo and
// PileCheck hold the head only: nothing queues them.
#pragma once

#include <cstddef>
#include <cstdint>

// Writer slot that receives each ping frame; the pong is built from it.
constexpr int VOSK_PING_SLOT = 101;
// Largest received message text; message buffers hold one byte more for the NUL.
constexpr int VOSK_MSG_TEXT_LEN = 4096;
// Frame buffer of one writer slot.
constexpr int VOSK_FRAME_BUF_LEN = 4096;
// Connector id of the pile as a whole ("FF" on the wire).
constexpr uint8_t VOSK_CONNECTOR_PILE = 255;
// Envelope kinds.
constexpr int32_t VOSK_KIND_REQUEST = 2;
constexpr int32_t VOSK_KIND_ANSWER = 3;
// Work state of a gun in RealInfo (workState).
constexpr uint8_t VOSK_WORK_IDLE = 0;
constexpr uint8_t VOSK_WORK_STARTING = 1;
constexpr uint8_t VOSK_WORK_CHARGING = 2;
constexpr uint8_t VOSK_WORK_FINISHED = 3;
constexpr uint8_t VOSK_WORK_START_FAILED = 4;
constexpr uint8_t VOSK_WORK_RESERVED = 5;
constexpr uint8_t VOSK_WORK_FAULT = 6;
constexpr uint8_t VOSK_WORK_PAIRED = 7; // the second gun of a pair

// The common beginning of every record.
struct _VOSK_DATA_HEAD {
    int32_t kind; // 2 request, 3 answer (records to send)
    char uniqueId[64]; // platform id of a received request; id echoed by an answer
};

#define VOSK_DATA_HEAD                                                                                                 \
    int32_t kind;                                                                                                      \
    char uniqueId[64];                                                                                                 \
    char pileCode[32];                                                                                                 \
    uint8_t connectorId

// ---- pile messages received ----------------------------------------------

struct _VOSK_DATA_0001 { // BootSign answer
    VOSK_DATA_HEAD;
    char currentTime[32];
    uint8_t result;
};

struct _VOSK_DATA_0003 { // WorkInfo
    VOSK_DATA_HEAD;
    uint8_t connectorNum;
    int32_t keepLiveInterval; // whole values: the handler applies the limits
    int32_t keepLiveNum;
    char qrCode[128];
    char password1[32];
    char password2[32];
    char password3[32];
    char password4[32];
};

struct _VOSK_DATA_0007 { // FeeTemplate
    VOSK_DATA_HEAD;
    int32_t lossRate;
    uint16_t periods;
    char startTime[10][32];
    uint32_t price[10];
    uint32_t servicePrice[10];
};

struct _VOSK_DATA_0009 { // Heartbeats answer
    VOSK_DATA_HEAD;
    char currentTime[32];
};

struct _VOSK_DATA_0011 { // RemoteUpdate
    VOSK_DATA_HEAD;
    int32_t progType;
    char progVer[16];
    char remoteUrl[256];
};

struct _VOSK_DATA_0013 { // RemoteForbide
    VOSK_DATA_HEAD;
    uint8_t operation;
};

struct _VOSK_WHITELIST_ENTRY {
    uint16_t operation;
    char uniqueId[33];
    uint8_t type;
    char physicalNo[32];
    char logicalNo[32];
    char appId[32];
    char vinCode[32];
    char account[32];
    char password[32];
    char expireTime[32];
    uint8_t balanceFlag;
    uint16_t balance;
};

struct _VOSK_DATA_0015 { // WhiteList
    VOSK_DATA_HEAD;
    uint16_t listNum;
    _VOSK_WHITELIST_ENTRY details[5];
    int32_t detailsNum; // objects in "details", to check against listNum
};

struct _VOSK_DATA_0021 { // PileCheck (not dispatched)
    VOSK_DATA_HEAD;
};

// ---- pile messages sent ----------------------------------------------------

struct _VOSK_DATA_0002 { // BootSign: one byte between uniqueId and pileCode
    int32_t kind;
    char uniqueId[64];
    uint8_t socketType;
    char pileCode[32];
    uint8_t connectorId;
    uint8_t pileType;
    uint8_t connectorNum;
    char hardVersion[16];
    char softVersion[16];
    uint16_t totalPower;
    uint8_t curCaculate;
    uint8_t offlineCharge;
    uint8_t directStart;
    uint8_t startCard;
    uint8_t startApp;
    uint8_t startVin;
    uint8_t startAccount;
    uint8_t combineCharge;
    uint8_t netType;
    char currentTime[32];
    int8_t timeZone;
    uint8_t hasAcMeter;
};

struct _VOSK_DATA_0004 { // WorkInfo answer
    VOSK_DATA_HEAD;
    uint8_t result;
};

struct _VOSK_DATA_0008 { // FeeTemplate answer
    VOSK_DATA_HEAD;
    uint8_t result;
};

struct _VOSK_DATA_0010 { // Heartbeats
    VOSK_DATA_HEAD;
};

struct _VOSK_DATA_0012 { // RemoteUpdate answer
    VOSK_DATA_HEAD;
    int32_t progType;
    char proVer[16];
    uint8_t result;
};

struct _VOSK_DATA_0014 { // RemoteForbide answer
    VOSK_DATA_HEAD;
    uint8_t operation;
    uint8_t result;
};

struct _VOSK_DATA_0016 { // WhiteList answer
    VOSK_DATA_HEAD;
    uint8_t resultNum;
    uint8_t operation[5];
    char entryId[5][33]; // each entry's uniqueId, as wide as received
    uint8_t result[5];
};

struct _VOSK_DATA_0022 { // PileCheck (never built)
    VOSK_DATA_HEAD;
};

// ---- gun messages received -------------------------------------------------

struct _VOSK_DATA_0105 { // Authorization answer
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    uint8_t cardType;
    uint8_t authResult;
    char physicalNo[32];
    char logicalNo[32];
    char account[32];
    char password[32];
    char appId[32];
    char vinCode[32];
    int32_t balance;
    int32_t threshold;
};

struct _VOSK_DATA_0107 { // RemoteStartStop
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    uint8_t operation;
    uint8_t stragy;
    int16_t stragyVal;
    int32_t balance;
    int32_t threshold;
    char userCode[32];
    uint8_t userType;
    uint8_t platType;
    char tradeNo[48];
    uint8_t bmsStartFlag;
};

struct _VOSK_DATA_0115 { // ChargeBill answer
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char tradeNo[48];
    uint8_t balanceFlag;
};

struct _VOSK_DATA_0117 { // WarnInfo answer
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char warnNo[48];
    uint8_t type;
};

struct _VOSK_DATA_0119 { // UpdateBalance
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    int32_t balance;
    char userCode[32];
    char tradeNo[48];
};

struct _VOSK_DATA_0121 { // RemoteCurrentLimiting
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    uint8_t diff;
    uint16_t limitAmt;
};

// ---- gun messages sent -----------------------------------------------------

struct _VOSK_DATA_0102 { // RealInfo
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char tradeNo[48];
    uint8_t chargeMode;
    uint8_t startMode;
    uint8_t cardType;
    char userCode[37]; // an id token keeps its 36 characters
    char vinCode[32];
    uint8_t workState;
    uint8_t connectState;
    uint8_t homingState;
    uint8_t groundLockerState;
    uint8_t faultCode;
    char startingTime[32];
    char startFailTime[32];
    char chargeStartTime[32];
    char chargeEndTime[32];
    uint32_t realCost;
    uint32_t realQuantity;
    uint16_t chargeVol;
    int16_t chargeCur;
    uint32_t prevReading;
    uint32_t currentReading;
    uint32_t chargeTime;
    uint8_t chargeStragy;
    uint16_t stragyVal;
    int16_t positiveTemp;
    int16_t negativeTemp;
    char reserveTime[32];
    uint8_t meterPrecision;
    uint8_t hasBmsInfo;
    uint16_t batterType;
    uint16_t rateCapacity;
    uint16_t rateTotalVol;
    uint16_t maxUnitAllowVol;
    uint16_t maxAllowCur;
    uint16_t rateTotalEnergy;
    uint16_t maxAllowVol;
    uint16_t maxAllowTemp; // negative values sent as 0
    uint16_t beforeSoc;
    uint16_t totalVol;
    uint16_t requestVol;
    uint16_t requestCur;
    uint16_t detectVol;
    uint16_t detectCur;
    uint16_t maxUnitVol;
    uint16_t maxUnitGroupCode;
    uint8_t currentSoc;
    uint16_t restTime;
    uint16_t maxUnitCode;
    int16_t maxTemp;
    uint16_t maxTempCode;
    int16_t minTemp;
    uint16_t minTempCode;
    uint16_t bmsState;
};

struct _VOSK_DATA_0106 { // Authorization
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    uint8_t startMode;
    uint8_t cardType;
    char physicalNo[32];
    char logicalNo[32];
    char account[32];
    char password[32];
    char vinCode[32];
};

struct _VOSK_DATA_0108 { // RemoteStartStop answer
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    uint8_t operation;
    char userCode[37]; // an id token keeps its 36 characters
    uint8_t result;
    uint8_t platType;
    char tradeNo[48];
};

struct _VOSK_DATA_0110 { // StartFail
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char tradeNo[48];
    uint8_t startMode;
    uint8_t cardType;
    char userCode[37]; // an id token keeps its 36 characters
    uint8_t stragy;
    uint16_t stragyVal;
    char startFailTime[32];
    uint8_t failCode;
};

struct _VOSK_DATA_0112 { // Charging
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char tradeNo[48];
    uint8_t startMode;
    uint8_t cardType;
    char userCode[37]; // an id token keeps its 36 characters
    uint8_t stragy;
    uint16_t stragyVal;
    char chargeStartTime[32];
    uint8_t startSoc;
    uint32_t startMeterReading;
    uint8_t meterPrecision;
};

struct _VOSK_DATA_0114 { // ChargeEnd
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char tradeNo[48];
    uint8_t startMode;
    uint8_t cardType;
    char userCode[37]; // an id token keeps its 36 characters
    uint8_t stragy;
    uint16_t stragyVal;
    char chargeEndTime[32];
    uint8_t endSoc;
    uint8_t stopCd;
    uint32_t endMeterReading;
    uint32_t quantity;
    uint32_t cost;
    uint8_t meterPrecision;
};

struct _VOSK_DATA_0116 { // ChargeBill: the trade number comes before the connector
    int32_t kind;
    char uniqueId[64];
    char pileCode[32];
    char tradeNo[48];
    uint8_t connectorId;
    uint8_t connectorNo;
    uint8_t startMode;
    uint8_t cardType;
    char userCode[37]; // an id token keeps its 36 characters
    char vinCode[32];
    uint8_t startSoc;
    uint8_t endSoc;
    char startingTime[32];
    char startFailTime[32];
    char chargeStartTime[32];
    char chargeEndTime[32];
    uint32_t duration;
    uint8_t stragy;
    uint16_t stragyVal;
    uint32_t startMeterReading;
    uint32_t endMeterReading;
    uint32_t quantity;
    uint32_t cost;
    uint32_t chargeCost;
    uint32_t serviceCost;
    uint32_t lossRate;
    uint8_t billType;
    uint8_t billCause;
    uint8_t balanceFlag;
    uint8_t periods;
    char startTime[10][32];
    char endTime[10][32];
    uint32_t price[10];
    uint32_t servicePrice[10];
    uint32_t periodQuantity[10];
    uint32_t periodChargeCost[10];
    uint32_t periodServiceCost[10];
    uint8_t meterPrecision;
};

struct _VOSK_DATA_0118 { // WarnInfo
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
};

struct _VOSK_DATA_0120 { // Starting
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    char tradeNo[48];
    uint8_t startMode;
    uint8_t cardType;
    char userCode[37]; // an id token keeps its 36 characters
    uint8_t stragy;
    uint16_t stragyVal;
    char startingTime[32];
};

struct _VOSK_DATA_0122 { // RemoteCurrentLimiting answer
    VOSK_DATA_HEAD;
    uint8_t connectorNo;
    uint8_t diff;
    uint16_t limitAmt;
    uint8_t result;
};

#undef VOSK_DATA_HEAD

// The envelope reads kind and uniqueId of any record at the head's offsets.
#define VOSK_CHECK_HEAD(T)                                                                                             \
    static_assert(offsetof(T, kind) == offsetof(_VOSK_DATA_HEAD, kind)                                                 \
                      && offsetof(T, uniqueId) == offsetof(_VOSK_DATA_HEAD, uniqueId)                                  \
                      && sizeof(T::uniqueId) == sizeof(_VOSK_DATA_HEAD::uniqueId),                                     \
                  #T " must begin with kind and uniqueId")
VOSK_CHECK_HEAD(_VOSK_DATA_0001);
VOSK_CHECK_HEAD(_VOSK_DATA_0002);
VOSK_CHECK_HEAD(_VOSK_DATA_0003);
VOSK_CHECK_HEAD(_VOSK_DATA_0004);
VOSK_CHECK_HEAD(_VOSK_DATA_0007);
VOSK_CHECK_HEAD(_VOSK_DATA_0008);
VOSK_CHECK_HEAD(_VOSK_DATA_0009);
VOSK_CHECK_HEAD(_VOSK_DATA_0010);
VOSK_CHECK_HEAD(_VOSK_DATA_0011);
VOSK_CHECK_HEAD(_VOSK_DATA_0012);
VOSK_CHECK_HEAD(_VOSK_DATA_0013);
VOSK_CHECK_HEAD(_VOSK_DATA_0014);
VOSK_CHECK_HEAD(_VOSK_DATA_0015);
VOSK_CHECK_HEAD(_VOSK_DATA_0016);
VOSK_CHECK_HEAD(_VOSK_DATA_0021);
VOSK_CHECK_HEAD(_VOSK_DATA_0022);
VOSK_CHECK_HEAD(_VOSK_DATA_0102);
VOSK_CHECK_HEAD(_VOSK_DATA_0105);
VOSK_CHECK_HEAD(_VOSK_DATA_0106);
VOSK_CHECK_HEAD(_VOSK_DATA_0107);
VOSK_CHECK_HEAD(_VOSK_DATA_0108);
VOSK_CHECK_HEAD(_VOSK_DATA_0110);
VOSK_CHECK_HEAD(_VOSK_DATA_0112);
VOSK_CHECK_HEAD(_VOSK_DATA_0114);
VOSK_CHECK_HEAD(_VOSK_DATA_0115);
VOSK_CHECK_HEAD(_VOSK_DATA_0116);
VOSK_CHECK_HEAD(_VOSK_DATA_0117);
VOSK_CHECK_HEAD(_VOSK_DATA_0118);
VOSK_CHECK_HEAD(_VOSK_DATA_0119);
VOSK_CHECK_HEAD(_VOSK_DATA_0120);
VOSK_CHECK_HEAD(_VOSK_DATA_0121);
VOSK_CHECK_HEAD(_VOSK_DATA_0122);
#undef VOSK_CHECK_HEAD
