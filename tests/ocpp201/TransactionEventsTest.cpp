// Transaction events and meter values of the OCPP 2.0.1 client: sampling on
// an injected clock with gun records set by the test, the measurand table,
// the event table, the answers, the plug watch, GetTransactionStatus, and
// the queues against a scripted central system on 127.0.0.1.
#include "LinkFixture.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "COcpp201Util.h"
#include "CSocketUtil.h"
#include "ChargeThreadsTeardown.h"
#include "Ocpp201Components.h"
#include "Ocpp201Transactions.h"
#include "Ocpp201TxEventPack.h"
#include "Ocpp201TxRecords.h"
#include "OcppEnvelope.h"
#include "WebSocketFrameCodec.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/ModuleInfo.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstring>

namespace {

// Follows charging data from the gun records to the central system. Samples are taken on a clock
// the tests move, wait in per-gun lists or in the MeterValues queue, and are picked up by
// transaction events, which wait in a queue of their own until answered or given up. The base
// fixture leaves the send thread unstarted and looks into the queues; derived ones add the
// scripted link, the charge-history database or the gun's event step. Samples have to be made
// before the event that should carry them. Gun, meter and component values are global, so fixtures
// set them and put them back.
qint64 localMs(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

// Text that is not a JSON object gives an empty object, so a bad payload shows up as missing
// members in the checks that follow.
QJsonObject json(const QByteArray &payload) { return QJsonDocument::fromJson(payload).object(); }

// Payload (element 3) of a CALL text.
QJsonObject callPayload(const QByteArray &text) { return QJsonDocument::fromJson(text).array().at(3).toObject(); }

QByteArray callId(const QByteArray &text) { return QJsonDocument::fromJson(text).array().at(1).toString().toUtf8(); }

// In a CALLRESULT element 2 is the payload object, which reads as empty text. Comparing with an
// action name therefore also filters out the station's answers.
QByteArray callAction(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array().at(2).toString().toUtf8();
}

void setVar(Ocpp201Var &v, bool on) { v.boolValue = on ? 1 : 0; }

} // namespace

// Base of the transaction tests: two guns with known limits and meter readings, a writer whose
// queues can be read, and a marker that notes which charge records would be marked.
class TxEvents : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // Copies of the global records, taken before anything is changed and written back in
        // TearDown.
        m_pile = g_SYS_pileparam[0];
        m_guns[0] = g_SYS_QunPARAM[gunIndex(0, 1)];
        m_guns[1] = g_SYS_QunPARAM[gunIndex(0, 2)];
        m_meter = g_SYS_ACMeterInfo;
        g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2500;
        g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 60;
        g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Max_Cur = 2500;
        g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Max_PW = 60;
        // The measurand test expects these readings scaled: energy 7000 as 7000 Wh, voltages 2300
        // to 2302 as 230 to 230.2 V and currents 100 to 102 as 10 to 10.2 A. Changing them here
        // changes its expected list.
        g_SYS_ACMeterInfo.energy = 7000;
        for (int p = 0; p < 3; ++p) {
            g_SYS_ACMeterInfo.voltage[p] = uint16_t(2300 + p);
            g_SYS_ACMeterInfo.current[p] = uint16_t(100 + p);
        }
        // The registered runtime holds pointers into the thread object, so the object has to stay
        // alive as long as station code may look the gun up.
        for (int g = 0; g <= 2; ++g) {
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
        makeThreads(false, false);
        // Notes the marks in place of touching a stored record. The lambda holds this fixture, so
        // TearDown has to take it out again.
        COcpp20PlatFormWriteThread::setRecordMarker([this](int, int gun, uint32_t id, uint8_t upload) {
            marks.push_back({gun, int(id), upload});
        });
        _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
        setVar(dm.AlignedDataCtrlr.Enabled, true);
        setVar(dm.AlignedDataCtrlr.Available, true);
        setVar(dm.SampledDataCtrlr.Enabled, true);
        setVar(dm.SampledDataCtrlr.Available, true);
        // No clock-aligned samples unless a test sets an interval, so ticks made for another
        // purpose do not fill the MeterValues queue.
        dm.AlignedDataCtrlr.Interval.intValue = 0;
    }

    void TearDown() override
    {
        // The link's threads go first, since they use the charge threads and the globals that the
        // following lines delete and overwrite.
        LinkFixture::TearDown();
        COcpp20PlatFormWriteThread::setRecordMarker(nullptr);
        testsupport::deleteChargeThreads(0);
        g_SYS_pileparam[0] = m_pile;
        g_SYS_QunPARAM[gunIndex(0, 1)] = m_guns[0];
        g_SYS_QunPARAM[gunIndex(0, 2)] = m_guns[1];
        g_SYS_ACMeterInfo = m_meter;
        ocpp20_Components[0].setDefaults();
    }

    Charge_RunStopThread *gun(int g) { return chargeThread(0, g); }
    void setGun(int g, const std::function<void(Gun_Data_struct &)> &change) { gun(g)->updateGunData(change); }
    void tick()
    {
        // The clock moves before the timer step, so a sample made by the n-th tick bears the time
        // n seconds after the start.
        clock.advanceMs(1000);
        writer->Timed_meterValue_Send();
    }

    // Local times ("hh:mm:ss") of the queued MeterValues of a gun.
    QStringList queuedTimes(int g)
    {
        QStringList out;
        // The timestamp is ISO text: 8 characters from position 11 of 2024-03-01T08:05:03 give
        // 08:05:03.
        for (const auto &r : writer->queuedMeterValues())
            if (r.evseId == g)
                out << QString::fromLatin1(r.meterValue.timestamp).mid(11, 8);
        return out;
    }

    // One call of the record marker: the gun, the charge record's id and the upload state given to
    // it.
    struct Mark {
        int gun;
        int id;
        int upload;
    };
    std::vector<Mark> marks;

private:
    _SYS_pile_PARAM m_pile;
    _SYS_Qun_PARAM m_guns[2];
    _SYS_ACMeter_info m_meter;
};

// ---- sampling ------------------------------------------------------------------------

TEST_F(TxEvents, ClockAlignedSamplesFallOnTheIntervalSinceLocalMidnight)
{
    struct Case {
        int interval;
        qint64 startMs;
        int ticks;
        QStringList expected;
    };
    // The 1860 ticks of the first case run from 23:59:58 to 00:30:58 and cross three quarter
    // hours. With 7 seconds, 23:59:54 is second 86394 of the day, 12342 times 7. The next multiple
    // would be 86401, but the count starts anew at midnight, so 00:00:00 is due instead.
    const Case cases[] = {
        {900, localMs(2024, 3, 1, 23, 59, 58), 31 * 60, {"00:00:00", "00:15:00", "00:30:00"}},
        {7, localMs(2024, 3, 1, 23, 59, 50), 12, {"23:59:54", "00:00:00"}},
    };
    ocpp201SetText(ocpp20_Components[0].AlignedDataCtrlr.Measurands, "Energy.Active.Import.Register");
    for (const Case &c : cases) {
        writer->tx.meterValuesQueue.clear();
        // The second case starts earlier than the first one ended, so the remembered last second
        // of both guns has to be cleared with the queue.
        writer->tx.lastClockSec[1] = writer->tx.lastClockSec[2] = -1;
        ocpp20_Components[0].AlignedDataCtrlr.Interval.intValue = c.interval;
        // The difference may be negative: the second case takes the clock back from 00:30:58 to
        // 23:59:50 of the day before.
        clock.advanceMs(c.startMs - clock.nowMs());
        for (int i = 0; i < c.ticks; ++i)
            tick();
        EXPECT_EQ(queuedTimes(1), c.expected) << c.interval;
        EXPECT_EQ(queuedTimes(2), c.expected) << c.interval;
    }
}

TEST_F(TxEvents, SendDuringIdleHoldsEveryGunOrOnlyTheNamedOne)
{
    struct Case {
        int evse;
        int busyGun;
        bool gun1Sends;
        bool gun2Sends;
    };
    // With evse 0 one busy gun silences both. With evse 2 only gun 2 is held, and only while it is
    // busy itself: a busy gun 1 leaves both sending.
    const Case cases[] = {{0, 1, false, false}, {0, 2, false, false}, {2, 2, true, false}, {2, 1, true, true}};
    _OCPP201_AlignedDataCtrlr &a = ocpp20_Components[0].AlignedDataCtrlr;
    ocpp201SetText(a.Measurands, "Energy.Active.Import.Register");
    a.Interval.intValue = 10;
    setVar(a.SendDuringIdle, true);
    for (const Case &c : cases) {
        writer->tx.meterValuesQueue.clear();
        a.SendDuringIdle.evse = c.evse;
        setGun(1, [&](Gun_Data_struct &d) { d.Work_Status = c.busyGun == 1 ? 2 : 0; });
        setGun(2, [&](Gun_Data_struct &d) { d.Work_Status = c.busyGun == 2 ? 2 : 0; });
        // Ten seconds in a row hold exactly one multiple of 10, so a gun that may send gives one
        // sample wherever the clock stands.
        for (int i = 0; i < 10; ++i)
            tick();
        EXPECT_EQ(queuedTimes(1).size(), c.gun1Sends ? 1 : 0) << c.evse << " busy " << c.busyGun;
        EXPECT_EQ(queuedTimes(2).size(), c.gun2Sends ? 1 : 0) << c.evse << " busy " << c.busyGun;
    }
}

TEST_F(TxEvents, ClockIntervalMeasurandsGiveTheRegisterIncrease)
{
    _OCPP201_AlignedDataCtrlr &a = ocpp20_Components[0].AlignedDataCtrlr;
    ocpp201SetText(a.Measurands, "Energy.Active.Import.Interval");
    a.Interval.intValue = 10;
    // The first sample has no earlier reading to compare with and gives 0. The second gives 1450 -
    // 1000 = 450.
    setGun(1, [](Gun_Data_struct &d) { d.R_Energy = 1000; });
    for (int i = 0; i < 10; ++i)
        tick();
    setGun(1, [](Gun_Data_struct &d) { d.R_Energy = 1450; });
    for (int i = 0; i < 10; ++i)
        tick();
    std::vector<double> intervals;
    for (const auto &r : writer->queuedMeterValues()) {
        // Gun 2 is sampled on the same seconds; its requests are left out so that the list holds
        // gun 1's two intervals only.
        if (r.evseId != 1)
            continue;
        const QJsonObject p = json(COcpp201Util::encodeJson32(r, writer->measurandList(r.meterValue, 0)));
        const QJsonArray values = p["meterValue"].toArray()[0].toObject()["sampledValue"].toArray();
        ASSERT_EQ(values.size(), 1);
        EXPECT_EQ(values[0].toObject()["context"].toString(), "Sample.Clock");
        intervals.push_back(values[0].toObject()["value"].toDouble());
    }
    EXPECT_EQ(intervals, (std::vector<double>{0, 450}));
}

TEST_F(TxEvents, PeriodicSamplesComeEveryIntervalFromTheBeginSampleAndSetBit9)
{
    _OCPP201_SampledDataCtrlr &s = ocpp20_Components[0].SampledDataCtrlr;
    s.TxUpdatedInterval.intValue = 60;
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    // Had the counter gone on from these 17 ticks, the first periodic sample would come 43 ticks
    // after the start and not 60.
    for (int i = 0; i < 17; ++i)
        tick(); // the counter runs before the start
    writer->set_MeterValue_BEGIN_New(1);
    // The Begin sample waits in the same list as the periodic ones, so it has to be the first
    // entry there.
    ASSERT_EQ(writer->tx.txUpdatedSamples[1].size(), 1u);
    EXPECT_EQ(writer->tx.txUpdatedSamples[1].front().sampledValue[0].context, CTX_TRANSACTION_BEGIN);
    std::vector<int> sampledAt;
    for (int t = 1; t <= 181; ++t) {
        tick();
        // Taking the reason also clears its bit, so each sample is noted once, at the tick that
        // made it.
        if (gun(1)->takeTriggerReason(9))
            sampledAt.push_back(t);
    }
    EXPECT_EQ(sampledAt, (std::vector<int>{60, 120, 180}));
    // The Begin sample and the periodic ones of ticks 60, 120 and 180.
    EXPECT_EQ(writer->tx.txUpdatedSamples[1].size(), 4u);
    EXPECT_EQ(writer->tx.txUpdatedSamples[1].back().sampledValue[0].context, CTX_SAMPLE_PERIODIC);

    // empty TxStartedMeasurands: no Begin sample and the counter goes on
    ocpp201SetText(s.TxStartedMeasurands, "");
    for (int i = 0; i < 30; ++i)
        tick();
    writer->set_MeterValue_BEGIN_New(1);
    EXPECT_EQ(writer->tx.txUpdatedSamples[1].size(), 4u);
    // The last periodic sample fell on tick 180; one tick up to 181 and 30 more bring the counter
    // to 32, as it stands at 1 right after a sample. A restart by the second Begin call would show
    // here as a much lower number.
    EXPECT_EQ(writer->tx.periodicTxUpdatedTicks[1], 32);
}

// ---- measurand table -----------------------------------------------------------------

TEST_F(TxEvents, OnlyListedMeasuredValuesGoOut)
{
    // Voltage and current are stored in tenths: 4000 goes out as 400 V and 1000 as 100 A, and the
    // power follows as 400 * 100 = 40000 W. The demand values are set too, so that they would show
    // if they slipped into the output.
    setGun(1, [](Gun_Data_struct &d) {
        d.R_Energy = 12345;
        d.R_SOC = 55;
        d.R_Voltage = 4000;
        d.R_Current = 1000;
        d.R_DemandVoltage = 4100;
        d.R_DemandCurrent = 1100;
    });
    _OCPP201_MeterValueType mv;
    // The sample is filled once with all its entries; which of them go out is decided later, by
    // the measurand list given to the encoder.
    writer->offLink_MeterValue_fillData(1, mv, CTX_SAMPLE_PERIODIC);
    struct Emitted {
        QString measurand, location, phase, unit;
        double value;
    };
    auto emitted = [&](const QByteArray &list) {
        std::vector<Emitted> out;
        ocpp::CJsonObject o;
        // The encoder returns the number of values it wrote. With 0 there is nothing to read back
        // and the list stays empty.
        if (COcpp201Util::encodeJson32_MeterValueData(o, mv, list) == 0)
            return out;
        for (const QJsonValue v : json(QByteArray::fromStdString(o.toString()))["sampledValue"].toArray()) {
            const QJsonObject s = v.toObject();
            EXPECT_EQ(s["context"].toString(), "Sample.Periodic");
            EXPECT_FALSE(s["unitOfMeasure"].toObject().contains("multiplier"));
            out.push_back({s["measurand"].toString(), s["location"].toString(), s["phase"].toString(),
                           s["unitOfMeasure"].toObject()["unit"].toString(), s["value"].toDouble()});
        }
        return out;
    };
    // Uses the default TxUpdatedMeasurands that the component table starts with, so a change of
    // that default shows up here.
    const auto def = emitted(ocpp201Text(ocpp20_Components[0].SampledDataCtrlr.TxUpdatedMeasurands));
    const std::vector<QString> expected = {"Energy.Active.Import.Register/Outlet//Wh/12345",
                                           "SoC/EV//Percent/55",
                                           "Voltage/Outlet//V/400",
                                           "Current.Import/Outlet//A/100",
                                           "Power.Active.Import/Outlet//W/40000",
                                           "Energy.Active.Import.Register/Inlet//Wh/7000",
                                           "Voltage/Inlet/L1/V/230",
                                           "Voltage/Inlet/L2/V/230.1",
                                           "Voltage/Inlet/L3/V/230.2",
                                           "Current.Import/Inlet/L1/A/10",
                                           "Current.Import/Inlet/L2/A/10.1",
                                           "Current.Import/Inlet/L3/A/10.2"};
    std::vector<QString> got;
    got.reserve(def.size());
    for (const Emitted &e : def)
        got.push_back(QStringLiteral("%1/%2/%3/%4/%5").arg(e.measurand, e.location, e.phase, e.unit).arg(e.value));
    // Compared as a whole, so the order of the entries counts as well as their values.
    EXPECT_EQ(got, expected) << "entries 0, 1, 3, 4, 5 and 28 to 34; never the vehicle's Voltage or a Temperature";

    // "Voltage" names the measured voltages only, never Voltage.Demand
    for (const Emitted &e : emitted("voltage")) {
        EXPECT_EQ(e.measurand, "Voltage");
        EXPECT_NE(e.location, "EV");
    }
    // The list is written in lower case and still matches, so names are compared without regard to
    // case. One outlet value and three inlet phases make four.
    EXPECT_EQ(emitted("voltage").size(), 4u);
    EXPECT_TRUE(emitted("Frequency,Power.Factor").empty()) << "stand-in values never go out";
    EXPECT_TRUE(emitted("Temperature,RPM,Voltage.Demand,Current.Demand").empty());
    EXPECT_TRUE(emitted("Energy.Active.Import.Register.X").empty()) << "whole names only";

    _OCPP201_CMD32_MeterValuesRequest r;
    r.meterValue = mv;
    EXPECT_TRUE(COcpp201Util::encodeJson32(r, "Frequency,Power.Factor").isEmpty()) << "no meter value without values";
}

// ---- the event table -----------------------------------------------------------------

TEST_F(TxEvents, EventsTakeTheTransactionIdSeqNoIdTokenAndSamples)
{
    // an Updated event before any Started gives seqNo 1 and makes the id
    writer->createTransactionEvent_allData_new(2, 2, 9, -1, -1, false);
    // Made by the event itself, as no Started event ran on gun 2. Its BatchID was empty and takes
    // the same text, while KEEP on gun 1 stays.
    const QByteArray id2 = gun(2)->transactionId201();
    EXPECT_FALSE(id2.isEmpty());
    EXPECT_EQ(QByteArray(gun(2)->gunDataCopy().BatchID), id2) << "an empty BatchID takes the id";

    setGun(1, [](Gun_Data_struct &d) {
        std::strcpy(d.USER_ID, "CARD-0001");
        std::strcpy(d.BatchID, "KEEP");
    });
    writer->set_MeterValue_BEGIN_New(1);
    // The arguments are the gun, the event type (1 Started, 2 Updated, 0 Ended), the trigger
    // reason, the idToken choice and the stopped reason. A Started event begins the count at seqNo
    // 0, so gun 1 gets 0, 1 and 2.
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 2, 3, 0, -1, false);
    // two clock and three ended samples for the Ended event
    writer->createMeterValues_allData_new(1, CTX_SAMPLE_CLOCK, SAMPLE_TO_TX_ENDED_CLOCK);
    // Two clock samples, two periodic ones and the Transaction.End sample make the five that the
    // Ended event has to carry.
    writer->createMeterValues_allData_new(1, CTX_SAMPLE_CLOCK, SAMPLE_TO_TX_ENDED_CLOCK);
    writer->createMeterValues_allData_new(1, CTX_SAMPLE_PERIODIC, SAMPLE_TO_TX_ENDED);
    writer->createMeterValues_allData_new(1, CTX_SAMPLE_PERIODIC, SAMPLE_TO_TX_ENDED);
    writer->set_MeterValue_End_New(1);
    // Differs from USER_ID on purpose: stopped reason 8, MasterPass, has to send this token and
    // not CARD-0001.
    setGun(1, [](Gun_Data_struct &d) { std::strcpy(d.LastAuthIdToken, "MASTER-7"); });
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 8, false);

    const auto events = writer->queuedTransactionEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].seqNo, 1);
    EXPECT_EQ(events[1].seqNo, 0);
    EXPECT_EQ(events[2].seqNo, 1);
    EXPECT_EQ(events[3].seqNo, 2);
    const QByteArray id1 = gun(1)->transactionId201();
    EXPECT_NE(id1, id2);
    EXPECT_STREQ(gun(1)->gunDataCopy().BatchID, "KEEP") << "a BatchID is kept";
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(QByteArray(events[i].transactionId), id1);
        EXPECT_EQ(events[i].offline, 1) << "queued while the link is down";
    }
    // Picks the measurand list per sample as a sender has to: 1 for clock samples, otherwise 3 for
    // an Ended event and 2 for the others.
    auto payload = [&](const _OCPP201_CMD60_TransactionEventRequest &r) {
        const int choice = r.eventType == 0 ? 3 : 2;
        return json(COcpp201Util::encodeJson60(r, [&](const _OCPP201_MeterValueType &mv) {
            return writer->measurandList(mv, mv.sampledValue[0].context == CTX_SAMPLE_CLOCK ? 1 : choice);
        }));
    };
    const QJsonObject updated = payload(events[0]);
    EXPECT_FALSE(updated.contains("meterValue")) << "no sample waiting";
    EXPECT_FALSE(updated.contains("idToken"));
    const QJsonObject started = payload(events[1]);
    EXPECT_EQ(started["eventType"].toString(), "Started");
    EXPECT_EQ(started["offline"].toBool(), true);
    EXPECT_EQ(started["idToken"].toObject()["idToken"].toString(), "CARD-0001");
    EXPECT_EQ(started["idToken"].toObject()["type"].toString(), "ISO14443");
    EXPECT_EQ(started["evse"].toObject(), (QJsonObject{{"id", 1}, {"connectorId", 1}}));
    ASSERT_EQ(started["meterValue"].toArray().size(), 1);
    EXPECT_EQ(started["meterValue"][0]["sampledValue"][0]["context"].toString(), "Transaction.Begin");
    EXPECT_FALSE(payload(events[2]).contains("meterValue")) << "the Begin sample was taken by the Started event";
    const QJsonObject ended = payload(events[3]);
    EXPECT_EQ(ended["transactionInfo"].toObject()["stoppedReason"].toString(), "MasterPass");
    EXPECT_EQ(ended["idToken"].toObject()["idToken"].toString(), "MASTER-7") << "MasterPass takes the Authorize token";
    const QJsonArray mvs = ended["meterValue"].toArray();
    ASSERT_EQ(mvs.size(), 5);
    // Clock samples come first, then the periodic ones, and the End sample closes the list,
    // whatever list each of them waited in.
    const char *contexts[] = {"Sample.Clock", "Sample.Clock", "Sample.Periodic", "Sample.Periodic", "Transaction.End"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mvs[i]["sampledValue"][0]["context"].toString(), contexts[i]) << i;
    // The event takes its samples out of the lists; left there, they would go out again with the
    // next transaction of the gun.
    EXPECT_TRUE(writer->tx.txEndedClockSamples[1].empty());
    EXPECT_TRUE(writer->tx.txEndedSamples[1].empty());
}

TEST_F(TxEvents, AStartedEventCarriesItsOwnBeginSampleAndNothingOfTheChargeBefore)
{
    _OCPP201_SampledDataCtrlr &s = ocpp20_Components[0].SampledDataCtrlr;
    s.TxUpdatedInterval.intValue = 5;
    // Reduces an event to the contexts of its samples, which is enough to tell a Begin sample from
    // a periodic one.
    auto contexts = [](const _OCPP201_CMD60_TransactionEventRequest &e) {
        std::vector<int> out;
        for (const _OCPP201_MeterValueType &mv : e.meterValue)
            out.push_back(mv.sampledValue[0].context);
        return out;
    };
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    writer->set_MeterValue_BEGIN_New(1);
    writer->createTransactionEvent_allData_new(1, 1, 0, 0, -1, false);
    // With an interval of 5 seconds, six ticks make one periodic sample, at the fifth.
    for (int i = 0; i < 6; ++i)
        tick(); // a periodic sample no Updated event took yet
    writer->set_MeterValue_End_New(1);
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    // the gun still shows charging while the module stops
    for (int i = 0; i < 12; ++i)
        tick();
    // One tick with the gun idle separates the two charges. Nothing sampled up to here may reach
    // the second Started event.
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    tick();

    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    writer->set_MeterValue_BEGIN_New(1);
    writer->createTransactionEvent_allData_new(1, 1, 0, 0, -1, false);
    // Again one periodic sample in six ticks, this time for the Updated event of the second
    // charge.
    for (int i = 0; i < 6; ++i)
        tick();
    writer->createTransactionEvent_allData_new(1, 2, 9, 0, -1, false);
    const auto events = writer->queuedTransactionEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(contexts(events[2]), std::vector<int>{CTX_TRANSACTION_BEGIN}) << "the second Started event";
    EXPECT_EQ(contexts(events[3]), std::vector<int>{CTX_SAMPLE_PERIODIC}) << "its own periodic sample";
    // The timestamps share one fixed format, so comparing them as text gives their order in time.
    for (size_t i = 2; i < events.size(); ++i)
        for (const _OCPP201_MeterValueType &mv : events[i].meterValue)
            EXPECT_GE(std::string(mv.timestamp), std::string(events[2].timestamp))
                << "no sample older than its transaction";
    // The Updated event took the only waiting sample, so nothing is left over from either charge.
    EXPECT_TRUE(writer->tx.txUpdatedSamples[1].empty());
}

TEST_F(TxEvents, EndedEventKeepsTheEndSampleWhenOverOneHundred)
{
    for (int i = 0; i < 60; ++i)
        writer->createMeterValues_allData_new(1, CTX_SAMPLE_CLOCK, SAMPLE_TO_TX_ENDED_CLOCK);
    for (int i = 0; i < 60; ++i)
        writer->createMeterValues_allData_new(1, CTX_SAMPLE_PERIODIC, SAMPLE_TO_TX_ENDED);
    writer->set_MeterValue_End_New(1);
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    const auto events = writer->queuedTransactionEvents();
    ASSERT_EQ(events.size(), 1u);
    // 60 clock, 60 periodic and one End sample make 121, and 21 have to go. They go from the
    // front, so 39 clock samples remain there and the End sample is still last.
    ASSERT_EQ(events[0].meterValue.size(), 100u);
    EXPECT_EQ(events[0].meterValue.back().sampledValue[0].context, CTX_TRANSACTION_END);
    EXPECT_EQ(events[0].meterValue.front().sampledValue[0].context, CTX_SAMPLE_CLOCK) << "the 21 oldest went";
}

TEST_F(TxEvents, EnumerationTextsAndTheirFallbacks)
{
    struct Case {
        int trigger, state, reason;
        const char *triggerText, *stateText, *reasonText;
    };
    // The second row lies outside the tables and falls back to Authorized, Idle and Other. The
    // first row gives the same texts from valid codes, so the fallback has to equal those entries.
    const Case cases[] = {{0, 4, 9, "Authorized", "Idle", "Other"},
                          {21, 7, 25, "Authorized", "Idle", "Other"},
                          {20, 0, 6, "ResetCommand", "Charging", "Local"},
                          {13, 3, 18, "StopAuthorized", "SuspendedEVSE", "Timeout"},
                          {9, 2, 8, "MeterValuePeriodic", "SuspendedEV", "MasterPass"}};
    for (const Case &c : cases) {
        _OCPP201_CMD60_TransactionEventRequest r;
        r.triggerReason = c.trigger;
        r.chargingState = c.state;
        r.stoppedReason = c.reason;
        const QJsonObject p =
            json(COcpp201Util::encodeJson60(r, [](const _OCPP201_MeterValueType &) { return QByteArray(); }));
        EXPECT_EQ(p["triggerReason"].toString(), c.triggerText);
        EXPECT_EQ(p["transactionInfo"].toObject()["chargingState"].toString(), c.stateText);
        EXPECT_EQ(p["transactionInfo"].toObject()["stoppedReason"].toString(), c.reasonText);
        // An event that was not built offline leaves the member out instead of sending false.
        EXPECT_FALSE(p.contains("offline"));
    }
}

TEST_F(TxEvents, AnswersSetTheIdTokenStatus)
{
    struct Case {
        const char *payload;
        int expected;
    };
    // Status texts are compared with their case: Invalid gives 4, but invalid gives 6, the same as
    // an answer without idTokenInfo. Accepted gives 0. The rows run on one gun, so each answer has
    // to replace the status of the one before.
    const Case cases[] = {{R"({"idTokenInfo":{"status":"Invalid"}})", 4},
                          {R"({"idTokenInfo":{"status":"NotAllowedTypeEVSE"}})", 6},
                          {R"({"totalCost":1.5})", 6},
                          {R"({"idTokenInfo":{"status":"invalid"}})", 6},
                          {R"({"idTokenInfo":{"status":"Accepted"}})", 0}};
    for (const Case &c : cases) {
        _OCPP201_CMD60_TransactionEventResponse a;
        COcpp201Util::parseJson60(ocpp::CJsonObject(std::string(c.payload)), a);
        writer->handleTransactionEventAnswer(2, a);
        EXPECT_EQ(gun(2)->gunDataCopy().Ocpp201IdStatus, c.expected) << c.payload;
    }
}

TEST_F(TxEvents, StartAndStopPointsReadTheFirstExactItem)
{
    // The first item that matches exactly decides. An empty or unknown item is passed over, as in
    // the rows that give 3 and 5, while a trailing space or another case makes an item unknown.
    // With nothing left the result is -1.
    const std::pair<const char *, int> cases[] = {
        {"EVConnected, Authorized", 1}, {"Authorized,EVConnected", 2}, {",PowerPathClosed", 3},    {"", -1},
        {"EVConnected ", -1},           {"energytransfer", -1},        {"ParkingBayOccupancy", 0}, {"x,DataSigned", 5}};
    for (const auto &c : cases) {
        ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStartPoint, c.first);
        EXPECT_EQ(writer->createTransactionEvent_judgeStartStopPoint(1), c.second) << c.first;
    }
    ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStopPoint, "EnergyTransfer");
    // Argument 1 reads the start list and 0 the stop list; any other value, like 2, has no list
    // and gives -1.
    EXPECT_EQ(writer->createTransactionEvent_judgeStartStopPoint(0), 4);
    EXPECT_EQ(writer->createTransactionEvent_judgeStartStopPoint(2), -1);
}

// The unplug is reported once the cable stayed out 2 s on the station clock:
// however often the watch is called before, and after a single call past it
// (an idle pile looks about once a second, not every 10 ms).
TEST_F(TxEvents, PlugWatchRaisesPlugAtOnceAndUnplugAfterTwoSeconds)
{
    // Gun 1 counts as plugged in before the cable is taken out; without a known earlier state
    // there would be no change to report.
    writer->ocpp201_setOldLinkState(1, 1);
    setGun(1, [](Gun_Data_struct &d) { d.R_GunLink = 0; });
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 0);
    // One millisecond short of the 2 s. The 300 calls that follow show that the time counts and
    // not the number of calls.
    clock.advanceMs(1999);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(writer->connector_PlugOrUnplug(1), 0);
    setGun(1, [](Gun_Data_struct &d) { d.R_GunLink = 1; });
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 0) << "plugged again within the 2 s";
    // -1 means that no unplug is being timed. A start time kept here would make the next unplug
    // report too early.
    EXPECT_EQ(writer->tx.unplugSeenMs[1].load(), -1);
    EXPECT_EQ(gun(1)->TriggerReasonBits.load(), 0u);

    // A fresh unplug has to wait its own full 2 s: at 1000 ms it is still silent, at 2000 ms it
    // raises.
    setGun(1, [](Gun_Data_struct &d) { d.R_GunLink = 0; });
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 0);
    clock.advanceMs(1000);
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 0);
    clock.advanceMs(1000);
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 1);
    EXPECT_EQ(gun(1)->TriggerReasonBits.load(), 1u << 6) << "EVCommunicationLost";
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 0) << "raised once";
    // Cleared by hand, so that the next check sees only the bit raised by plugging in.
    gun(1)->TriggerReasonBits = 0;
    setGun(1, [](Gun_Data_struct &d) { d.R_GunLink = 1; });
    EXPECT_EQ(writer->connector_PlugOrUnplug(1), 1) << "plugging in raises at once";
    EXPECT_EQ(gun(1)->TriggerReasonBits.load(), 1u << 1) << "CablePluggedIn";
}

TEST_F(TxEvents, StoppedReasonTables)
{
    struct Case {
        int workStatus, failCode, stopCode, stopTrigger, expected;
    };
    // The work status chooses the code that counts: 1 and 5 read the fail code, 2 and 3 the stop
    // code. Code 0 gives -1, no reason, and an unlisted one such as 77 or 88 gives 9, Other. Stop
    // code 25 also needs the trigger: 13 makes it 6, while 6 makes it 16.
    const Case cases[] = {
        {5, 0, 0, -1, -1},   {5, 13, 0, -1, 3},   {1, 20, 0, -1, 6},   {5, 230, 0, -1, 6},  {5, 21, 0, -1, 0},
        {5, 30, 0, -1, 18},  {5, 59, 0, -1, 4},   {5, 61, 0, -1, 12},  {5, 245, 0, -1, 12}, {5, 100, 0, -1, 1},
        {5, 200, 0, -1, 8},  {5, 232, 0, -1, 14}, {5, 253, 0, -1, 11}, {5, 77, 0, -1, 9},   {3, 0, 0, -1, -1},
        {3, 0, 9, -1, 10},   {3, 0, 49, -1, 10},  {3, 0, 12, -1, 16},  {3, 0, 247, -1, 16}, {3, 0, 25, 6, 16},
        {3, 0, 25, 13, 6},   {3, 0, 27, -1, 7},   {3, 0, 32, -1, 14},  {3, 0, 34, -1, 6},   {3, 0, 35, -1, 3},
        {3, 0, 37, -1, 3},   {3, 0, 59, -1, 4},   {3, 0, 243, -1, 12}, {3, 0, 100, -1, 1},  {3, 0, 140, -1, 15},
        {3, 0, 141, -1, 2},  {3, 0, 142, -1, 17}, {3, 0, 200, -1, 8},  {3, 0, 233, -1, 0},  {3, 0, 237, -1, 5},
        {3, 0, 238, -1, 13}, {3, 0, 253, -1, 11}, {2, 0, 88, -1, 9},   {2, 0, 0, -1, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(Charge_RunStopThread::ocpp201StopReasonOf(c.workStatus, c.failCode, c.stopCode, c.stopTrigger),
                  c.expected)
            << c.workStatus << "/" << c.failCode << "/" << c.stopCode << "/" << c.stopTrigger;
}

TEST_F(TxEvents, MeterValuesQueueDropsTheOldestBeyondTenThousand)
{
    for (int i = 0; i < 10001; ++i) {
        // Each request gets its own energy value, so the values at both ends tell which one was
        // dropped. Of 0 to 10000 only 0 goes, which leaves 10000 requests from 1 on.
        setGun(1, [i](Gun_Data_struct &d) { d.R_Energy = uint32_t(i); });
        writer->createMeterValues_allData_new(1, CTX_SAMPLE_CLOCK, SAMPLE_TO_METER_VALUES);
    }
    const auto q = writer->queuedMeterValues();
    ASSERT_EQ(q.size(), 10000u);
    EXPECT_EQ(q.front().meterValue.sampledValue[0].value, 1.0f) << "the first request went";
    EXPECT_EQ(q.back().meterValue.sampledValue[0].value, 10000.0f);
}

// ---- on the link -----------------------------------------------------------------------

class TxEventsLink : public TxEvents {
protected:
    // Connects the queues to the link: senders that take events and meter values from their
    // queues, the handler that takes the answers, and the pair that serves GetTransactionStatus.
    void SetUp() override
    {
        TxEvents::SetUp();
        queueSender(OCPP_201_CMD_TransactionEvent, [](COcpp20PlatFormWriteThread &w) { return w.encodeSendBuf60(); });
        queueSender(OCPP_201_CMD_MeterValues, [](COcpp20PlatFormWriteThread &w) { return w.encodeSendBuf32(); });
        requestHandler(OCPP_201_CMD_GetTransactionStatus, ocpp201tx::handleRecvBuf27);
        answerEncoder(OCPP_201_CMD_GetTransactionStatus,
                      [](COcpp20PlatFormWriteThread &w, int slot) { w.encodeSendBuf27(slot); });
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_TransactionEvent, ocpp201tx::handleRecvBuf60);
    }
    void TearDown() override
    {
        // The handler was set on the class and not on one reader, so it has to be taken out before
        // another test runs.
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_TransactionEvent, nullptr);
        TxEvents::TearDown();
    }

    // Answers every CALL of the station with an empty CALLRESULT, except
    // while `silent` is set.
    ScriptedCs::Responder answering()
    {
        // The flag is read at each message, so a test can withhold answers and later give them
        // without serving anew.
        return [this](const QByteArray &text) -> QByteArray {
            if (silent.load() || QJsonDocument::fromJson(text).array().at(0).toInt() != 2)
                return QByteArray();
            return "[3,\"" + callId(text) + "\",{}]";
        };
    }
    std::vector<QJsonObject> sentEvents()
    {
        // Covers the frames of every connection since the start, so an event sent again after a
        // reconnection appears twice.
        std::vector<QJsonObject> out;
        for (const auto &f : cs.textFrames())
            if (callAction(f.payload) == "TransactionEvent")
                out.push_back(callPayload(f.payload));
        return out;
    }
    // Atomic, because the test changes it while the responder may be running.
    std::atomic<bool> silent{false};
};

TEST_F(TxEventsLink, EventsQueuedOfflineArriveInOrderAfterTheLoginAndMarkTheRecord)
{
    setGun(1, [](Gun_Data_struct &d) { std::strcpy(d.USER_ID, "CARD-0001"); });
    // The Ended event takes this record id along, and the mark at the end of the test has to name
    // it.
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.id = 41; });
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false); // offline
    // Set before the link exists, so that the first event is surely sent and never answered.
    silent = true;
    cs.serve(answering());
    connectReader();
    writer->start();
    loginAccepted();
    writer->createTransactionEvent_allData_new(1, 2, 9, 0, -1, false);
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    ASSERT_TRUE(cs.waitFor([](const std::vector<ScriptedCs::Frame> &f) { return !f.empty(); }));
    // the link goes before any answer
    ASSERT_TRUE(waitUntil([&] { return sentEvents().size() == 1; }));
    // The link drops with one event written and two waiting. The written one may not leave the
    // queue, as nobody has answered it.
    cs.drop();
    silent = false;
    cs.serve(answering());
    // The station's threads wait on the test clock, so each poll has to move it, or the timeout
    // that logs the station out would never come.
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceMs(500);
        return g_SYS_pileData[0].platformTimeoutFlag.load() == 1 && writer->GetloginSignal() == 0;
    }));
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advanceMs(500);
            return cs.connections() == 2 && CSocketUtil::gettNetSignal(0) == 1;
        },
        20000));
    // the pump's wait ends: the event stays at the head while logged out
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advanceMs(1000);
            // Waits for a counted failure and for NotSent, so the pump has given up the old answer
            // and has also tried while logged out. Only then does the queue size below mean
            // anything.
            return writer->failureCount() >= 1
                   && writer->lastPumpOutcome() == COcpp20PlatFormWriteThread::PumpOutcome::NotSent;
        },
        20000));
    EXPECT_EQ(writer->transactionEventQueueSize(), 3) << "nothing lost to the link";
    EXPECT_EQ(sentEvents().size(), 1u) << "nothing goes before the login";
    EXPECT_TRUE(marks.empty());

    loginAccepted();
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 20000));
    std::vector<QJsonObject> sent = sentEvents();
    ASSERT_GE(sent.size(), 3u);
    // The Started event was sent on both connections, so the full list is longer than three and
    // only its end is compared. The size check before keeps the subtraction inside the vector.
    sent.erase(sent.begin(), sent.end() - 3); // the last three: the ones of the second connection
    const char *types[] = {"Started", "Updated", "Ended"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i]["eventType"].toString(), types[i]);
        EXPECT_EQ(sent[i]["seqNo"].toInt(), i);
    }
    // The flag is fixed when the event is built. The first was made before the login, the second
    // while logged in, and the later break of the link does not change that.
    EXPECT_EQ(sent[0]["offline"].toBool(), true) << "built offline";
    EXPECT_FALSE(sent[1].contains("offline"));
    // The Started and Updated events leave no mark; only the answered Ended event reports its
    // record, with 1 for uploaded.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].id, 41);
    EXPECT_EQ(marks[0].upload, 1);
}

TEST_F(TxEventsLink, AnUnansweredEventIsWrittenItsAttemptsThenDroppedAndItsRecordMarkedFailed)
{
    ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptsTransactionEvent.intValue = 3;
    ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent.intValue = 30;
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.id = 77; });
    silent = true;
    cs.serve(answering());
    connectReader();
    loginAccepted();
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    writer->start();
    writer->wake();
    // After the k-th attempt the wait is k times the interval, so the clock moves 30, 60 and then
    // 90 seconds. The exact count in each round shows that no attempt came early; the last wait
    // ends in the drop.
    for (size_t k = 1; k <= 3; ++k) {
        ASSERT_TRUE(waitUntil([&] { return sentEvents().size() >= k; }, 10000)) << k;
        EXPECT_EQ(sentEvents().size(), k);
        clock.advanceMs(qint64(k) * 30000);
    }
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 10000));
    EXPECT_EQ(sentEvents().size(), 3u);
    ASSERT_EQ(marks.size(), 1u);
    // 3 stands for failed, where an answered event gives 1.
    EXPECT_EQ(marks[0].upload, 3);
}

TEST_F(TxEventsLink, MeterValuesOfGun2AndGetTransactionStatus)
{
    cs.serve(answering());
    connectReader();
    loginAccepted();
    ocpp201SetText(ocpp20_Components[0].AlignedDataCtrlr.Measurands, "Energy.Active.Import.Register");
    setGun(2, [](Gun_Data_struct &d) { d.R_Energy = 900; });
    writer->createMeterValues_allData_new(2, CTX_SAMPLE_CLOCK, SAMPLE_TO_METER_VALUES);
    // a request without a listed value never goes out (a Trigger sample
    // takes the TxUpdated list)
    ocpp201SetText(ocpp20_Components[0].SampledDataCtrlr.TxUpdatedMeasurands, "Frequency");
    // Frequency never has a measured value, so this request has to leave the queue without a
    // frame. That is why one MeterValues call is expected at the end although two were queued.
    writer->createMeterValues_allData_new(2, CTX_TRIGGER, SAMPLE_TO_METER_VALUES);

    // a charging gun with an event waiting (the link held)
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    writer->createTransactionEvent_allData_new(1, 1, 0, 0, -1, false);
    const QByteArray tx = gun(1)->transactionId201();
    // The send thread is started only after the three answers are in, so the event is certain to
    // be still queued when they are made.
    cs.send(ScriptedCs::textFrame(csCall("q1", "GetTransactionStatus", "{\"transactionId\":\"" + tx + "\"}")));
    cs.send(ScriptedCs::textFrame(csCall("q2", "GetTransactionStatus", "{}")));
    cs.send(ScriptedCs::textFrame(csCall("q3", "GetTransactionStatus", "{\"transactionId\":\"NONE\"}")));
    // Keyed by message id, because the answers are read again at each poll and need not come in
    // the order of the requests.
    std::map<QByteArray, QJsonObject> answers;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &f : cs.textFrames()) {
            const QJsonArray a = QJsonDocument::fromJson(f.payload).array();
            if (a.at(0).toInt() == 3)
                answers[a.at(1).toString().toUtf8()] = a.at(2).toObject();
        }
        return answers.size() >= 3;
    }));
    EXPECT_EQ(answers["q1"], (QJsonObject{{"ongoingIndicator", true}, {"messagesInQueue", true}}))
        << QJsonDocument(answers["q1"]).toJson().toStdString();
    EXPECT_EQ(answers["q2"], (QJsonObject{{"messagesInQueue", true}}));
    // An unknown id gives false twice although the queue is not empty: with an id only that
    // transaction's messages count, without one, as in q2, those of the whole queue.
    EXPECT_EQ(answers["q3"], (QJsonObject{{"ongoingIndicator", false}, {"messagesInQueue", false}}));

    writer->start();
    writer->wake();
    ASSERT_TRUE(
        waitUntil([&] { return writer->meterValuesQueueSize() == 0 && writer->transactionEventQueueSize() == 0; }));
    int meterValues = 0;
    for (const auto &f : cs.textFrames()) {
        if (callAction(f.payload) != "MeterValues")
            continue;
        ++meterValues;
        // The one frame has to be gun 2's sample with the energy register.
        EXPECT_EQ(callPayload(f.payload)["evseId"].toInt(), 2);
        EXPECT_EQ(COcpp201Util::getConnectorNum(callId(f.payload)), 0) << "slot 0";
    }
    EXPECT_EQ(meterValues, 1);
}

// ---- upload state of the charge record ------------------------------------------------

namespace {

// upload and upload_times of a charge-history row; -1 when there is none.
std::pair<int, int> historyRow(const QString &path, uint32_t id)
{
    // Stays at -1 and -1 when the database cannot be opened or has no such row, which no stored
    // state looks like.
    std::pair<int, int> out{-1, -1};
    {
        // The inner block ends the life of the query and of the connection object before
        // removeDatabase. Qt wants no open use of a named connection at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("txupload"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("SELECT upload, upload_times FROM charging_history WHERE id = ? AND dc_ac_type = 0"));
            q.addBindValue(int(id));
            if (q.exec() && q.next())
                out = {q.value(0).toInt(), q.value(1).toInt()};
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("txupload"));
    return out;
}

} // namespace

// Uses the real database and the real marking, so the upload state of a charge can be read back
// from its history row.
class TxUpload : public TxEventsLink {
protected:
    void SetUp() override
    {
        TxEventsLink::SetUp();
        CDb::initAllDb();
        // With the test's marker gone, the writer marks the gun's record and the row itself.
        COcpp20PlatFormWriteThread::setRecordMarker(nullptr); // the real record and row
        // Two attempts 30 seconds apart, so an unanswered event is given up after waits of 30 and
        // 60 seconds.
        ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptsTransactionEvent.intValue = 2;
        ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent.intValue = 30;
    }
    // Opens and ends gun 1's charge as the start and stop sequences store it.
    uint32_t endedCharge(const QByteArray &user)
    {
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.R_Startup = 1;
            copyText(d.USER_ID, user);
        });
        gun(1)->Write_Data_Befor_record();
        gun(1)->Updata_UseID_record(0);
        gun(1)->Write_Data_ChargingEnd_record(1);
        // The id names the row in the charge history. The caller checks it for 0 first, as that
        // would mean that no record was stored.
        return gun(1)->chargeRecordCopy().id;
    }
    std::pair<int, int> row(uint32_t id)
    {
        return historyRow(tree->path(QStringLiteral("../db/chargingHistory.db")), id);
    }
};

TEST_F(TxUpload, TheEndedEventsAnswerMarksTheRowUploaded)
{
    const uint32_t id = endedCharge("CARD-0001");
    ASSERT_NE(id, 0u);
    // A finished charge is stored with upload 2 and keeps it until its Ended event is answered,
    // which gives 1, or given up, which gives 3.
    ASSERT_EQ(row(id).first, 2);
    // the stop sequence's hand-off neither marks nor counts
    EXPECT_EQ(gun(1)->Post_StopTransaction(0), 0);
    EXPECT_EQ(row(id), std::make_pair(2, 0));

    // ended while logged out: queued, then answered after the login
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    silent = true;
    cs.serve(answering());
    connectReader();
    writer->start();
    EXPECT_EQ(row(id).first, 2);
    // the answer withheld until after a reconnection and the next login
    loginAccepted();
    ASSERT_TRUE(waitUntil([&] { return sentEvents().size() == 1; }));
    EXPECT_EQ(row(id).first, 2) << "not before its answer";
    cs.drop();
    silent = false;
    cs.serve(answering());
    // Moves the clock until the station has noticed the lost link and logged itself out; the next
    // login is then a new one and sends the event again.
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceMs(500);
        return g_SYS_pileData[0].platformTimeoutFlag.load() == 1 && writer->GetloginSignal() == 0;
    }));
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advanceMs(500);
            // The failure count shows that the first, unanswered sending was closed. Without it
            // the login below could come while the old wait still runs.
            return cs.connections() == 2 && CSocketUtil::gettNetSignal(0) == 1 && writer->failureCount() >= 1;
        },
        20000));
    EXPECT_EQ(row(id).first, 2);
    loginAccepted();
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 20000));
    // The upload state changes, while the counter beside it stays 0: the retry over the link is
    // not counted there.
    EXPECT_EQ(row(id), std::make_pair(1, 0));
    EXPECT_EQ(gun(1)->chargeRecordCopy().upload, 1) << "the gun's record keeps the mark for its later writes";
    // A later write stores the gun's own record over the row. If only the row had been marked,
    // this would put the 2 back.
    gun(1)->Write_Data_ChargingEnd_record(1);
    EXPECT_EQ(row(id).first, 1);
}

TEST_F(TxUpload, AnEndedEventDroppedAfterItsAttemptsLeavesTheRowFailedAndALostOneKeepsTwo)
{
    // This charge never gets an Ended event in the queue, as if it had been lost, so its row has
    // to stay at 2 to the end.
    const uint32_t lost = endedCharge("CARD-0002");
    // the gun has moved on: the row alone is marked
    const uint32_t id = endedCharge("CARD-0003");
    ASSERT_NE(lost, id);
    // The gun's record no longer bears the id, so marking has to find the row by the id in the
    // event.
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.id = 0; });
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    // Set by hand, because an event made now takes the gun's current record id, which is 0.
    writer->tx.transactionEventQueue.back().recordId = id;
    silent = true;
    cs.serve(answering());
    connectReader();
    loginAccepted();
    writer->start();
    writer->wake();
    for (size_t k = 1; k <= 2; ++k) {
        ASSERT_TRUE(waitUntil([&] { return sentEvents().size() >= k; }, 10000)) << k;
        clock.advanceMs(qint64(k) * 30000);
    }
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 10000));
    // Polled, since the row may be written a little after the event has left the queue.
    ASSERT_TRUE(waitUntil([&] { return row(id).first == 3; }));
    EXPECT_EQ(row(lost).first, 2) << "an Ended event lost with the queue leaves its record as it was";
}

// Each kind of event answered with a CALLERROR once and then with a
// CALLRESULT, or refused at every one of MessageAttemptsTransactionEvent
// attempts: sent again only after the attempts so far times
// MessageAttemptIntervalTransactionEvent, the gun's next event only behind
// it (given up, still behind it), and its stored row gone only when
// answered (kept and marked when given up, loaded again by a restart, and
// both sent in their order after the next login).
class TxRefused : public TxEventsLink {
protected:
    void SetUp() override
    {
        TxEventsLink::SetUp();
        // Events are stored as rows in the database, and the tests read those rows and the log, so
        // the tables have to exist first.
        CDb::initAllDb();
    }
};

TEST_F(TxRefused, RefusedEventsGoAgainUntilAnsweredOrSpentAndTheRowStaysMarked)
{
    constexpr int kAttempts = 3;
    constexpr qint64 kIntervalMs = 30000;
    ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptsTransactionEvent.intValue = kAttempts;
    ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent.intValue = kIntervalMs / 1000;
    struct Case {
        const char *name;
        int eventType; // 1 Started, 2 Updated, 0 Ended
        int trigger;
        int errors; // CALLERRORs before the CALLRESULT
    };
    // Each event type is tried twice: refused once and then accepted, and refused at all three
    // attempts.
    const Case cases[] = {
        {"Started, refused once", 1, 0, 1},
        {"Updated, refused once", 2, 9, 1},
        {"Ended, refused once", 0, 13, 1},
        {"Started, refused until spent", 1, 0, kAttempts},
        {"Updated, refused until spent", 2, 9, kAttempts},
        {"Ended, refused until spent", 0, 13, kAttempts},
    };
    std::atomic<int> errorsLeft{0};
    cs.serve([&](const QByteArray &text) -> QByteArray {
        if (QJsonDocument::fromJson(text).array().at(0).toInt() != 2)
            return QByteArray();
        // The counter goes down only for transaction events, as the second condition is not
        // reached for other calls. Once it is 0 or below, every event is accepted, so exactly the
        // first c.errors sendings are refused.
        if (callAction(text) == "TransactionEvent" && errorsLeft.fetch_sub(1) > 0)
            return "[4,\"" + callId(text) + "\",\"InternalError\",\"scripted\",{}]";
        return "[3,\"" + callId(text) + "\",{}]";
    });
    connectReader();
    loginAccepted();
    writer->start();
    const QString file = tree->path(QStringLiteral("../db/chargingHistory.db"));
    // Counts the stored events that fit the condition. -1 means that the database could not be
    // read, so a failed query is not taken for an empty table.
    auto queueRows = [&](const QString &where) {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("txqueue"));
            db.setDatabaseName(file);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT count(*) FROM Ocpp201TxEventQueue WHERE ") + where) && q.next())
                    n = q.value(0).toInt();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("txqueue"));
        return n;
    };
    // the events sent from frame `from` on: "eventType/seqNo" and the station time
    auto events = [&](size_t from) {
        // Names each sending by event type and seqNo, which stay the same when it is repeated, and
        // adds its time on the station clock to measure the waits.
        std::vector<std::pair<QString, qint64>> out;
        const std::vector<ScriptedCs::Frame> f = cs.textFrames();
        for (size_t i = from; i < f.size(); ++i)
            if (callAction(f[i].payload) == "TransactionEvent") {
                const QJsonObject p = callPayload(f[i].payload);
                out.push_back({p["eventType"].toString() + "/" + QString::number(p["seqNo"].toInt()), f[i].atMs});
            }
        return out;
    };
    // refusals the station has taken in (its log rows; the CALLERROR reaches
    // it some real time after the event shows at the central system)
    auto refusalsTaken = [&] {
        // Log entries wait in a queue before they reach the log database, so it is emptied first.
        // The five turns bound the loop while other threads go on logging.
        for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
            CDb::DequeueLogDataAndInsertLogDb();
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("txlog"));
            db.setDatabaseName(tree->path(QStringLiteral("../db/log.db")));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT count(*) FROM Platform WHERE Section = 'TransactionEvent' AND "
                                          "KeyName IN ('Refused', 'GivenUp')"))
                    && q.next())
                    n = q.value(0).toInt();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("txlog"));
        return n;
    };
    auto advance = [&](qint64 ms) {
        // Two further waits of the send thread have to begin after the clock moved. The first
        // might have begun around the jump itself; the second shows that a whole pass has run with
        // the new time, so a sending that was due has been made.
        const int seen = clock.waitsOf(writer);
        clock.advanceMs(ms);
        ASSERT_TRUE(waitUntil([&] { return clock.waitsOf(writer) >= seen + 2; }));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        marks.clear();
        gun(1)->clearTransactionId201(); // each case its own transaction
        gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.id = 91; });
        // Set before the event exists, as the send thread is already running and may send it at
        // once.
        errorsLeft = c.errors;
        const size_t from = cs.textFrames().size();
        // The log rows add up over the cases, so each case counts from what is there already.
        const int refusalsBefore = refusalsTaken();
        writer->createTransactionEvent_allData_new(1, c.eventType, c.trigger, 1, c.eventType == 0 ? 6 : -1, false);
        // A copy of the event just made, whose transaction id and seqNo identify it in frames and
        // rows after it has left the queue.
        const _OCPP201_CMD60_TransactionEventRequest made = writer->queuedTransactionEvents().back();
        const QString txId = QString::fromLatin1(made.transactionId);
        const QString refused = QString::fromLatin1(c.eventType == 0   ? "Ended"
                                                    : c.eventType == 1 ? "Started"
                                                                       : "Updated")
                                + "/" + QString::number(made.seqNo);
        // the gun's next event waits behind it
        writer->createTransactionEvent_allData_new(1, 2, 9, 1, -1, false);
        const QString next = "Updated/" + QString::number(made.seqNo + 1);
        writer->wake();
        // One resend for an event refused once, two for a spent one: the third refusal uses up the
        // attempts and is followed by no further sending.
        const int resends = qMin(c.errors, kAttempts - 1);
        for (int k = 1; k <= resends; ++k) {
            // The refusal has to be taken in before the clock moves, as the wait for the next
            // attempt starts from there.
            ASSERT_TRUE(waitUntil([&] { return refusalsTaken() == refusalsBefore + k; }, 10000)) << k;
            ASSERT_EQ(int(events(from).size()), k);
            // Stops one second short of the wait, at 29 s for the first and 59 s for the second,
            // where nothing may have been sent. The 1.5 s after the check then pass the due time.
            advance(k * kIntervalMs - 1000);
            EXPECT_EQ(int(events(from).size()), k) << "sent again before its wait";
            advance(1500);
        }
        ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 10000));
        const std::vector<std::pair<QString, qint64>> sent = events(from);
        const int tries = qMin(c.errors + 1, kAttempts);
        const bool spent = c.errors >= kAttempts;
        // Three sendings in both kinds of case: all of the refused event when it is spent, or two
        // of it and one of the next event when it was refused once.
        ASSERT_EQ(int(sent.size()), spent ? tries : tries + 1);
        for (int k = 0; k < tries; ++k)
            EXPECT_EQ(sent[size_t(k)].first, refused) << k;
        if (!spent) {
            EXPECT_EQ(sent.back().first, next) << "the next event only behind it";
        }
        // Measured on the station clock between neighbouring sendings: at least 30 s before the
        // second and 60 s before the third.
        for (int k = 1; k < tries; ++k)
            EXPECT_GE(sent[size_t(k)].second - sent[size_t(k - 1)].second, k * kIntervalMs) << k;

        const QString rowOf = QStringLiteral("transactionId = '%1' AND seqNo = %2").arg(txId).arg(made.seqNo);
        EXPECT_EQ(queueRows(rowOf), spent ? 1 : 0);
        EXPECT_EQ(queueRows(rowOf + QStringLiteral(" AND givenUp = 1")), spent ? 1 : 0) << "kept, marked refused";
        if (c.eventType == 0) {
            ASSERT_GE(marks.size(), 1u);
            EXPECT_EQ(marks[0].upload, spent ? 3 : 1);
        }
        if (!spent)
            continue;
        // given up: the next event stays behind it, both stored and loaded
        // again by a restart in their order
        EXPECT_EQ(writer->transactionEventsSteppedAside(), 2);
        QList<TxEvent201Row> waiting;
        QMap<int, int> seqNos;
        QMap<int, QString> open;
        // Loads the rows as a restart would and keeps this case's transaction only, which has to
        // give both events by rising seqNo.
        ASSERT_TRUE(CDbTxEvent201::load(0, waiting, seqNos, open));
        QStringList stored;
        for (const TxEvent201Row &w : waiting)
            if (w.transactionId == txId)
                stored << QString::number(w.seqNo);
        EXPECT_EQ(stored, (QStringList{QString::number(made.seqNo), QString::number(made.seqNo + 1)}));
        // the next login sends both, in their order
        const size_t again = cs.textFrames().size();
        // Dropping the login and accepting it again is what brings the set-aside events back. The
        // script has no refusals left by now, so both are accepted.
        writer->setloginSignal(LOGIN_NONE);
        loginAccepted();
        ASSERT_TRUE(waitUntil(
            [&] {
                return writer->transactionEventsSteppedAside() == 0 && writer->transactionEventQueueSize() == 0
                       && events(again).size() == 2;
            },
            10000));
        EXPECT_EQ(events(again)[0].first, refused);
        EXPECT_EQ(events(again)[1].first, next);
        // The rows go only with the answers, and possibly a little after the queue is empty, hence
        // the wait.
        ASSERT_TRUE(waitUntil([&] { return queueRows(QStringLiteral("transactionId = '%1'").arg(txId)) == 0; }));
        if (c.eventType == 0) {
            ASSERT_EQ(marks.size(), 2u) << "marked before it left the queue";
            // The first mark was 3, when the event was given up; the late answer has to replace it
            // with 1.
            EXPECT_EQ(marks[1].upload, 1);
        }
    }
}

TEST_F(TxUpload, QueuedEventsOutliveARestartOfflineInOrderAndTheirSeqNoContinues)
{
    const uint32_t id = endedCharge("PASS-0001");
    setGun(1, [](Gun_Data_struct &d) { d.R_Startup = 4; }); // a start password
    writer->set_MeterValue_BEGIN_New(1);
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 2, 9, 0, -1, false);
    writer->createMeterValues_allData_new(1, CTX_SAMPLE_CLOCK, SAMPLE_TO_TX_ENDED_CLOCK);
    writer->set_MeterValue_End_New(1);
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    writer->createTransactionEvent_allData_new(2, 2, 9, 0, -1, false);
    writer->createTransactionEvent_allData_new(2, 2, 3, 0, -1, false);
    // The state to compare with after the restart: three events of gun 1, then seqNo 1 and 2 of
    // gun 2.
    const auto before = writer->queuedTransactionEvents();
    ASSERT_EQ(before.size(), 5u);

    const QString file = tree->path(QStringLiteral("../db/chargingHistory.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("txstore"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT event FROM Ocpp201TxEventQueue")));
        while (q.next())
            EXPECT_FALSE(q.value(0).toByteArray().contains("PASS-0001")) << "a start password is stored protected";
        // gun 2's first event is damaged on disk
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE Ocpp201TxEventQueue SET event = substr(event, 1, 30) "
                                          "WHERE gun = 2 AND seqNo = 1")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("txstore"));

    // the restarted station's send thread
    COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
    restarted.restoreTransactionEvents();
    const auto after = restarted.queuedTransactionEvents();
    ASSERT_EQ(after.size(), 4u) << "all but the damaged one";
    // Sets the offline flag on both sides and uses one fixed measurand list, so a difference in
    // the encoded text can come only from the stored event.
    auto sent = [](_OCPP201_CMD60_TransactionEventRequest r) {
        r.offline = 1;
        return COcpp201Util::encodeJson60(r, [](const _OCPP201_MeterValueType &) {
            return QByteArray("Energy.Active.Import.Register,SoC,Voltage,Current.Import,Power.Active.Import");
        });
    };
    // Index 3 is gun 2's first event, whose stored text was cut to 30 bytes. The one behind it has
    // to be loaded all the same.
    const size_t kept[] = {0, 1, 2, 4};
    for (size_t i = 0; i < after.size(); ++i) {
        const auto &was = before[kept[i]];
        EXPECT_EQ(after[i].offline, 1) << i;
        EXPECT_EQ(sent(after[i]), sent(was)) << i << ": time, seqNo, idToken and samples as queued";
        EXPECT_EQ(after[i].recordId, was.recordId) << i;
        // The mark that the token is a password has to come back too, as the token itself is
        // readable again after loading.
        EXPECT_EQ(after[i].secretIdToken, was.secretIdToken) << i;
    }
    EXPECT_EQ(after[2].recordId, id);
    EXPECT_EQ(QByteArray(after[0].idToken.idToken), "PASS-0001");
    EXPECT_FALSE(after[0].meterValue.empty());
    EXPECT_EQ(after[2].meterValue.size(), 2u) << "the clock and the Transaction.End sample";

    restarted.createTransactionEvent_allData_new(2, 2, 9, 0, -1, false);
    // The count goes on from the highest stored seqNo, although the row with seqNo 1 could not be
    // read.
    EXPECT_EQ(restarted.queuedTransactionEvents().back().seqNo, 3) << "gun 2 goes on after its seqNo 2";
}

// ---- the gun's event step with the real client ---------------------------------------

#include "Ocpp201ChargingClient.h"
#include "clients/ChargingClients.h"

// Runs the gun's own event step against the real client: a test sets the gun's state and trigger
// bits, and reads which events the step queued.
class TxEventStep : public TxEvents {
protected:
    void SetUp() override
    {
        TxEvents::SetUp();
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
        // With both lists empty no Begin or End sample is made, so the tests deal with the events
        // alone.
        ocpp201SetText(ocpp20_Components[0].SampledDataCtrlr.TxStartedMeasurands, "");
        ocpp201SetText(ocpp20_Components[0].SampledDataCtrlr.TxEndedMeasurands, "");
    }
    void TearDown() override
    {
        // The client refers to the writer, so it is taken out of the registry before the base
        // fixture takes the writer down.
        ChargingClients::setOcpp201(0, nullptr);
        TxEvents::TearDown();
    }
    void points(const char *start, const char *stop)
    {
        ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStartPoint, start);
        ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStopPoint, stop);
    }
    // Gun 1 as the gun threads leave it, then some passes of its event step.
    void step(int workStatus, bool plugged, std::initializer_list<int> bits, int failCode = 0, int stopCode = 0)
    {
        setGun(1, [&](Gun_Data_struct &d) {
            d.Work_Status = uint8_t(workStatus);
            d.R_GunLink = plugged ? 1 : 0;
            d.Fail_Code = uint16_t(failCode);
            d.Stop_Code = uint16_t(stopCode);
        });
        for (int b : bits)
            gun(1)->setTriggerReason(b);
        // Several passes, so that an event needing a second look is made, and one made twice from
        // the same bits would show in the list.
        for (int i = 0; i < 4; ++i)
            gun(1)->ocpp201_CreateTransactionEvent(1, 0);
    }
    // The events queued since the last call: "type/trigger/state/reason".
    QStringList events()
    {
        QStringList out;
        const auto q = writer->queuedTransactionEvents();
        // The send thread does not run here, so the queue only grows and the entries from the last
        // seen index on are the new ones.
        for (size_t i = m_seen; i < q.size(); ++i) {
            // Indexed by the event type, where 0 is Ended, 1 Started and 2 Updated.
            const char *types[] = {"Ended", "Started", "Updated"};
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(QLatin1String(types[q[i].eventType]),
                            QLatin1String(COcpp201Util::triggerReasonText(q[i].triggerReason)))
                       .arg(q[i].chargingState < 0 ? QStringLiteral("-")
                                                   : QLatin1String(COcpp201Util::chargingStateText(q[i].chargingState)))
                       .arg(q[i].stoppedReason < 0
                                ? QStringLiteral("-")
                                : QLatin1String(COcpp201Util::stoppedReasonText(q[i].stoppedReason)));
        }
        m_seen = q.size();
        return out;
    }
    std::unique_ptr<Ocpp201ChargingClient> client;

private:
    size_t m_seen = 0;
};

TEST_F(TxEventStep, EnergyTransferStartsWhenTheModuleChargesAndAScreenStopEndsAsStopAuthorized)
{
    points("EnergyTransfer", "EnergyTransfer");
    step(0, true, {1});
    EXPECT_EQ(events(), QStringList()) << "plug-in alone starts nothing";
    // Two reasons are set in one step, Authorized and ChargingStateChanged. One event comes out,
    // and it names the one that meets the start point.
    step(2, true, {0, 3});
    EXPECT_EQ(events(), QStringList{"Started/ChargingStateChanged/Charging/-"});
    step(2, true, {13});
    EXPECT_EQ(events(), QStringList()) << "the stop waits for the end of the energy transfer";
    // Stop code 34 gives Local. The trigger is still StopAuthorized from the step before and not
    // the state change that finally ends the transaction.
    step(3, true, {3}, 0, 34);
    EXPECT_EQ(events(), QStringList{"Ended/StopAuthorized/EVConnected/Local"});
    EXPECT_FALSE(gun(1)->transactionId201().isEmpty()) << "kept while the gun shows the finished charge";
    step(0, true, {});
    EXPECT_TRUE(gun(1)->transactionId201().isEmpty()) << "emptied once the gun is free again";
}

TEST_F(TxEventStep, EVConnectedStartsOnThePlugAndAStartWithoutPlugEndsAsTimeout)
{
    points("EVConnected", "EVConnected");
    step(0, true, {1});
    EXPECT_EQ(events(), QStringList{"Started/CablePluggedIn/EVConnected/-"}) << "before any authorisation";
    step(1, true, {0});
    EXPECT_EQ(events(), QStringList{"Updated/Authorized/EVConnected/-"});
    // The failed start, with fail code 30, gives the stopped reason Timeout, as in the reason
    // table test. The cable is out, so the charging state is Idle.
    step(5, false, {7, 18}, 30);
    EXPECT_EQ(events(), QStringList{"Ended/EVConnectTimeout/Idle/Timeout"});
}

TEST_F(TxEventStep, RemoteStartAndRemoteStop)
{
    points("Authorized", "EnergyTransfer");
    step(1, true, {17});
    EXPECT_EQ(events(), QStringList{"Started/RemoteStart/EVConnected/-"}) << "whatever the start point";
    // The bit is set again during the charge and stays behind; the last step shows that it may not
    // open a transaction on the free gun.
    step(2, true, {17});
    EXPECT_EQ(events(), QStringList()) << "a later RemoteStart gives no Updated event";
    // Stop code 32 gives the stopped reason Remote, and bit 16 the trigger RemoteStop.
    step(3, true, {16}, 0, 32);
    EXPECT_EQ(events(), QStringList{"Ended/RemoteStop/EVConnected/Remote"});
    step(0, true, {});
    EXPECT_EQ(events(), QStringList()) << "the left-over RemoteStart starts no transaction on the free gun";
}

TEST_F(TxEventStep, MasterPassStopEndsAsMasterPass)
{
    points("Authorized", "EnergyTransfer");
    step(1, true, {0});
    EXPECT_EQ(events(), QStringList{"Started/Authorized/EVConnected/-"});
    // The stop below uses code 34, which alone would give Local. This outcome turns the reason
    // into MasterPass, and reading it clears it, so it cannot colour the next stop.
    writer->setAuthorizationOutcome(1, 18);
    step(3, true, {13}, 0, 34);
    EXPECT_EQ(events(), QStringList{"Ended/StopAuthorized/EVConnected/MasterPass"});
    EXPECT_EQ(writer->masterPassResult(1), 0) << "read and cleared";
}

namespace {
// Log messages can come from several threads at once, so the list is used under this lock only.
std::mutex g_consoleLock;
QStringList g_console;
// Qt takes a plain function as message handler, which is why the lock and the list are globals and
// not members.
void keepConsole(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_consoleLock);
    g_console << text;
}
} // namespace

TEST_F(TxEventsLink, AStartPasswordGoesAsTheIdTokenButNeverIntoTheLogs)
{
    setGun(1, [](Gun_Data_struct &d) {
        d.R_Startup = 4;
        std::strcpy(d.USER_ID, "PSW-918273");
    });
    cs.serve(answering());
    connectReader();
    loginAccepted();
    // Installed before the event is made, so that the lines logged while building it are kept as
    // well as those of the sending.
    const QtMessageHandler previous = qInstallMessageHandler(keepConsole);
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->start();
    writer->wake();
    const bool sent = waitUntil([&] { return writer->transactionEventQueueSize() == 0; });
    // Put back before the first assertion, as a failing one leaves the test at once and the
    // handler would stay for the tests after it.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sentEvents().size(), 1u);
    EXPECT_EQ(sentEvents()[0]["idToken"].toObject()["idToken"].toString(), "PSW-918273");
    std::lock_guard<std::mutex> lock(g_consoleLock);
    // Shows that the event was logged at all; without such lines the absence of the password would
    // prove nothing.
    EXPECT_TRUE(g_console.filter("TransactionEvent").size() > 0);
    EXPECT_TRUE(g_console.filter("PSW-918273").isEmpty()) << g_console.filter("PSW-918273").join('\n').toStdString();
}

TEST_F(TxEventsLink, AGroupIdTokenInTheAnswerGoesIntoTheAuthorisationCache)
{
    // The cache is a database table, and this fixture, unlike the upload one, does not set the
    // database up itself.
    CDb::initAllDb();
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    // The cache component has to be enabled and available, with a lifetime, for the answer to be
    // stored at all.
    setVar(c.AuthCacheCtrlr.Enabled, true);
    setVar(c.AuthCacheCtrlr.Available, true);
    c.AuthCacheCtrlr.LifeTime.intValue = 3600;
    setGun(1, [](Gun_Data_struct &d) { std::strcpy(d.USER_ID, "CARD-GRP-1"); });
    cs.serve([](const QByteArray &text) -> QByteArray {
        if (QJsonDocument::fromJson(text).array().at(0).toInt() != 2)
            return QByteArray();
        return "[3,\"" + callId(text)
               + "\",{\"idTokenInfo\":{\"status\":\"Accepted\",\"cacheExpiryDateTime\":\"2045-01-01T00:00:00Z\","
                 "\"groupIdToken\":{\"idToken\":\"FLEET-7\",\"type\":\"Central\"}}}]";
    });
    connectReader();
    loginAccepted();
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->start();
    writer->wake();
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }));
    CDb::AuthText expiry = {}, parent = {};
    // The entry may be written a little after the event has left the queue, so it is polled.
    ASSERT_TRUE(waitUntil([&] {
        return CDb::getAuthLocalCache(0, QStringLiteral("CARD-GRP-1"), expiry, parent) == QLatin1String("Accepted");
    }));
    // The group token is stored as the card's parent and is also kept per gun in the writer.
    EXPECT_STREQ(parent, "FLEET-7");
    EXPECT_EQ(writer->authorizationParentIdTag(1), QByteArray("FLEET-7")) << "kept for the master-pass check";
    EXPECT_EQ(gun(1)->gunDataCopy().Ocpp201IdStatus, 0);
}
