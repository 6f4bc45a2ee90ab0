// A gun's run-time records: its live data (Gun_Data_struct), its charge
// record (Gun_Data_record) and its reservation (_RESERVE_DATA). They are held
// by the gun's charging thread object; the charge record is also the global
// Offline_Gun_Data_record used to resend stored bills.
//
// The records are packed: the first bytes of the live data are the payload of
// the start/stop command, the battery block is a byte copy of the module's
// real-time report, and whole records are cleared, saved and restored by byte
// copies. Their fields therefore stay plain; the hand-off fields (commands,
// work status, start mode, ids) are read and written under the owning gun's
// lock or as single-byte accesses by the charging control.
#pragma once

#include "records/TextField.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// A gun's reservation.
struct _RESERVE_DATA {
    uint32_t connectorId; // gun number, 0 the station; key of the stored row
    uint32_t expiryDate; // epoch seconds
    char idTag[ID_TOKEN_SIZE];
    char parentIdTag[ID_TOKEN_SIZE];
    uint32_t reservationId;
    uint32_t reservedGun; // kept by the OCPP 1.6 reservation handler, not stored
    uint32_t updateStatus; // OCPP 2.0.1 status update: 0 expired, 1 removed
    uint8_t status; // 1 reserved
    char expiryText[32]; // local expiry text kept by the reservation handling

    _RESERVE_DATA() { clear(); }
    void clear();
};

// Accounting of one half-hour tariff period of a charge.
struct _Gun_48_Period_time_record {
    uint8_t tmp_version; // stage code of the period's tariff stage
    char start_time[32]; // "hhmm" when the charge entered the period
    char end_time[32]; // "hhmm" of the last update in the period
    uint32_t start_meter; // scaled meter register at the period start
    uint32_t now_meter; // scaled meter register at the last update
    uint32_t service_price;
    uint32_t electric_price;
    uint32_t charge_energy; // now_meter - start_meter, plus earlier visits of the slot
    uint32_t service_cost;
    uint32_t electric_cost;
    uint32_t total_cost;
};

// One tariff segment of the operator platform's bill.
struct _Gun_Segment_record {
    uint8_t code;
    char startTime[32]; // local time text
    uint32_t startMeter; // meter register at the segment start
    uint32_t nowMeter; // meter register now
    uint8_t reserved1[8];
    int32_t value; // 0 at the start
    uint8_t reserved2[44];
};

constexpr int GUN_PERIODS = 48;
constexpr int GUN_SEGMENTS = 99;
constexpr int VIN_FIELD_SIZE = 22;

// OCPP 2.0.1 IdTokenEnumType index of ISO14443 cards.
constexpr uint8_t ID_TOKEN_TYPE_ISO14443 = 2;

// A gun's charge record; most fields are the columns of the charge history.
struct Gun_Data_record {
    uint32_t id; // row id in the charge history
    uint8_t Gun_cn;
    uint8_t Authentication;
    uint8_t charger_OffLin_Flag;
    uint8_t upload; // 2 at the start, 1 uploaded, 3 hand-off failed, 4 given up
    uint8_t upload_times;
    uint8_t Stop_Type;
    uint8_t Stop_Why;
    uint8_t charging_flag;
    uint8_t discharge;
    uint8_t Startup;
    uint8_t reservation_startCharge;
    uint32_t reservation_ID;
    char parentIdTag[ID_TOKEN_SIZE];
    char start_time[32];
    uint32_t start_Energe;
    uint8_t Start_Soc;
    uint32_t start_Energe_reverse;
    uint32_t Energe_reverse_NOW;
    char USER_ID[ID_TOKEN_SIZE];
    uint8_t ChargePloy;
    uint32_t ChargePloyValue;
    char End_Time[32];
    uint8_t SOC;
    uint32_t Energe_NOW;
    uint32_t used_charging_Energe;
    uint32_t used_charging_reverse_Energe;
    uint32_t Charging_service_fee;
    uint32_t Charging_usage_fee;
    uint32_t Charging_fee;
    uint8_t periodCount;
    char segmentStartTime[31];
    _Gun_Segment_record segments[GUN_SEGMENTS];
    char VIN[VIN_FIELD_SIZE]; // may fill the field without a terminator
    char BatchID[48]; // "", "0" or "-1": no transaction id yet
    char End_USER_ID[ID_TOKEN_SIZE];
    uint16_t Fail_Code;
    uint16_t Stop_Code;
    _Gun_48_Period_time_record periods[GUN_PERIODS];
    uint8_t OfflineAccount; // low byte of the platform's offline-account flag at the start
    int32_t currentPeriod;
    uint8_t DblGunFlag;
    uint16_t MaxGunTemp;
    uint16_t MinGunTemp;
    uint32_t BatchIDLocal;
    // A charge that ended while the module could not be reached: the epoch
    // second of the last known register, after which its energy is unknown;
    // 0 when the record's energy is complete.
    uint32_t EnergyUnknownAfter;
    uint8_t IdTokenType; // last byte; ISO14443 whenever the record is cleared

    Gun_Data_record() { clear(); }
    // All zero except the id-token type.
    void clear();
};

constexpr int BMS_BLOCK_SIZE = 90;
constexpr int START_CMD_BLOCK_SIZE = 11;

// Work statuses (Gun_Data_struct::Work_Status).
constexpr uint8_t WORK_IDLE = 0;
constexpr uint8_t WORK_STARTING = 1;
constexpr uint8_t WORK_CHARGING = 2;
constexpr uint8_t WORK_FINISHED = 3;
constexpr uint8_t WORK_RESERVED = 4;
constexpr uint8_t WORK_START_FAILED = 5;
constexpr uint8_t WORK_FAULT = 6;
constexpr uint8_t WORK_UNAVAILABLE = 7;
constexpr uint8_t WORK_OUT_OF_SERVICE = 8; // disabled by a central system, the platform or an update

// Start modes of a charge (Gun_Data_struct::R_Startup, Gun_Data_record::Startup).
constexpr uint8_t START_CARD = 1;
constexpr uint8_t START_REMOTE = 2; // central system or platform
constexpr uint8_t START_VIN = 3; // vehicle identification or plug-in
constexpr uint8_t START_PASSWORD = 4; // password or one-click start
constexpr uint8_t START_MANUAL = 5; // manual or blind charge: no authorisation

// Start-up steps the module reports while it starts a charge
// (Gun_Data_struct::R_StartStep), those that are compared.
constexpr uint8_t MODULE_STEP_PARAMETER_EXCHANGE = 6; // exchanging charging parameters
constexpr uint8_t MODULE_STEP_VEHICLE_READY = 7; // waiting for the vehicle to be ready

// A gun's live data.
struct Gun_Data_struct {
    // Start/stop command block, sent as payload bytes 1..11 of command 0x09.
    uint8_t W_Start_CMD; // start source of the pending start; 0 in the free state
    uint8_t W_CmdReserved[9];
    uint8_t W_Stop_CMD; // 1 screen, 2 central system or platform, 3 card

    uint16_t R_Voltage; // 0.1 V
    int16_t R_Current; // 0.1 A
    uint32_t R_Energy; // meter register shown and reported, Wh
    // Battery and gun data block: a byte copy of the module's real-time
    // report from its state-of-charge byte on.
    union {
        uint8_t R_BMS_Block[BMS_BLOCK_SIZE];
        struct {
            uint8_t R_SOC; // percent
            int16_t positiveTemp; // 0.1 degree
            int16_t negativeTemp; // 0.1 degree
            uint16_t batterType;
            uint16_t rateCapacity;
            uint16_t rateTotalVol;
            uint16_t maxUnitAllowVol;
            uint16_t maxAllowCur;
            uint16_t rateTotalEnergy;
            uint16_t maxAllowVol;
            int16_t maxAllowTemp;
            uint16_t beforeSoc;
            uint16_t totalVol;
            uint16_t R_DemandVoltage; // requested by the vehicle, 0.1 V
            uint16_t R_DemandCurrent; // requested by the vehicle, 0.1 A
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
            uint16_t R_DoubleGunState; // 1 while the odd gun of a pair reports the summed current
            uint16_t R_SignalBits; // 0x80 emergency stop pressed, 0x8000 maintenance
            uint16_t R_MaxVoltage; // gun's maximum output voltage, 0.1 V
            uint8_t moduleValues1[8];
            uint16_t doubleGunMode; // 0 off, 1 and 2 the pairing modes
            int16_t inletTemp; // degrees
            uint8_t moduleValues2[2];
            uint16_t InsulationLimit[2]; // positive and negative pole, kOhm
            uint8_t moduleValues3[14];
        };
    };
    // 17 characters, or "VIN:"/"MAC:" and 17 characters with the vehicle-MAC
    // option, and the terminator; the charge record takes these 22 bytes.
    char R_VIN[VIN_FIELD_SIZE];
    uint8_t R_DataFresh;
    uint8_t BlindCharge_Start;
    uint16_t W_BlindVoltage;
    uint16_t W_BlindCurrent;
    uint8_t Work_Status; // WORK_*
    uint8_t R_StartStep; // MODULE_STEP_*
    uint8_t R_GunLink;
    uint8_t AuthOK;
    uint16_t LinkWaitRemain; // seconds
    uint16_t Fault_Code;
    uint16_t Fail_Code;
    uint16_t Stop_Code;
    uint8_t R_Startup; // START_*: start mode of the current charge
    char BatchID[48]; // transaction id or platform trade number
    uint64_t TransactionSerialNo;
    char USER_ID[ID_TOKEN_SIZE];
    union { // idToken of the gun's last OCPP 2.0.1 Authorize
        char LastAuthIdToken[ID_TOKEN_SIZE];
        char AuthorizeIdToken[ID_TOKEN_SIZE];
    };
    char parentIdTag[ID_TOKEN_SIZE];
    union { // expiry date text of the authorising id
        char IdTagExpiry[40];
        char AuthExpiryDate[40];
    };
    int32_t SuspendedEVSE;
    int32_t SuspendedEV;
    uint8_t EvSuspendLatch;
    uint8_t InvalidIdSuspend;
    uint8_t W_OutputCtrl;
    uint8_t IdTagExpiryKnown;
    uint16_t Charging_Time[3]; // hours, minutes, seconds
    int32_t ChargingSeconds;
    union { // output power, 0.1 kW
        uint16_t OutputPower;
        int16_t R_Power;
    };
    uint32_t used_charging_Energe;
    uint8_t ReservationStarted;
    uint8_t MeterValueBeginSent;
    uint8_t MeterValueEndSent;
    _RESERVE_DATA Reserve; // carries the reservation's expiry text with it
    union { // epoch seconds at which the module reported charging
        uint32_t TxStartTime;
        uint32_t ChargeStartTime;
    };
    union { // transaction reported started
        uint8_t TxStartedFlag;
        uint8_t TxStartSent;
    };
    uint32_t R_MeterEnergy; // meter register, Wh
    char CardNumberCopy[ID_TOKEN_SIZE];
    char CardNumberPHY[ID_TOKEN_SIZE];
    uint8_t CardType;

    // Operator-platform account block.
    uint8_t VoskAuthResult; // 1 accepted
    struct {
        int32_t balance;
        int32_t authBalance;
        int32_t balanceThreshold;
        int32_t hasTradeNo;
        int32_t chargeType; // 1 limited by the balance, 2 not
        char tradeNo[48];
    } VoskAccount;
    uint8_t VoskReserved[4];

    uint32_t BlindStartTime;
    uint8_t BlindSegment;
    int32_t OutputPowerW;
    uint16_t MaxVoltage;
    int16_t MaxCurrent;
    int32_t MaxPowerW;
    union { // a start trigger fired and the start sequence runs
        uint8_t StartingFlag;
        uint8_t StartTaken;
    };
    uint8_t CCM_RecStartup; // the module's own charge record (report 0x24)
    uint8_t CCM_RecStopCode;
    char CCM_RecBatchID[48];
    char CCM_RecUserID[ID_TOKEN_SIZE];
    uint16_t CCM_PileInfo[6]; // pile object: values of report 0x48
    uint8_t CCM_PileByte;
    uint8_t CCM_GunInfo;
    uint8_t Ocpp201EventBytes[2];
    uint8_t Ocpp201AuthDone;
    int32_t Ocpp201IdStatus; // 4 invalid
    uint8_t RemoteStartSeen;

    // Operator-platform fields of the gun.
    uint8_t VoskLimitType;
    uint8_t VoskUserType;
    uint8_t VoskStrategy;
    int16_t VoskStrategyValue;
    uint32_t StartingTimestamp; // epoch seconds of the Starting message

    // The vehicle left the ended charge the gun still hands on (stop
    // sequence, module idle): the connector is free from then on, even for
    // a vehicle plugged in again before the gun is. Cleared with the charge.
    uint8_t VehicleLeftAfterEnd;
    // A module real-time report came since the gun last became free (thread
    // start, end of a charge or failed start, the module link back): a start
    // takes the module's register and temperatures only then. Set by the
    // reader with R_DataFresh; cleared with the charge, which keeps the
    // report's values and their freshness.
    uint8_t ReportSinceFree;

    Gun_Data_struct() { clear(); }
    void clear();
};

#pragma pack(pop)

static_assert(sizeof(_RESERVE_DATA) == 4 + 4 + 2 * ID_TOKEN_SIZE + 4 * 3 + 1 + 32, "reservation record layout");
static_assert(sizeof(_Gun_48_Period_time_record) == 97, "tariff period entry layout");
static_assert(sizeof(_Gun_Segment_record) == 97, "segment entry layout");
static_assert(offsetof(Gun_Data_struct, R_VIN) - offsetof(Gun_Data_struct, R_BMS_Block) == BMS_BLOCK_SIZE,
              "battery block is 90 bytes");
static_assert(offsetof(Gun_Data_struct, moduleValues3) + 14 == offsetof(Gun_Data_struct, R_VIN),
              "battery block layout");
static_assert(offsetof(Gun_Data_struct, W_Stop_CMD) == START_CMD_BLOCK_SIZE - 1, "command block layout");
static_assert(offsetof(Gun_Data_record, IdTokenType) == sizeof(Gun_Data_record) - 1, "id-token type is the last byte");

// The stored bill being resent by the operator-platform writer.
extern Gun_Data_record Offline_Gun_Data_record;
