// The writer's encoders of the gun messages (RealInfo, Authorization,
// Starting, Charging, StartFail, ChargeEnd and the answers to the platform's
// RemoteStartStop and RemoteCurrentLimiting) and the platform codes they use.
#include "CVOskPlatFormWriteThread.h"

#include "CvoskUtil.h"
#include "VoskGunAccess.h"
#include "VoskHandover.h"
#include "VoskRecords.h"

#include "gun/Charge_RunStopThread.h"
#include "log/CLog.h"
#include "records/GunRecords.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads no further than the source array and leaves the last byte of the target zero, so neither
// side needs a terminator within its full length. VIN fields pass 17 as max to limit them to that
// many characters.
template <std::size_t N, std::size_t M>
void copyField(char (&out)[N], const char (&in)[M], std::size_t max = N - 1)
{
    std::memset(out, 0, N);
    std::memcpy(out, in, std::min({strnlen(in, M), max, N - 1}));
}

// Zeroes the whole record before filling the head, so it must come before any other field is set.
// Whatever an encoder leaves out afterwards goes to writeFrame as zero.
template <class R>
void fillGunHead(R &r, int pile, int32_t kind, int gun)
{
    std::memset(&r, 0, sizeof r);
    r.kind = kind;
    const QByteArray code = pileText(pile, &_SYS_pile_PARAM::pileCode);
    std::memcpy(r.pileCode, code.constData(), std::min<std::size_t>(sizeof r.pileCode - 1, size_t(code.size())));
    r.connectorId = VOSK_CONNECTOR_PILE;
    r.connectorNo = uint8_t(gun);
}

// One row of a translation table: the station's code and the number the platform knows it by.
struct Trouble {
    uint8_t code;
    uint8_t platform;
};

const Trouble FAULTS[] = {{1, 1},   {3, 3},   {4, 4},   {5, 5},   {8, 8},    {11, 11},   {13, 51},
                          {20, 16}, {21, 15}, {24, 13}, {26, 14}, {30, 200}, {245, 201}, {246, 202}};
// Several station codes may share one platform code, for example 24 and 104 both give 40, so the
// translation cannot be reversed.
const Trouble STOPS[] = {{1, 1},     {2, 2},    {3, 10},   {4, 11},   {5, 12},   {6, 13},    {7, 14},    {8, 15},
                         {9, 16},    {10, 17},  {11, 18},  {12, 19},  {13, 20},  {14, 21},   {15, 22},   {16, 26},
                         {17, 27},   {18, 28},  {19, 29},  {20, 30},  {21, 31},  {22, 32},   {23, 33},   {24, 40},
                         {25, 101},  {26, 102}, {27, 103}, {28, 105}, {29, 106}, {30, 107},  {31, 108},  {32, 110},
                         {33, 111},  {34, 101}, {35, 3},   {37, 3},   {38, 10},  {49, 43},   {51, 109},  {52, 199},
                         {100, 4},   {102, 7},  {103, 8},  {104, 40}, {105, 38}, {106, 37},  {109, 35},  {111, 36},
                         {115, 200}, {120, 49}, {132, 46}, {234, 9},  {240, 9},  {245, 201}, {246, 202}, {253, 255}};
// Start failures 1 to 12 have no row here because getVOSK_Trouble passes them through unchanged
// before it looks in this table.
const Trouble FAILS[] = {{13, 254}, {14, 21},  {17, 100}, {52, 199},  {100, 31}, {101, 51},  {102, 34},
                         {103, 35}, {105, 47}, {106, 46}, {109, 45},  {111, 44}, {115, 200}, {120, 41},
                         {121, 33}, {132, 38}, {238, 13}, {245, 201}, {246, 202}};

// The first matching row wins. A code without a row gives 128, so a new station code is reported
// as 128 until it gets a row in the table for its kind.
template <std::size_t N>
uint8_t lookUp(const Trouble (&table)[N], uint8_t code)
{
    for (const Trouble &t : table)
        if (t.code == code)
            return t.platform;
    return 128;
}

} // namespace

// ---- codes -----------------------------------------------------------------------

uint8_t CVOskPlatFormWriteThread::getVOSK_StartMode(unsigned char startMode) { return startMode < 5 ? startMode : 0; }

// Only a card start reports the type read from the card. Every other start derives it from the
// user type: 1 gives 2, anything else gives 1.
uint8_t CVOskPlatFormWriteThread::getCardType(int startMode, int userType, int cardType)
{
    if (startMode == START_CARD)
        return uint8_t(cardType);
    return userType == 1 ? 2 : 1;
}

// The order of the tests is the priority. A failed start or a reservation is reported even while
// the module is starting, and starting wins over pairing. A paired second gun is therefore shown
// as paired even when its own status is charging or finished.
uint8_t CVOskPlatFormWriteThread::getVOSK_WorkStatus(unsigned char workStatus, unsigned char ccmStatus,
                                                     unsigned char pairFlag)
{
    if (workStatus == WORK_START_FAILED)
        return VOSK_WORK_START_FAILED;
    if (workStatus == WORK_RESERVED)
        return VOSK_WORK_RESERVED;
    if (ccmStatus == Charge_RunStopThread::MODULE_STARTING)
        return VOSK_WORK_STARTING;
    if (pairFlag)
        return VOSK_WORK_PAIRED;
    // idle, charging, finished and fault keep their numbers
    return workStatus;
}

// The same code means different things per kind: 13 becomes 51 as a fault, 20 as a stop and 254 as
// a start failure. An unknown kind gives 0.
uint8_t CVOskPlatFormWriteThread::getVOSK_Trouble(unsigned char kind, unsigned char code)
{
    switch (kind) {
    case 1:
        return lookUp(FAULTS, code);
    case 2:
        return lookUp(STOPS, code);
    case 3:
        return code >= 1 && code <= 12 ? code : lookUp(FAILS, code);
    default:
        return 0;
    }
}

uint32_t CVOskPlatFormWriteThread::scaledByLoss(uint32_t value, uint32_t lossRate)
{
    // The product is formed in 64 bits because 32 would overflow early: 1000000 times 10000 is
    // already above 4294967295. The division drops the fraction, so 12345 at a rate of 9800 gives
    // 12098.
    return uint32_t(uint64_t(value) * lossRate / 10000u);
}

bool CVOskPlatFormWriteThread::isSecondGunOfPair(int gun, const Gun_Data_struct &live) const
{
    // An odd gun is the first of its pair, so it is never the second one, whatever the pairing
    // flags say.
    if (gun % 2 != 0)
        return false;
    return live.R_DoubleGunState == 1 || g_SYS_QunPARAM[gunIndex(m_pile, gun)].two_gun_mod != 0;
}

// ---- RealInfo ----------------------------------------------------------------------

int CVOskPlatFormWriteThread::encodeSendBuf0102(unsigned char gun)
{
    vosk::GunView v;
    // Gun 0 is the pile and has no gun data to report. Returning 4 here leaves the slot's last
    // frame untouched, as writeFrame is not reached.
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    const Gun_Data_struct &d = v.live;
    const Gun_Data_record &rec = v.record;
    const int offset = g_SYS_pileparam[m_pile].SYS_officetime;
    const uint32_t loss = currentRateTemplate(m_pile).loss_rate;
    _VOSK_DATA_0102 r;
    fillGunHead(r, m_pile, VOSK_KIND_REQUEST, gun);

    uint8_t pair = 0;
    const bool even = gun % 2 == 0;
    // Pairing reported by the module takes precedence over the configured mode. Gun 3 then sends
    // mode 2 and gun 4 mode 3; with only two_gun_mod set they send 4 and 5, and a single gun sends
    // 1. Only the even gun gets the pair flag that turns its state into paired.
    if (d.R_DoubleGunState == 1) {
        r.chargeMode = even ? 3 : 2;
        pair = even ? 1 : 0;
    } else if (g_SYS_QunPARAM[gunIndex(m_pile, gun)].two_gun_mod == 0) {
        r.chargeMode = 1;
    } else {
        r.chargeMode = even ? 5 : 4;
        pair = even ? 1 : 0;
    }
    // A status beyond the known range is treated as idle; getVOSK_WorkStatus would otherwise pass
    // the raw number on to the platform.
    const uint8_t w = d.Work_Status > WORK_OUT_OF_SERVICE ? WORK_IDLE : d.Work_Status;
    r.workState = getVOSK_WorkStatus(w, v.ccmStatus, pair);
    // The code table follows the state being reported, not Work_Status, so a gun shown as paired
    // sends no fault code. The casts keep the low 8 bits: a station code of 269 is looked up as
    // 13.
    switch (r.workState) {
    case VOSK_WORK_FAULT:
        r.faultCode = getVOSK_Trouble(1, uint8_t(d.Fault_Code));
        break;
    case VOSK_WORK_START_FAILED:
        r.faultCode = getVOSK_Trouble(3, uint8_t(d.Fail_Code));
        break;
    case VOSK_WORK_FINISHED:
        r.faultCode = getVOSK_Trouble(2, uint8_t(d.Stop_Code));
        break;
    default:
        r.faultCode = 0;
        break;
    }
    r.connectState = d.R_GunLink ? 2 : 0;
    // Without a plugged connector the value is 1. With one it is 3 while the gun is idle and 2 in
    // every other status.
    r.homingState = !d.R_GunLink ? 1 : d.Work_Status == WORK_IDLE ? 3 : 2;
    r.groundLockerState = 0;

    // While the module starts, the time comes from StartingTimestamp, which encodeSendBuf0120 sets
    // when it builds the Starting message. The other phases use the times of the charge record,
    // and phases not listed leave all four times zero.
    if (v.ccmStatus == Charge_RunStopThread::MODULE_STARTING) {
        CvoskUtil::transTimeDataToUTCtime(d.StartingTimestamp, r.startingTime, offset);
    } else if (d.Work_Status == WORK_START_FAILED) {
        CvoskUtil::transTimeStringToUTCtime(rec.start_time, r.startingTime, offset);
        CvoskUtil::transTimeStringToUTCtime(rec.End_Time, r.startFailTime, offset);
    } else if (d.Work_Status == WORK_CHARGING) {
        CvoskUtil::transTimeStringToUTCtime(rec.start_time, r.startingTime, offset);
        CvoskUtil::transTimeStringToUTCtime(rec.start_time, r.chargeStartTime, offset);
    } else if (d.Work_Status == WORK_FINISHED) {
        CvoskUtil::transTimeStringToUTCtime(rec.start_time, r.startingTime, offset);
        CvoskUtil::transTimeStringToUTCtime(rec.start_time, r.chargeStartTime, offset);
        CvoskUtil::transTimeStringToUTCtime(rec.End_Time, r.chargeEndTime, offset);
    }

    // Trade, user and meter values belong to a charge and stay zero outside one. The test relies
    // on the VOSK_WORK numbers from starting to finished being consecutive, so a state added
    // between them would be included here.
    if (r.workState >= VOSK_WORK_STARTING && r.workState <= VOSK_WORK_FINISHED) {
        copyField(r.tradeNo, d.BatchID);
        r.startMode = getVOSK_StartMode(d.R_Startup);
        copyField(r.userCode, d.USER_ID);
        copyField(r.vinCode, d.R_VIN, 17);
        r.realCost = rec.Charging_fee;
        // A finished charge reports the energy of its record; until then the live counter is used.
        // Both are scaled by the loss rate like the two meter readings below.
        r.realQuantity =
            scaledByLoss(r.workState == VOSK_WORK_FINISHED ? rec.used_charging_Energe : d.used_charging_Energe, loss);
        r.chargeVol = d.R_Voltage;
        r.chargeCur = d.R_Current;
        r.prevReading = scaledByLoss(rec.start_Energe, loss);
        r.currentReading = scaledByLoss(d.R_Energy, loss);
        // Hours, minutes and seconds become seconds: 1, 2 and 3 give 3723.
        r.chargeTime = uint32_t(d.Charging_Time[0]) * 3600 + uint32_t(d.Charging_Time[1]) * 60 + d.Charging_Time[2];
        r.chargeStragy = 1;
        r.stragyVal = 0;
    }
    r.cardType = getCardType(d.R_Startup, d.VoskUserType, d.CardType);
    r.positiveTemp = d.positiveTemp;
    r.negativeTemp = d.negativeTemp;
    r.meterPrecision = 3;

    // Battery values are sent only in the charging state. In all others hasBmsInfo stays 0 from
    // fillGunHead, and so do the fields below it.
    if (r.workState == VOSK_WORK_CHARGING) {
        r.hasBmsInfo = 1;
        r.batterType = d.batterType;
        r.rateCapacity = d.rateCapacity;
        r.rateTotalVol = d.rateTotalVol;
        r.maxUnitAllowVol = d.maxUnitAllowVol;
        r.maxAllowCur = d.maxAllowCur;
        r.rateTotalEnergy = d.rateTotalEnergy;
        r.maxAllowVol = d.maxAllowVol;
        // The target is unsigned, so a negative temperature limit is sent as 0; -5 would otherwise
        // turn into 65531.
        r.maxAllowTemp = uint16_t(std::max<int>(0, d.maxAllowTemp));
        r.beforeSoc = d.beforeSoc;
        r.totalVol = d.totalVol;
        r.requestVol = d.R_DemandVoltage;
        r.requestCur = d.R_DemandCurrent;
        r.detectVol = d.detectVol;
        r.detectCur = d.detectCur;
        r.maxUnitVol = d.maxUnitVol;
        r.maxUnitGroupCode = d.maxUnitGroupCode;
        r.currentSoc = d.currentSoc;
        r.restTime = d.restTime;
        r.maxUnitCode = d.maxUnitCode;
        r.maxTemp = d.maxTemp;
        r.maxTempCode = d.maxTempCode;
        r.minTemp = d.minTemp;
        r.minTempCode = d.minTempCode;
        r.bmsState = d.bmsState;
    }
    writeFrame(gun, 18, &r, 18);
    return 0;
}

// ---- Authorization -------------------------------------------------------------------

int CVOskPlatFormWriteThread::encodeSendBuf0106(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    const Gun_Data_struct &d = v.live;
    _VOSK_DATA_0106 r;
    fillGunHead(r, m_pile, VOSK_KIND_REQUEST, gun);
    r.startMode = getVOSK_StartMode(d.R_Startup);
    // Unlike getCardType, this choice does not look at the user type: a VIN start sends 2, and
    // every start other than card or VIN sends 1.
    r.cardType = r.startMode == START_CARD ? d.CardType : r.startMode == START_VIN ? 2 : 1;
    switch (r.startMode) {
    case START_CARD:
        copyField(r.physicalNo, d.CardNumberPHY);
        copyField(r.logicalNo, d.USER_ID);
        break;
    case START_VIN:
        copyField(r.vinCode, d.R_VIN, 17);
        break;
    case START_PASSWORD:
        // the platform checks the start password as account and password
        copyField(r.account, d.USER_ID);
        copyField(r.password, d.USER_ID);
        break;
    default:
        break;
    }
    writeFrame(gun, 22, &r, 22);
    std::memset(&r, 0, sizeof r);
    return 0;
}

// ---- charge phases -----------------------------------------------------------------------

namespace {

// The part that the Starting, Charging, StartFail and ChargeEnd messages have in common. It must
// follow fillGunHead, which would wipe these fields again.
template <class R>
void fillChargeHead(R &r, const Gun_Data_struct &d)
{
    copyField(r.tradeNo, d.BatchID);
    r.startMode = CVOskPlatFormWriteThread::getVOSK_StartMode(d.R_Startup);
    r.cardType = CVOskPlatFormWriteThread::getCardType(d.R_Startup, d.VoskUserType, d.CardType);
    copyField(r.userCode, d.USER_ID);
    r.stragy = 1;
    r.stragyVal = 0;
}

} // namespace

// Besides building the frame, this encoder changes the gun's shared data: it fixes the trade
// number and the starting time that later messages of the charge read back. Building it a second
// time moves StartingTimestamp.
int CVOskPlatFormWriteThread::encodeSendBuf0120(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    const uint32_t now = uint32_t(tcu::nowSecs());
    // the platform's own trade number becomes the charge's
    const bool platformTrade = v.live.VoskAccount.hasTradeNo != 0;
    vosk::updateGun(m_pile, gun, [&](Gun_Data_struct &d) {
        if (platformTrade)
            copyField(d.BatchID, d.VoskAccount.tradeNo);
        d.StartingTimestamp = now;
    });
    // The view is a copy taken before the update, so it needs the same trade number; without this
    // the Starting message would still carry the old one while the later messages carry the new
    // one.
    if (platformTrade)
        copyField(v.live.BatchID, v.live.VoskAccount.tradeNo);
    _VOSK_DATA_0120 r;
    fillGunHead(r, m_pile, VOSK_KIND_REQUEST, gun);
    fillChargeHead(r, v.live);
    // Uses the same second that was stored in the gun, so this message and a RealInfo sent during
    // the start give the same starting time.
    CvoskUtil::transTimeDataToUTCtime(now, r.startingTime, g_SYS_pileparam[m_pile].SYS_officetime);
    writeFrame(gun, 36, &r, 36);
    return 0;
}

// Start time, state of charge and meter reading come from the charge record, so the record must
// already hold the start values when this message is built.
int CVOskPlatFormWriteThread::encodeSendBuf0112(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    _VOSK_DATA_0112 r;
    fillGunHead(r, m_pile, VOSK_KIND_REQUEST, gun);
    fillChargeHead(r, v.live);
    CvoskUtil::transTimeStringToUTCtime(v.record.start_time, r.chargeStartTime, g_SYS_pileparam[m_pile].SYS_officetime);
    CLog::save(QStringLiteral("!!!---0112 start_time = %1---!!!")
                   .arg(QString::fromLatin1(v.record.start_time, int(strnlen(v.record.start_time, 32)))));
    r.startSoc = v.record.Start_Soc;
    r.startMeterReading = scaledByLoss(v.record.start_Energe, currentRateTemplate(m_pile).loss_rate);
    r.meterPrecision = 3;
    writeFrame(gun, 28, &r, 28);
    return 0;
}

// The failure time is the End_Time of the record and the code is the live Fail_Code. Both are read
// when the frame is built, not when the message is queued, so neither may be reset in between.
int CVOskPlatFormWriteThread::encodeSendBuf0110(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    _VOSK_DATA_0110 r;
    fillGunHead(r, m_pile, VOSK_KIND_REQUEST, gun);
    fillChargeHead(r, v.live);
    CvoskUtil::transTimeStringToUTCtime(v.record.End_Time, r.startFailTime, g_SYS_pileparam[m_pile].SYS_officetime);
    r.failCode = getVOSK_Trouble(3, uint8_t(v.live.Fail_Code));
    writeFrame(gun, 26, &r, 26);
    return 0;
}

// Takes the final state of charge and stop code from the live data, but end time, energy and fee
// from the record. Both must still belong to the ended charge when the frame is built.
int CVOskPlatFormWriteThread::encodeSendBuf0114(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    _VOSK_DATA_0114 r;
    fillGunHead(r, m_pile, VOSK_KIND_REQUEST, gun);
    fillChargeHead(r, v.live);
    CvoskUtil::transTimeStringToUTCtime(v.record.End_Time, r.chargeEndTime, g_SYS_pileparam[m_pile].SYS_officetime);
    r.endSoc = v.live.R_SOC;
    r.stopCd = getVOSK_Trouble(2, uint8_t(v.live.Stop_Code));
    r.endMeterReading = v.record.Energe_NOW;
    r.quantity = v.record.used_charging_Energe;
    r.cost = v.record.Charging_fee;
    r.meterPrecision = 3;
    writeFrame(gun, 30, &r, 30);
    return 0;
}

// ---- answers -------------------------------------------------------------------------------

int CVOskPlatFormWriteThread::encodeSendBuf0108(unsigned char gun)
{
    if (gun < 1 || gun >= GUNS)
        return 4;
    // The answer is built from the data handed over with the slot, not from the gun's live data,
    // so it keeps the id of the request it belongs to even if the gun has changed since.
    VoskAnswer24 a;
    takeSignalData(gun, 24, &a, sizeof a);
    _VOSK_DATA_0108 r;
    fillGunHead(r, m_pile, VOSK_KIND_ANSWER, gun);
    copyField(r.uniqueId, a.id);
    r.operation = a.operation;
    copyField(r.userCode, a.userCode);
    r.result = a.result;
    r.platType = a.platType;
    // With platType 0 the trade number stays empty, as fillGunHead left it.
    if (a.platType != 0)
        copyField(r.tradeNo, a.tradeNo);
    writeFrame(gun, 24, &r, 24);
    return 0;
}

// Combines two sources: the request's id comes from the hand-over data, while the limit is read
// from the gun and the station's limit table at the moment the answer is built.
int CVOskPlatFormWriteThread::encodeSendBuf0122(unsigned char gun)
{
    vosk::GunView v;
    if (gun < 1 || gun >= GUNS || !vosk::gunView(m_pile, gun, v))
        return 4;
    VoskAnswer38 a;
    takeSignalData(gun, 38, &a, sizeof a);
    _VOSK_DATA_0122 r;
    fillGunHead(r, m_pile, VOSK_KIND_ANSWER, gun);
    copyField(r.uniqueId, a.id);
    const _SYS_smart_Charge_Data &smart = g_SYS_smart_Charge_Data[m_pile];
    const uint8_t k = v.live.VoskLimitType;
    // Type 1 answers with the gun's current limit and type 2 with its power limit, both with
    // result 1. Any other type answers with result 9 and leaves diff and limitAmt zero.
    if (k == 1 || k == 2) {
        r.diff = k;
        // The stored value is loaded once, then masked, so bits outside CLIENT_LIMIT_MASK do not
        // reach the platform as part of the limit.
        const int32_t limit = (k == 1 ? smart.clientCurrentLimit[gun] : smart.clientPowerLimit[gun]).load();
        r.limitAmt = uint16_t(limit & _SYS_smart_Charge_Data::CLIENT_LIMIT_MASK);
        r.result = 1;
    } else {
        r.result = 9;
    }
    writeFrame(gun, 38, &r, 38);
    return 0;
}
