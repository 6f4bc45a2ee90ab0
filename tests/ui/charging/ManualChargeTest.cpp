// The manual charging screen on a real gun parameter database: segment
// entries judged on their whole value, stored in the gun's thread object and
// its (gun, segment) row; the request toggle, paging, refresh and the
// customized variant; the manual start reaching the module peer.
#include "ChargingFixture.h"

#include "BlindChargeSetForm.h"
#include "CcmModulePeer.h"
#include "Eventually.h"
#include "ModuleLinkUp.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "records/PileData.h"
#include "widgets/TouchLabel.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The kinds are the first index of segmentField() and also index the memory[] array in the first
// test, so their order must stay voltage, current, minutes.
constexpr int kVoltage = 0;
constexpr int kCurrent = 1;
constexpr int kDuration = 2;

// -1 marks a value that was not found. The gun's values are unsigned 16-bit numbers, so no saved
// segment equals a default one.
struct Segment {
    int voltage = -1;
    int current = -1;
    int minutes = -1;
    bool operator==(const Segment &o) const
    {
        return voltage == o.voltage && current == o.current && minutes == o.minutes;
    }
};

} // namespace

class ManualChargeTest : public ChargingScreenTest {
protected:
    // The limits are in tenths: 60.0 to 100.0 V, and at most 250.0 A per gun. The host is shown
    // because Qt counts a child as visible only inside a visible parent.
    void SetUp() override
    {
        ChargingScreenTest::SetUp();
        makeGunRows();
        g_SYS_pileparam[0].voltage_lower_limit = 600;
        g_SYS_pileparam[0].voltage_upper_limit = 1000;
        for (int g = 1; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_Cur = 2500;
        host = uitest::makeHost();
        host->show();
    }
    void TearDown() override
    {
        // Destroys the screen before the base class takes down its surroundings. form points into
        // the host and must not be used after this.
        host.reset();
        ChargingScreenTest::TearDown();
    }
    // As the settings menu opens it.
    BlindChargeSetForm *open(int g = 1)
    {
        form = BlindChargeSetForm::Instance(host.get());
        // Cancel stops this timer, so an opening after it has to start the timer again.
        if (!form->pUpdateTimer->isActive())
            form->pUpdateTimer->start(500);
        form->iGunNo = g;
        form->initUIText();
        form->show();
        QApplication::processEvents();
        return form;
    }
    // Taps the field, then the keys, then ok.
    void enter(int kind, int segment, const QStringList &keys)
    {
        QTest::mouseClick(form->segmentField(kind, segment), Qt::LeftButton);
        ASSERT_TRUE(form->keypad());
        // "clear" comes first, so the entry is made up of the given keys alone; with no keys, "ok"
        // confirms an empty entry. A failed ASSERT leaves just this helper, not the calling test.
        for (const QString &k : QStringList{"clear"} + keys + QStringList{"ok"}) {
            auto *key = form->keypad()->findChild<QWidget *>(k);
            ASSERT_TRUE(key) << qPrintable(k);
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }
    // The segment's row of the file itself; -1 values when there is none.
    Segment storedRow(int g, int segment)
    {
        // Reads through a connection of its own, so the result is what reached the file and not
        // what the program holds. A failed open or query leaves the -1 values. The inner block
        // destroys the query and the database handle before removeDatabase(), as Qt requires.
        Segment s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blind_test_read"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/Gun_SYS_PARAM.db")));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT setVoltage, setCurrent, setPeriod FROM GunBlind_Param "
                                         "WHERE connectID = ? AND paramNo = ?"));
                q.addBindValue(g);
                q.addBindValue(segment);
                if (q.exec() && q.next())
                    s = Segment{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("blind_test_read"));
        return s;
    }
    static Segment inMemory(int g, int segment)
    {
        return Segment{gun(g)->BlindVoltage[segment].load(), gun(g)->BlindCurrent[segment].load(),
                       gun(g)->BlindTime[segment].load()};
    }
    // Fills the gun's memory and leaves the database alone, so a row found later comes from a save
    // by the screen.
    static void storeSegment(int g, int segment, Segment s)
    {
        gun(g)->BlindVoltage[segment].store(uint16_t(s.voltage));
        gun(g)->BlindCurrent[segment].store(uint16_t(s.current));
        gun(g)->BlindTime[segment].store(uint16_t(s.minutes));
    }
    static uint8_t request(int g) { return gun(g)->gunDataCopy().BlindCharge_Start; }
    QString text(const char *name) const { return form->findChild<QLabel *>(QLatin1String(name))->text(); }

    std::unique_ptr<QWidget> host;
    BlindChargeSetForm *form = nullptr;
};

// Voltages outside the limits become 86.0 V, while currents above the maximum become the maximum.
// Judging after a cut to 16 bits would let bad entries pass: 6633.6 V is 66336 in tenths, and
// 66336 - 65536 = 800 lies within the limits; 6553.7 A is 65537 and would become 0.1 A.
TEST_F(ManualChargeTest, EntriesAreJudgedOnTheirWholeValueAndSavedPerSegment)
{
    struct Case {
        const char *name;
        int kind;
        int segment;
        QStringList keys;
        QString shown;
        int stored; // in memory and in the row
    };
    // 60.3 has no exact binary form, so cutting off a product just under 603 would store 602; the
    // tenths case guards against that.
    const QList<Case> cases = {
        {"below the lower limit", kVoltage, 0, {"n5", "n0", "point", "n0"}, "86.0", 860},
        {"at the lower limit", kVoltage, 1, {"n6", "n0", "point", "n0"}, "60.0", 600},
        {"at the upper limit", kVoltage, 2, {"n1", "n0", "n0", "point", "n0"}, "100.0", 1000},
        {"tenths taken exactly", kVoltage, 3, {"n6", "n0", "point", "n3"}, "60.3", 603},
        {"wraps to 80.0 V in 16 bits", kVoltage, 4, {"n6", "n6", "n3", "n3", "point", "n6"}, "86.0", 860},
        {"negative voltage", kVoltage, 0, {"n7", "n0", "-"}, "86.0", 860},
        {"current above the gun maximum", kCurrent, 0, {"n3", "n0", "n0", "point", "n5"}, "250.0", 2500},
        {"current wrapping in 16 bits", kCurrent, 1, {"n6", "n5", "n5", "n3", "point", "n7"}, "250.0", 2500},
        {"current inside", kCurrent, 2, {"n1", "n2", "point", "n5"}, "12.5", 125},
        {"current at the maximum", kCurrent, 3, {"n2", "n5", "n0"}, "250.0", 2500},
        {"longest duration", kDuration, 0, {"n6", "n5", "n5", "n3", "n5"}, "65535", 65535},
        {"zero duration", kDuration, 1, {"n0"}, "0", 0},
    };
    for (int s = 0; s < BlindChargeSetForm::kSegments; ++s)
        storeSegment(1, s, Segment{700, 100, 30});
    open(1);
    for (const Case &c : cases) {
        enter(c.kind, c.segment, c.keys);
        EXPECT_EQ(form->segmentField(c.kind, c.segment)->text(), c.shown) << c.name;
        // Read after the entry, so it holds the new value beside the two untouched ones. The row
        // has to match all three although one was entered.
        Segment expected = inMemory(1, c.segment);
        const int memory[] = {expected.voltage, expected.current, expected.minutes};
        EXPECT_EQ(memory[c.kind], c.stored) << c.name;
        EXPECT_EQ(storedRow(1, c.segment), expected) << c.name << ": the row holds the segment's three values";
        EXPECT_EQ(storedRow(2, c.segment), Segment()) << c.name << ": no row of the other gun";
    }
}

// A bad duration is refused, not replaced, and the stored 45 stays. Cut to 16 bits, 70000 would
// pass as 70000 - 65536 = 4464. An empty entry is refused for each kind, and no refused entry may
// create a row.
TEST_F(ManualChargeTest, RefusedDurationAndEmptyEntryKeepTheStoredValue)
{
    storeSegment(1, 2, Segment{700, 100, 45});
    open(1);
    struct Case {
        const char *name;
        int kind;
        QStringList keys;
        QString shown;
    };
    const QList<Case> cases = {
        {"duration above 16 bits", kDuration, {"n7", "n0", "n0", "n0", "n0"}, "45"},
        {"negative duration", kDuration, {"n1", "-"}, "45"},
        {"duration with a fraction", kDuration, {"n1", "point", "n5"}, "45"},
        {"empty duration", kDuration, {}, "45"},
        {"empty voltage", kVoltage, {}, "70.0"},
        {"empty current", kCurrent, {}, "10.0"},
    };
    for (const Case &c : cases) {
        enter(c.kind, 2, c.keys);
        EXPECT_EQ(form->segmentField(c.kind, 2)->text(), c.shown) << c.name;
        EXPECT_EQ(inMemory(1, 2), (Segment{700, 100, 45})) << c.name;
        EXPECT_EQ(storedRow(1, 2), Segment()) << c.name << ": nothing saved";
    }
}

// No refresh is called between the first two taps, so the toggle has to go by the gun's own
// request and not by the button's text, which may still be the old one.
TEST_F(ManualChargeTest, StartTogglesTheRequestAndCancelLeavesIt)
{
    open(1);
    QTest::mouseClick(form->startButton(), Qt::LeftButton);
    EXPECT_EQ(request(1), 1);
    QTest::mouseClick(form->startButton(), Qt::LeftButton);
    EXPECT_EQ(request(1), 0) << "two taps within one refresh withdraw the request";
    QTest::mouseClick(form->startButton(), Qt::LeftButton);
    form->UpdateStructData();
    EXPECT_EQ(form->startButton()->text(), SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.startLabel"), 1));
    EXPECT_EQ(request(2), 0) << "the other gun is not touched";

    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->pUpdateTimer->isActive());
    EXPECT_EQ(request(1), 1) << "cancel leaves the request";
}

TEST_F(ManualChargeTest, PagingStopsAtTheEndsAndShowsTheGunsSegments)
{
    storeSegment(1, 0, Segment{700, 100, 30});
    storeSegment(2, 0, Segment{800, 200, 60});
    open(1);
    EXPECT_FALSE(form->prevGunButton()->isVisible());
    EXPECT_TRUE(form->nextGunButton()->isVisible());
    // the arrow is hidden, no finger reaches it: its slot's own guard
    form->on_UpLabel_clicked();
    EXPECT_EQ(form->iGunNo, 1);

    QTest::mouseClick(form->nextGunButton(), Qt::LeftButton);
    EXPECT_EQ(form->iGunNo, 2);
    EXPECT_TRUE(form->prevGunButton()->isVisible());
    EXPECT_FALSE(form->nextGunButton()->isVisible());
    EXPECT_EQ(form->segmentField(kVoltage, 0)->text(), QStringLiteral("80.0"));
    EXPECT_EQ(form->segmentField(kDuration, 0)->text(), QStringLiteral("60"));
    EXPECT_TRUE(text("disPlayLabel").startsWith(SpecSetting::GunIndexToCharacter(2)));
    // the arrow is hidden, no finger reaches it: its slot's own guard
    form->on_DownLabel_clicked();
    EXPECT_EQ(form->iGunNo, 2) << "stops at the gun count";

    // An entry after paging goes to the shown gun.
    enter(kCurrent, 0, {"n1", "n5"});
    // 15 on the keypad is 15.0 A, stored as 150. Gun 1 would lose its 100 if the entry still went
    // to the gun the screen was opened with.
    EXPECT_EQ(gun(2)->BlindCurrent[0].load(), 150);
    EXPECT_EQ(gun(1)->BlindCurrent[0].load(), 100);

    QTest::mouseClick(form->prevGunButton(), Qt::LeftButton);
    EXPECT_EQ(form->iGunNo, 1);
    EXPECT_FALSE(form->prevGunButton()->isVisible());
    EXPECT_EQ(form->segmentField(kVoltage, 0)->text(), QStringLiteral("70.0"));

    // The settings menu opens gun 1 again.
    open(2);
    form->close();
    open(1);
    // 30 minutes belongs to gun 1; 60 would mean that gun 2's values were left from the opening
    // before.
    EXPECT_EQ(form->segmentField(kDuration, 0)->text(), QStringLiteral("30"));
}

TEST_F(ManualChargeTest, OneGunHidesBothPagingButtons)
{
    // The gun count is lowered before the screen opens; gun 1 is then both the first and the last,
    // so neither arrow has a target.
    setGuns(1);
    open(1);
    EXPECT_FALSE(form->prevGunButton()->isVisible());
    EXPECT_FALSE(form->nextGunButton()->isVisible());
}

// Both layouts are checked on one host, so the start button and the place of the cancel button
// have to be set again at each opening. The 80 entered is within the limits and is stored as 800.
TEST_F(ManualChargeTest, CustomizedStationHidesStartAndStillSaves)
{
    g_SYS_pileparam[0].kyb_customized = 1;
    open(1);
    EXPECT_FALSE(form->startButton()->isVisible());
    EXPECT_EQ(form->cancelButton()->geometry(),
              SpecSetting::getRect(QStringLiteral("BlindChargeSetForm/cancelLabel1")));
    enter(kVoltage, 0, {"n8", "n0"});
    EXPECT_EQ(storedRow(1, 0).voltage, 800);

    g_SYS_pileparam[0].kyb_customized = 0;
    open(1);
    EXPECT_TRUE(form->startButton()->isVisible());
    EXPECT_EQ(form->cancelButton()->geometry(), SpecSetting::getRect(QStringLiteral("BlindChargeSetForm/cancelLabel")));
}

// The refresh picks texts by item: item 0 of connectedLabel when plugged and item 1 when not, and
// item 1 of startLabel once a request is set. Voltage and current are tenths with their sign.
TEST_F(ManualChargeTest, RefreshShowsLiveValuesInTenths)
{
    open(1);
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Voltage = 4012;
        d.R_Current = -25;
        d.R_GunLink = 1;
    });
    form->UpdateStructData();
    EXPECT_EQ(text("vVDCLineEdit"), QStringLiteral("401.2"));
    EXPECT_EQ(text("vVCCLineEdit"), QStringLiteral("-2.5"));
    EXPECT_EQ(text("connectedLabel"), SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.connectedLabel"), 0));
    EXPECT_EQ(text("workInfoLabel"), SpecSetting::GetWorkStatus(1));

    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Current = -5;
        d.R_GunLink = 0;
        // With the link off and the request set, both labels ask for item 1, which the one-item
        // lists below do not have.
        d.BlindCharge_Start = 1;
    });
    // A list without the items asked for shows empty texts.
    m_LanguageMap[QStringLiteral("BlindChargeSetForm.connectedLabel")].fill(QStringLiteral("Connected"));
    m_LanguageMap[QStringLiteral("BlindChargeSetForm.startLabel")].fill(QStringLiteral("Start"));
    form->UpdateStructData();
    EXPECT_EQ(text("vVCCLineEdit"), QStringLiteral("-0.5"));
    EXPECT_EQ(text("connectedLabel"), QString());
    EXPECT_EQ(form->startButton()->text(), QString());
}

// The request on an idle, plugged gun starts a manual charge: the module gets
// 0x13 with segment 0, and the charge is recorded as a manual start.
TEST_F(ManualChargeTest, RequestStartsTheManualChargeAtTheModule)
{
    testsupport::CcmModulePeer peer;
    testsupport::ModuleLinkUp link;
    link.onStop([&] { peer.close(); });
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=0\n");
    // The module answers the manual start by charging.
    peer.setCommandHandler([&peer](const testsupport::CcmModulePeer::Command &c) {
        // The size is checked before byte 1 is read, and a 1 there means start. Other commands get
        // no answer, so the module reports charging just for a manual start.
        if (c.code != 0x13 || c.payload.size() < 2 || c.payload.at(1) != 1)
            return;
        testsupport::CcmModulePeer::RealData charging;
        charging.gun = 1;
        charging.plugged = true;
        charging.status = 2;
        peer.sendReport(0x12, testsupport::CcmModulePeer::realDataPayload(charging));
    });
    ASSERT_TRUE(link.start([&](quint16 port) { return peer.connectTo(port, 5000); }));
    testsupport::CcmModulePeer::RealData plugged;
    plugged.gun = 1;
    plugged.plugged = true;
    ASSERT_TRUE(peer.sendReport(0x12, testsupport::CcmModulePeer::realDataPayload(plugged)));
    // The plugged state has to be in the gun data before the request is made, because the manual
    // charge starts on a plugged gun.
    ASSERT_TRUE(testsupport::eventually([] { return gun(1)->gunDataCopy().R_GunLink == 1; }));

    open(1);
    enter(kVoltage, 0, {"n7", "n5", "point", "n5"});
    enter(kCurrent, 0, {"n3", "n2", "point", "n1"});
    enter(kDuration, 0, {"n1", "n0"});
    QTest::mouseClick(form->startButton(), Qt::LeftButton);

    bool started = false;
    // Drives the charging loop by hand until the peer has counted a 0x13. The 200 passes bound the
    // loop, and a command still on its way afterwards is caught by waitForCommand().
    for (int pass = 0; pass < 200 && !started; ++pass) {
        gun(1)->Kestro_charger_LC();
        started = peer.countCommands(0x13) > 0;
    }
    testsupport::CcmModulePeer::Command start;
    ASSERT_TRUE(peer.waitForCommand(0x13, 5000, &start));
    ASSERT_GE(start.payload.size(), 6);
    EXPECT_EQ(uint8_t(start.payload.at(0)), 1) << "gun";
    EXPECT_EQ(uint8_t(start.payload.at(1)), 1) << "start";
    // Low byte first: 755 is 0x02F3, sent as F3 02, and 243 + 2 x 256 = 755. The uint8_t cast
    // keeps F3 from turning negative where char is signed, and the shift binds tighter than the |.
    EXPECT_EQ(uint8_t(start.payload.at(2)) | uint8_t(start.payload.at(3)) << 8, 755) << "segment 0 voltage";
    EXPECT_EQ(uint8_t(start.payload.at(4)) | uint8_t(start.payload.at(5)) << 8, 321) << "segment 0 current";
    EXPECT_EQ(gun(1)->gunDataCopy().R_Startup, 5) << "manual start";
}
