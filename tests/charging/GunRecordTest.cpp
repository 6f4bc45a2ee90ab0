/*
 * These tests check the run-time record a Charge_RunStopThread holds for its gun: the values after
 * construction, the QR text, text reads during concurrent writes, and the slots and registry
 * through which other code finds a gun. Pile settings, the reserve loader, the thread slots and
 * the client registrations are process-wide, so each test that changes them puts them back or
 * clears them before it ends. Settings must be in place before a thread object is built, because
 * its constructor derives the QR text from them.
 */
#include "records/GunRuntime.h"
#include "runtime/CUtil.h"
// The gun run-time record held by the charging thread objects.
#include "Eventually.h"
#include "RecordingClients.h"
#include "TempWorkTree.h"

#include "CIniRW.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QWriteLocker>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Replaces a pile's settings for one block and puts the earlier ones back on leaving it. Scopes
// may be nested, since they unwind in reverse order.
struct PileSettingsScope {
    // The initialiser list copies the old settings before the body overwrites them. Reading them
    // inside the body after the set call would save the new ones.
    explicit PileSettingsScope(int pile, const ChargingPileSettings &s)
        : m_pile(pile), m_old(chargingPileSettings(pile))
    {
        setChargingPileSettings(pile, s);
    }
    ~PileSettingsScope() { setChargingPileSettings(m_pile, m_old); }
    int m_pile;
    ChargingPileSettings m_old;
};

ChargingPileSettings settings(int guns, const char *code, const char *qr, int mode)
{
    ChargingPileSettings s;
    s.gunCount = guns;
    s.pileCode = code;
    s.qrCode = qr;
    s.qrCodeMode = mode;
    return s;
}

} // namespace

TEST(GunRecord, ConstructionDefaults)
{
    PileSettingsScope dc(0, settings(2, "ABC", "", 0));
    int loaded = 0;
    // The loader writes the gun number into the reservation, so the checks below show both that it
    // ran once and that it was asked for gun 2.
    setReserveLoader([&](int pile, int gun, _RESERVE_DATA &r) {
        ++loaded;
        r.connectorId = uint32_t(gun);
        r.status = 1;
        return pile == 0 ? 1 : 0;
    });
    Charge_RunStopThread t(0, 2, "gun");
    // The loader captures a local counter by reference, so it must be taken out before this test
    // returns.
    setReserveLoader(nullptr);

    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(uint32_t(t.str_Gun_Data.Reserve.connectorId), 2u);
    EXPECT_EQ(int(t.str_Gun_Data.Reserve.status), 1);
    EXPECT_EQ(t.AuxVoltage.load(), 1);
    EXPECT_EQ(int(t.Charge_DATA.IdTokenType), int(ID_TOKEN_TYPE_ISO14443));
    EXPECT_EQ(t.TxStartTrigger, -1);
    EXPECT_EQ(t.TxStopTrigger, -1);
    EXPECT_EQ(t.Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
    EXPECT_EQ(t.CCM_DC_AC, 0);
    EXPECT_EQ(t.Gun_No, 2);
    EXPECT_EQ(t.workStatus(), WORK_IDLE);
    EXPECT_EQ(t.TransactionId201[0], 0);
    // Mode 0 appends the pile code, a dash and the gun number in two digits to the empty prefix:
    // ABC and 2 give ABC-02.
    EXPECT_STREQ(t.QrCode, "ABC-02");

    // Apart from the reservation the live data and the record are zero.
    Gun_Data_struct live = t.gunDataCopy();
    // The loader filled the reservation, so it is cleared before the byte compare, which then
    // covers the whole struct, padding included.
    live.Reserve.clear();
    const QByteArray liveBytes(reinterpret_cast<const char *>(&live), sizeof live);
    EXPECT_EQ(liveBytes, QByteArray(int(sizeof live), '\0'));
    Gun_Data_record rec = t.chargeRecordCopy();
    // The token type is the one field that starts with a value of its own, checked above as
    // ISO14443.
    rec.IdTokenType = 0;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec), QByteArray(int(sizeof rec), '\0'));

    t.setUserType(5);
    EXPECT_EQ(t.chargeRecordCopy().IdTokenType, 5);
}

// The auxiliary supply choice is read only while no writer holds the
// parameter files: a file half-way through a rewrite is never taken.
TEST(GunRecord, AuxVoltageWaitsForAWriterOfTheFile)
{
    testsupport::TempWorkTree tree;
    const QString file = QStringLiteral("../setting/sys_standard.ini");
    const QByteArray twelveVolts = "[AuxVoltage]\ngun_cn1=1\n";
    Charge_RunStopThread t(0, 1, "gun");
    ASSERT_TRUE(tree.writeFile(file, twelveVolts));
    // The thread was built before the file was written, so only this call can bring the value in.
    // The file's gun_cn1=1 is held as 2.
    t.Work_ResetAuxDefaultPower_LC();
    EXPECT_EQ(t.AuxVoltage.load(), 2);

    // 0 is neither the constructor's 1 nor the expected 2, so the last check passes only if the
    // reader thread stored a fresh value.
    t.AuxVoltage.store(0);
    std::atomic<bool> done{false};
    std::thread reader;
    {
        // The lock is taken before the file is emptied and before the reader starts, and is
        // released at the end of the block, once the content is back. The join has to come after
        // the block: inside it, the reader would wait for the lock and this thread for the reader.
        QWriteLocker lock(&CIniRW::p_fileLocker);
        ASSERT_TRUE(tree.writeFile(file, QByteArray())); // the writer has emptied it
        reader = std::thread([&] {
            t.Work_ResetAuxDefaultPower_LC();
            done = true;
        });
        // The checks from here to the join are EXPECT, not ASSERT. A return with the thread still
        // joinable would end the process in std::terminate.
        EXPECT_FALSE(testsupport::eventually([&] { return done.load(); }, 300)) << "read during the rewrite";
        EXPECT_TRUE(tree.writeFile(file, twelveVolts));
    }
    reader.join();
    EXPECT_EQ(t.AuxVoltage.load(), 2);
}

TEST(GunRecord, QrTextTable)
{
    // Mode 0 gives prefix, code and two-digit gun number, while mode 1 gives the prefix alone,
    // even when it is empty. Mode 2 with an empty prefix gives the same form as mode 0.
    struct {
        const char *qr;
        int mode;
        const char *code;
        int gun;
        const char *want;
    } cases[] = {
        {"", 0, "ABC", 7, "ABC-07"},         {"", 0, "ABC", 12, "ABC-12"}, {"PREFIX/", 0, "ABC", 7, "PREFIX/ABC-07"},
        {"PREFIX/", 1, "ABC", 7, "PREFIX/"}, {"", 1, "ABC", 3, ""},        {"", 2, "ABC", 0, "ABC-00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Charge_RunStopThread::makeQrCode(c.qr, c.mode, c.code, c.gun), QByteArray(c.want)) << c.want;

    // Cut to 511 bytes without splitting a UTF-8 character.
    const QByteArray longText = QString(300, QChar(0x00E9)).toUtf8(); // 600 bytes of two-byte characters
    // Byte 511 is the first half of the 256th character, so the cut steps back to 510 bytes, which
    // is 255 whole characters.
    const QByteArray cut = Charge_RunStopThread::makeQrCode(longText, 1, "", 1);
    EXPECT_EQ(cut.size(), 510);
    EXPECT_EQ(QString::fromUtf8(cut), QString(255, QChar(0x00E9)));

    // The mode is the DC pile's, the text and code the object's own pile.
    PileSettingsScope dc(0, settings(1, "DC1", "", 1));
    PileSettingsScope ac(1, settings(1, "AC1", "http://q/", 0));
    Charge_RunStopThread acGun(1, 1, "ac gun");
    EXPECT_STREQ(acGun.QrCode, "http://q/");
}

TEST(GunRecord, ReadersNeverSeeHalfATextUnderConcurrentWrites)
{
    Charge_RunStopThread t(0, 1, "gun");
    const QByteArray longId(36, 'A');
    const QByteArray shortId(5, 'B');
    const QByteArray longBatch(47, 'C');
    const QByteArray shortBatch("7");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Odd rounds write the long id with the short batch and even rounds the reverse, so
            // both texts change length each time and a mixed read shows up as a wrong length or
            // mixed letters.
            t.setUserId(i % 2 ? longId : shortId);
            t.setBatchId(i % 2 ? shortBatch : longBatch);
        }
    });
    int torn = 0;
    for (int i = 0; i < 200000; ++i) {
        const QByteArray id = t.userId();
        const QByteArray batch = t.batchId();
        // Empty is accepted because the first reads may come before the writer's first round.
        torn += !(id.isEmpty() || id == longId || id == shortId);
        torn += !(batch.isEmpty() || batch == longBatch || batch == shortBatch);
    }
    // The writer loops until it sees this flag, so it must be set before the join.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST(GunRecord, CreateFillsOneSlotPerGunAndThePile)
{
    PileSettingsScope ac(1, settings(2, "AC", "", 0));
    CUtil::setThreadSync(false); // the threads wait on the barrier
    Charge_RunStopThread_create(1);
    ASSERT_NE(chargeThread(1, 0), nullptr);
    ASSERT_NE(chargeThread(1, 1), nullptr);
    ASSERT_NE(chargeThread(1, 2), nullptr);
    // Two guns fill slots 0 to 2, slot 0 being the pile itself. The numbers above that must give
    // null.
    EXPECT_EQ(chargeThread(1, 3), nullptr);
    EXPECT_EQ(chargeThread(1, 13), nullptr);
    EXPECT_EQ(chargeThread(1, 1)->gunDataCopy().R_SignalBits, 1);
    EXPECT_EQ(chargeThread(1, 2)->getName(), "......Charge_RunStopThread[AC_CCM][2]......");
    Charge_RunStopThread *first = chargeThread(1, 1);
    // The core utilities see the gun's own records.
    first->updateGunData([](Gun_Data_struct &d) { d.R_MeterEnergy = 123456; });
    EXPECT_EQ(CUtil::getCCMGetDBData(1, 1), 123456u);
    ASSERT_NE(gunRuntime(1, 2), nullptr);
    EXPECT_EQ(gunRuntime(1, 2)->transactionId201, chargeThread(1, 2)->TransactionId201);
    Charge_RunStopThread_create(1); // filled slots are left alone
    EXPECT_EQ(chargeThread(1, 1), first);
    EXPECT_TRUE(first->isRunning());

    // Deleting the object does not clear its slot, so the slot is set to null by hand. Nothing
    // here touches the registry, so its entry must go with the delete.
    for (int g = 0; g <= 2; ++g) {
        delete Charge_RunStop_Thread[gunIndex(1, g)];
        Charge_RunStop_Thread[gunIndex(1, g)] = nullptr;
        EXPECT_EQ(gunRuntime(1, g), nullptr) << "a destroyed gun leaves the registry";
    }
}

TEST(GunRecord, ClientsAreNullUntilRegistered)
{
    EXPECT_EQ(ChargingClients::ocpp16(0), nullptr);
    EXPECT_EQ(ChargingClients::ocpp201(1), nullptr);
    EXPECT_EQ(ChargingClients::vosk(0), nullptr);
    // A pile number outside the range gives null, like an empty slot.
    EXPECT_EQ(ChargingClients::ocpp16(5), nullptr);
    testsupport::RecordingOcpp16Client ocpp;
    ChargingClients::setOcpp16(0, &ocpp);
    ASSERT_EQ(ChargingClients::ocpp16(0), &ocpp);
    Gun_Data_record rec;
    ChargingClients::ocpp16(0)->OCPP16_Post_BatchID(1, rec);
    // The client fills the caller's record, so the batch id arrives in rec.
    EXPECT_STREQ(rec.BatchID, "1001");
    EXPECT_EQ(ocpp.calls(), QStringList{"OCPP16_Post_BatchID(1)"});
    // The registered client is a local object, so its pointer is taken out before it goes out of
    // scope.
    ChargingClients::setOcpp16(0, nullptr);
}
