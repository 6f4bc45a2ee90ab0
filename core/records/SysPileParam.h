// System parameters of one pile: identity, central-system connection, network
// settings, boot-notification identity, QR code, feature switches, run-time
// values of the protocol clients and the current tariff template.
// Texts are NUL-terminated UTF-8; the array size includes the terminator.
// password, wifi_pass and qeb_ocpp_key hold clear text in memory only: the
// configuration store keeps them protected in the parameter files.
//
// Who may change a field after start-up (after Data_Init_pileparam, once the
// worker threads run):
// - plain fields with no mark are load-once: the parameter load writes them
//   before the workers start and they are read-only afterwards;
// - AtomicValue fields are run-time values: any thread may store them;
// - the texts named at g_SYS_pileTextLocker and rateTemplate change only
//   under their lock;
// - fields marked "run-time:" change while the station runs, by the one
//   writer named there.
#pragma once

#include "records/AtomicValue.h"
#include "records/Constants.h"
#include "records/RateTemplate.h"

#include "runtime/WakeEvent.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

// PlatformType: the kind of central system the station speaks to.
constexpr uint8_t PLATFORM_OCPP = 0; // an OCPP central system (ocppVersion tells which)
constexpr uint8_t PLATFORM_OPERATOR = 1; // the operator platform
// ocppVersion: the OCPP version spoken with an OCPP central system.
constexpr uint8_t OCPP_VERSION_16 = 1;
constexpr uint8_t OCPP_VERSION_201 = 2;

struct _SYS_pile_PARAM {
    char pileCode[32] = {};
    uint8_t Qun_Cnt = 0; // run-time: the factory screen (GUI thread)
    // run-time: the module reader's parameter readback, under the module
    // writer's frame lock (Pile_Max_Cur, pile_Max_PW, pile_StopCharging_lowCurrent)
    uint16_t Pile_Max_Cur = 0; // 0.1 A
    uint16_t Pile_Min_Cur = 0; // 0.1 A
    uint16_t pile_Max_PW = 0; // kW
    uint16_t pile_StopCharging_lowCurrent = 0; // 0.1 A
    int32_t SYS_officetime = 0; // minutes added to local time stamps
    char password[64] = {}; // central-system password (secret)
    char ocppUrl[256] = {};
    char serverIP[128] = {};
    int32_t serverPort = 0;
    int32_t vin_start_en = 0;
    int32_t password_start_en = 0;
    int32_t double_start_en = 0;
    uint8_t use_dhcp = 0;
    uint8_t use_eth0 = 0;
    uint8_t use_wifi = 0;
    uint8_t use_4g = 0;
    // 0 until the main window has read the modem's SIM data, then 1, or 2
    // when IMSI and ICCID both answered (DC record). Set through
    // publishSimInfoRead, which wakes the threads waiting for it.
    AtomicValue<uint8_t> simInfoRead{0};
    uint8_t Priority_eth0 = 0;
    uint8_t Priority_wifi = 0;
    uint8_t Priority_4g = 0;
    char CheckNetWorkOnlineAddr1[128] = {};
    int32_t CheckNetWorkOnlineAddr1Port = 0;
    char CheckNetWorkOnlineAddr2[128] = {};
    int32_t CheckNetWorkOnlineAddr2Port = 0;
    char CheckNetWorkOnlineAddr3[128] = {};
    int32_t CheckNetWorkOnlineAddr3Port = 0;
    char localIP_wifi[128] = {};
    char localMask_wifi[128] = {};
    char localGateway_wifi[128] = {};
    char localBroadcast_wifi[128] = {};
    char wifi_userName[128] = {};
    char wifi_pass[128] = {}; // Wi-Fi pass phrase (secret)
    char localIP[128] = {};
    char localdns[128] = {};
    char localMask[128] = {};
    char localGateway[128] = {};
    QString eth0Gateway; // gateway in use (DHCP answer or localGateway)
    char localBroadcast[128] = {};
    int32_t localPort = 0;
    int32_t ssl = 0;
    char localIP_ccm[128] = {};
    char localMask_ccm[128] = {};
    char localGateway_ccm[128] = {};
    char localBroadcast_ccm[128] = {};
    char diagnosticsLocation[512] = {};
    char logRemoteLocation[512] = {};
    // the accepted GetLog: written by the OCPP receive thread while other
    // threads may read the record
    AtomicValue<int32_t> logRequestId{0};
    AtomicValue<int32_t> logRetries{0};
    AtomicValue<int32_t> logRetryInterval{0};
    // written by the OCPP receive thread, read where status reports are posted
    AtomicValue<int32_t> updateFirmwareType{0}; // 0 none, 1 UpdateFirmware, 2 signed update
    AtomicValue<int32_t> updateFirmwareRequestId{0};
    AtomicValue<int32_t> updateFirmwareRetries{0};
    AtomicValue<int32_t> updateFirmwareRetryInterval{0};
    uint64_t modbus_TransactionSerialNo = 0;
    // The client choice: the protocol threads of every kind wait for it to
    // select them, so it is read and stored atomically (selectedClient).
    AtomicValue<uint8_t> PlatformType{0}; // PLATFORM_*
    uint8_t handShakeType = 0;
    AtomicValue<uint8_t> ocppVersion{0}; // OCPP_VERSION_*
    char chargeBoxSerialNumber[25] = {};
    char chargePointSerialNumber[25] = {};
    char chargePointModel[25] = {};
    char chargePointVendor[50] = {};
    char iccid[25] = {};
    char imsi[25] = {};
    char meterSerialNumber[25] = {};
    char meterType[25] = {};
    uint8_t Phase = 0;
    uint8_t CanAcceptReservations = 0;
    char qrCode[512] = {}; // under g_SYS_pileTextLocker
    char upgradeUrl[512] = {}; // operator platform: firmware location last received
    uint8_t gun_connection_time = 0;
    char ftpsCert[256] = {};
    AtomicValue<uint8_t> soc_strategy_value{0}; // 0 off, else 80..100 %; a gun thread clamps it
    uint8_t jap_check_en = 0;
    uint8_t Insulation_selfcheck_en = 0;
    uint8_t ExpiryDataID_StopOnCharging = 0;
    AtomicValue<uint16_t> keepLiveNum{10}; // operator platform: missed heartbeats allowed
    char password1[33] = {}; // operator platform passwords (secret, memory only)
    char password2[33] = {};
    char password3[33] = {};
    char password4[33] = {};
    uint8_t billFEEShow = 0;
    AtomicValue<uint16_t> keepLiveInterval{30}; // operator platform heartbeat period, s
    _RATE_TEMPLATE rateTemplate; // default: 48 half-hour stages; under g_SYS_rateTemplateLocker
    // kyb_customized .. one_click_start, the emergency-stop pair, gun1_max_voltage
    // and qor_PileID: the main window sets them (at its start, while the worker
    // threads already run, and from its screens) and the workers read them
    AtomicValue<uint8_t> kyb_customized{0};
    AtomicValue<uint8_t> kyb_ocpp16_addition{0};
    AtomicValue<uint8_t> masterPassMode{0};
    AtomicValue<uint8_t> NoSendStatus{0};
    AtomicValue<uint16_t> voltage_upper_limit{0};
    AtomicValue<uint16_t> voltage_lower_limit{0};
    uint8_t use_shelf = 0;
    AtomicValue<uint8_t> one_click_start{0};
    uint8_t qeb_customized = 0;
    char qeb_ocpp_key[128] = {}; // customer key (secret)
    uint8_t EMeterFactoryChanged[13] = {}; // per gun 1..12
    uint16_t modbusTcpServerPort = 0;
    uint8_t use_ModbusTCP = 0;
    uint8_t QRCodeMode = 0; // run-time: the factory screen (GUI thread)
    AtomicValue<uint16_t> gun1_max_voltage{0};
    AtomicValue<uint16_t> qor_PileID{0};
    uint8_t offlineMetervaluesSendEnable = 0;
    AtomicValue<uint8_t> emergency_stop_Lock_Enable{0};
    AtomicValue<uint8_t> manually_clear_emergency_stop{0};
    int32_t ad_PlayMode = 0; // run-time: screen saver, 0 pictures, 1 video (GUI thread only)
    QString video_Initial; // run-time: GUI thread only
    uint8_t strategy_Con_Enable = 0;
};

extern _SYS_pile_PARAM g_SYS_pileparam[PILE_COUNT];

// The central-system client that PlatformType and ocppVersion select.
enum class CentralSystemClient { None, Ocpp16, Ocpp201, Platform };
CentralSystemClient selectedClient(int platformType, int ocppVersion);
CentralSystemClient selectedClient(const _SYS_pile_PARAM &pile);
// The client the station-wide choice (the DC pile's record) selects now.
CentralSystemClient selectedClient();

// The SIM hand-over of the DC record: the main window stores its result
// after everything it wrote (the identity texts, the parameter file), and
// the network thread waits for it before it uses the modem port itself.
// The store is sequentially consistent, so it releases those writes to a
// thread that reads a non-zero value.
void publishSimInfoRead(uint8_t value);
// Posted by publishSimInfoRead; wait on it with a condition, e.g.
//   simInfoWake().waitUntil([] { return g_SYS_pileparam[0].simInfoRead != 0; }, due, 1000);
tcu::WakeEvent &simInfoWake();

// The texts of g_SYS_pileparam that threads share while the station runs:
// pileCode, password, handShakeType, qrCode and the BootNotification identity
// (chargePointVendor, chargePointModel, chargeBoxSerialNumber,
// chargePointSerialNumber, meterType, meterSerialNumber, iccid, imsi). They are replaced
// and copied out under this one lock, so no reader ever sees half of an old
// and half of a new text. It is a leaf lock: hold it only for the copy, never
// across a file write, a socket write, a wait or another lock.
extern QMutex g_SYS_pileTextLocker;

// The current tariff template of a pile (rateTemplate) is replaced whole and
// read under this lock: a charge period never sees half of an old and half of
// a new template. Leaf lock, held only for the copy.
extern QMutex g_SYS_rateTemplateLocker;
_RATE_TEMPLATE currentRateTemplate(int pile);
void setCurrentRateTemplate(int pile, const _RATE_TEMPLATE &t);

// A copy of one of those texts of a pile (empty for an unknown pile).
template <std::size_t N>
QByteArray pileText(int pile, char (_SYS_pile_PARAM::*field)[N])
{
    if (pile < 0 || pile >= PILE_COUNT)
        return QByteArray();
    QMutexLocker lock(&g_SYS_pileTextLocker);
    const char *f = g_SYS_pileparam[pile].*field;
    return QByteArray(f, static_cast<int>(::strnlen(f, N)));
}

// Replaces one of those texts: at most N - 1 bytes (an embedded NUL ends the
// text), terminated, the rest of the field cleared.
template <std::size_t N>
void setPileText(int pile, char (_SYS_pile_PARAM::*field)[N], const QByteArray &text)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    const std::size_t len = ::strnlen(text.constData(), static_cast<std::size_t>(text.size()));
    const std::size_t n = len < N - 1 ? len : N - 1;
    QMutexLocker lock(&g_SYS_pileTextLocker);
    char *f = g_SYS_pileparam[pile].*field;
    std::memcpy(f, text.constData(), n);
    std::memset(f + n, 0, N - n);
}
