// OCPP 1.6 configuration keys of one pile: 43 pairs of an access code (6
// read-write, 4 read-only) and a value, in the fixed key order. The key list
// below is the single source of the members, their defaults and the key table.
#pragma once

#include "records/Constants.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int OCPP16_KEY_COUNT = 43;
constexpr int OCPP16_LIST_LEN = 512; // list texts: at most 511 bytes and a terminator
constexpr int32_t OCPP16_ACCESS_RW = 6;
constexpr int32_t OCPP16_ACCESS_R = 4;

// Value types, as the key lookups report them.
enum Ocpp16KeyType : int { OCPP16_BOOL = 1, OCPP16_INT = 2, OCPP16_LIST = 3 };

#define OCPP16_MV_SAMPLED_DEFAULT                                                                                      \
    "Energy.Active.Import.Interval, Power.Active.Import,Current.Import,Voltage,Temperature,"                           \
    "SoC,Energy.Active.Import.Register"

// B boolean, I integer, L list text: (name, access, default)
#define OCPP16_KEY_LIST(B, I, L)                                                                                       \
    B(AllowOfflineTxForUnknownId, OCPP16_ACCESS_RW, false)                                                             \
    B(AuthorizationCacheEnabled, OCPP16_ACCESS_RW, false)                                                              \
    B(AuthorizeRemoteTxRequests, OCPP16_ACCESS_RW, true)                                                               \
    I(BlinkRepeat, OCPP16_ACCESS_RW, 96)                                                                               \
    I(ClockAlignedDataInterval, OCPP16_ACCESS_RW, 96)                                                                  \
    I(ConnectionTimeOut, OCPP16_ACCESS_RW, 30)                                                                         \
    L(ConnectorPhaseRotation, OCPP16_ACCESS_RW, "0.RST")                                                               \
    I(ConnectorPhaseRotationMaxLength, OCPP16_ACCESS_R, 3)                                                             \
    I(GetConfigurationMaxKeys, OCPP16_ACCESS_R, 50)                                                                    \
    I(HeartbeatInterval, OCPP16_ACCESS_RW, 30)                                                                         \
    I(LightIntensity, OCPP16_ACCESS_RW, 100)                                                                           \
    B(LocalAuthorizeOffline, OCPP16_ACCESS_RW, false)                                                                  \
    B(LocalPreAuthorize, OCPP16_ACCESS_RW, false)                                                                      \
    I(MaxEnergyOnInvalidId, OCPP16_ACCESS_RW, 300000)                                                                  \
    L(MeterValuesAlignedData, OCPP16_ACCESS_RW, "Energy.Active.Import.Register")                                       \
    I(MeterValuesAlignedDataMaxLength, OCPP16_ACCESS_R, 50)                                                            \
    L(MeterValuesSampledData, OCPP16_ACCESS_RW, OCPP16_MV_SAMPLED_DEFAULT)                                             \
    I(MeterValuesSampledDataMaxLength, OCPP16_ACCESS_R, 50)                                                            \
    I(MeterValueSampleInterval, OCPP16_ACCESS_RW, 15)                                                                  \
    I(MinimumStatusDuration, OCPP16_ACCESS_RW, 30)                                                                     \
    I(NumberOfConnectors, OCPP16_ACCESS_R, 2)                                                                          \
    I(ResetRetries, OCPP16_ACCESS_RW, 3)                                                                               \
    B(StopTransactionOnEVSideDisconnect, OCPP16_ACCESS_RW, true)                                                       \
    B(StopTransactionOnInvalidId, OCPP16_ACCESS_RW, true)                                                              \
    L(StopTxnAlignedData, OCPP16_ACCESS_RW, "Energy.Active.Import.Register")                                           \
    I(StopTxnAlignedDataMaxLength, OCPP16_ACCESS_R, 2)                                                                 \
    L(StopTxnSampledData, OCPP16_ACCESS_RW, "Energy.Active.Import.Register")                                           \
    I(StopTxnSampledDataMaxLength, OCPP16_ACCESS_R, 2)                                                                 \
    L(SupportedFeatureProfiles, OCPP16_ACCESS_R, "Core")                                                               \
    I(SupportedFeatureProfilesMaxLength, OCPP16_ACCESS_R, 0)                                                           \
    I(TransactionMessageAttempts, OCPP16_ACCESS_RW, 3)                                                                 \
    I(TransactionMessageRetryInterval, OCPP16_ACCESS_RW, 3)                                                            \
    B(UnlockConnectorOnEVSideDisconnect, OCPP16_ACCESS_R, false)                                                       \
    I(WebSocketPingInterval, OCPP16_ACCESS_RW, 15)                                                                     \
    B(LocalAuthListEnabled, OCPP16_ACCESS_RW, true)                                                                    \
    I(LocalAuthListMaxLength, OCPP16_ACCESS_R, 100)                                                                    \
    I(SendLocalListMaxLength, OCPP16_ACCESS_R, 100)                                                                    \
    B(ReserveConnectorZeroSupported, OCPP16_ACCESS_R, false)                                                           \
    I(ChargeProfileMaxStackLevel, OCPP16_ACCESS_R, 0)                                                                  \
    L(ChargingScheduleAllowedChargingRateUnit, OCPP16_ACCESS_R, "Current,Power")                                       \
    I(ChargingScheduleMaxPeriods, OCPP16_ACCESS_R, 0)                                                                  \
    B(ConnectorSwitch3to1PhaseSupported, OCPP16_ACCESS_R, false)                                                       \
    I(MaxChargingProfilesInstalled, OCPP16_ACCESS_R, 0)

// The numbers and flags are read by every thread and changed by the central
// system's requests, so each is atomic; the list texts change only while the
// OCPP client's key request runs.
struct _OCPP16_KEYS {
#define OCPP16_DECL_B(name, acc, def)                                                                                  \
    int32_t name##_Access;                                                                                             \
    std::atomic<bool> name;
#define OCPP16_DECL_I(name, acc, def)                                                                                  \
    int32_t name##_Access;                                                                                             \
    std::atomic<int32_t> name;
#define OCPP16_DECL_L(name, acc, def)                                                                                  \
    int32_t name##_Access;                                                                                             \
    char name[OCPP16_LIST_LEN];
    OCPP16_KEY_LIST(OCPP16_DECL_B, OCPP16_DECL_I, OCPP16_DECL_L)
#undef OCPP16_DECL_B
#undef OCPP16_DECL_I
#undef OCPP16_DECL_L

    // A new record starts zero-filled, padding included; copies and defaults
    // then go field by field, so a record read by other threads never passes
    // through zero.
    _OCPP16_KEYS()
    {
        zeroFill();
        setDefault();
    }
    _OCPP16_KEYS(const _OCPP16_KEYS &other)
    {
        zeroFill();
        copyFrom(other);
    }
    _OCPP16_KEYS &operator=(const _OCPP16_KEYS &other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    // Built-in access codes and values; list texts zero-filled to capacity.
    void setDefault();

private:
    void zeroFill();
    void copyFrom(const _OCPP16_KEYS &other);
};

// One row of the key table: name, value type, access code and where the pair
// lives in the record. Rows are in key order (key number = row + 1).
struct Ocpp16KeyInfo {
    const char *name;
    Ocpp16KeyType type;
    int32_t access;
    size_t accessOffset;
    size_t valueOffset;
};

extern const Ocpp16KeyInfo ocpp16KeyTable[OCPP16_KEY_COUNT];

// Value of a table row inside a record (the row's type says which one applies).
inline std::atomic<bool> &ocpp16Bool(_OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return *reinterpret_cast<std::atomic<bool> *>(reinterpret_cast<char *>(&k) + r.valueOffset);
}
inline std::atomic<int32_t> &ocpp16Int(_OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return *reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(&k) + r.valueOffset);
}
inline char *ocpp16List(_OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return reinterpret_cast<char *>(&k) + r.valueOffset;
}
inline bool ocpp16Bool(const _OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return reinterpret_cast<const std::atomic<bool> *>(reinterpret_cast<const char *>(&k) + r.valueOffset)->load();
}
inline int32_t ocpp16Int(const _OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return reinterpret_cast<const std::atomic<int32_t> *>(reinterpret_cast<const char *>(&k) + r.valueOffset)->load();
}
inline const char *ocpp16List(const _OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return reinterpret_cast<const char *>(&k) + r.valueOffset;
}
inline int32_t ocpp16Access(const _OCPP16_KEYS &k, const Ocpp16KeyInfo &r)
{
    return *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(&k) + r.accessOffset);
}

extern _OCPP16_KEYS ocpp16_keys[PILE_COUNT];
