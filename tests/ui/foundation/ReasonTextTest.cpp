// Stop, fault and start-failure texts at every range boundary, guarded items,
// line feeds, and the work-status text of a gun.
#include "StoreFixture.h"

#include "ChargeThreadsTeardown.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

namespace {

// A list of `count` items named prefix0, prefix1, ...
QByteArray list(const char *prefix, int count)
{
    // list("s", 3) gives "s0,s1,s2". Each item carries its own index, so a looked-up text shows
    // which position was read.
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
    return items.join(QLatin1Char(',')).toUtf8();
}

class ReasonTextTest : public StoreTest {
protected:
    // The arguments are list lengths, so a test can make a list just long enough or one item
    // short. The work-status list has nine items, w0 to w8, whatever the arguments. extra is
    // appended after the last section.
    void loadLists(int stops, int faults, int failures, const QByteArray &extra = QByteArray())
    {
        writeLanguage(QStringLiteral("language_a.ini"),
                      "[ShowReasonForm]\nvShutdownReason=\"" + list("s", stops) + "\"\nvFaultReason=\""
                          + list("f", faults) + "\"\nvFailureReason=\"" + list("x", failures) + "\"\n"
                          + "[BlindChargeSetForm]\nworkInfoLabel=\"" + list("w", 9) + "\"\n" + extra);
        // The theme names the language file, which therefore has to be written first.
        ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_a.ini\n"));
    }
};

// Expected text of a code: an item number, -1 for "~", -2 for no item.
struct Boundary {
    int code;
    int item;
};

// Uses the prefixes given to list(), so item 51 under "s" is expected as "s51".
QString expectedText(const char *prefix, int item)
{
    if (item == -1)
        return QStringLiteral("~");
    if (item == -2)
        return QString();
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(item);
}

} // namespace

TEST_F(ReasonTextTest, EveryRangeBoundaryOfTheThreeTables)
{
    // The lengths are the smallest that show the highest items below, 108, 44 and 90, as each
    // needs two more items than its number: 110, 46 and 92.
    loadLists(110, 46, 92);
    // The rows stand at both ends of each range and just outside it. Codes 1 to 52 read the item
    // one below the code, and 100 to 120 the item 48 below, so 120 gives s72. Codes outside the
    // ranges, negative ones and 300 included, fall to item 95.
    const Boundary stops[] = {
        {0, 92},   {1, 0},    {52, 51},  {53, 95},   {57, 95},   {58, 101}, {62, 105},  {63, 95},  {99, 95},
        {100, 52}, {120, 72}, {121, 95}, {122, 93},  {123, 95},  {131, 95}, {132, 73},  {134, 75}, {135, 96},
        {137, 98}, {138, 95}, {139, 95}, {140, 106}, {142, 108}, {143, 95}, {231, 95},  {232, 76}, {240, 84},
        {241, 95}, {242, 95}, {243, 85}, {246, 88},  {247, 94},  {248, 99}, {249, 100}, {250, 89}, {252, 91},
        {253, 92}, {254, 95}, {255, 95}, {256, 95},  {-1, 95},   {300, 95},
    };
    for (const Boundary &b : stops)
        EXPECT_EQ(SpecSetting::GetShutdownReason(b.code),
                  QStringLiteral("%1 - ").arg(b.code) + expectedText("s", b.item))
            << "stop " << b.code;

    // Faults have no catch-all: a code in a gap has no item and shows only its number, so 6 reads
    // "6 - ". Codes 19 to 32 read the item 12 below the code, as 32 gives f20.
    const Boundary faults[] = {
        {0, -2},   {1, 0},    {2, 36},   {3, 1},    {5, 3},    {6, -2},   {7, -2},   {8, 4},    {9, -2},
        {10, -2},  {11, 5},   {12, -2},  {13, 6},   {14, -2},  {18, -2},  {19, 7},   {32, 20},  {33, 34},
        {34, -2},  {39, -2},  {40, 21},  {43, 24},  {44, -2},  {57, -2},  {58, 40},  {62, 44},  {63, -2},
        {230, -2}, {231, 39}, {232, -2}, {242, -2}, {243, 25}, {246, 28}, {247, -2}, {248, 37}, {249, 38},
        {250, 29}, {254, 33}, {255, 35}, {256, -2}, {-3, -2},
    };
    for (const Boundary &b : faults)
        EXPECT_EQ(SpecSetting::GetFaultReason(b.code), QStringLiteral("%1 - ").arg(b.code) + expectedText("f", b.item))
            << "fault " << b.code;

    // Gaps have no item here either. Codes 39 to 50 read the item 15 below the code, so 50 gives
    // x35.
    const Boundary failures[] = {
        {0, -2},   {1, 0},    {24, 23},  {25, 76},  {26, -2},  {29, -2},  {30, 90},  {31, -2},  {38, -2},  {39, 24},
        {50, 35},  {51, -2},  {52, 36},  {53, -2},  {57, -2},  {58, 85},  {62, 89},  {63, -2},  {99, -2},  {100, 37},
        {121, 58}, {122, 74}, {123, -2}, {129, -2}, {130, 59}, {134, 63}, {135, 77}, {136, 78}, {137, -2}, {229, -2},
        {230, 81}, {232, 83}, {233, -2}, {237, -2}, {238, 64}, {239, -2}, {240, -2}, {241, 65}, {246, 70}, {247, -2},
        {248, 79}, {249, 80}, {250, 71}, {252, 73}, {253, 84}, {254, -2}, {255, 75}, {256, -2}, {-7, -2},
    };
    // A start failure puts the code after the words, unlike the other two: 24 reads "x23 24".
    // Without an item only a space and the code remain.
    for (const Boundary &b : failures)
        EXPECT_EQ(SpecSetting::GetStartFailureReason(b.code),
                  expectedText("x", b.item) + QStringLiteral(" %1").arg(b.code))
            << "start failure " << b.code;
}

// In the first row every list does hold the item, as 102 stops run from s0 to s101, and "~" is
// still shown. One more item in each list brings the words.
TEST_F(ReasonTextTest, GuardedItemsNeedTwoMoreItemsThanTheirNumber)
{
    // Stop item 101 (code 58), fault item 36 (code 2), start-failure item 90 (code 30).
    const struct {
        int stops, faults, failures;
        const char *stop58, *fault2, *failure30;
    } cases[] = {
        {102, 37, 91, "58 - ~", "2 - ~", "~ 30"},
        {103, 38, 92, "58 - s101", "2 - f36", "x90 30"},
    };
    for (const auto &c : cases) {
        loadLists(c.stops, c.faults, c.failures);
        EXPECT_EQ(SpecSetting::GetShutdownReason(58), QLatin1String(c.stop58));
        EXPECT_EQ(SpecSetting::GetFaultReason(2), QLatin1String(c.fault2));
        EXPECT_EQ(SpecSetting::GetStartFailureReason(30), QLatin1String(c.failure30));
    }
    // The catch-all stop item 95: 97 items show it, 96 do not.
    loadLists(97, 46, 92);
    EXPECT_EQ(SpecSetting::GetShutdownReason(300), QStringLiteral("300 - s95"));
    loadLists(96, 46, 92);
    EXPECT_EQ(SpecSetting::GetShutdownReason(300), QStringLiteral("300 - ~"));
    // The same short list still answers for code 25, whose item 24 lies well inside it.
    EXPECT_EQ(SpecSetting::GetShutdownReason(25), QStringLiteral("25 - s24"));
}

// A driver reads words; a code stays only where it has no words.
TEST_F(ReasonTextTest, DriversReadTheWordsWithoutTheCode)
{
    // The fault list is one item too short for code 2, which gives the row where the coded text
    // stays.
    loadLists(103, 37, 92);
    const struct {
        // All three functions take a code and return a text, so one table can run them through
        // this pointer.
        QString (*words)(int);
        int code;
        const char *shown;
    } cases[] = {
        {&SpecSetting::ShutdownWords, 25, "s24"},
        {&SpecSetting::ShutdownWords, 34, "s33"},
        {&SpecSetting::StartFailureWords, 21, "x20"},
        {&SpecSetting::StartFailureWords, 30, "x90"},
        {&SpecSetting::FaultWords, 1, "f0"},
        {&SpecSetting::FaultWords, 2, "2 - ~"}, // no words for it: the code
        {&SpecSetting::StartFailureWords, 0, ""}, // no code, no words: nothing
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.words(c.code), QLatin1String(c.shown)) << c.code;
}

TEST_F(ReasonTextTest, LineFeedsAreRemovedAndMissingListsReadAsQuestionMarks)
{
    // The doubled backslash puts the two characters \n in the file, and the loader reads them as a
    // line feed.
    writeLanguage(QStringLiteral("language_a.ini"),
                  "[ShowReasonForm]\nvShutdownReason=\"line\\nfeed,b\"\nvFaultReason=\"one\\ntwo\"\n"
                  "vFailureReason=\"fail\\nure\"\n");
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_a.ini\n"));
    EXPECT_EQ(SpecSetting::GetShutdownReason(1), QStringLiteral("1 - linefeed"));
    // This list has a single item and still answers for item 0, so the two-item margin does not
    // apply to it.
    EXPECT_EQ(SpecSetting::GetFaultReason(1), QStringLiteral("1 - onetwo"));
    EXPECT_EQ(SpecSetting::GetStartFailureReason(1), QStringLiteral("failure 1"));

    // No language file defines the lists: "?" for item 0, "~" for others.
    StoreTest::reset();
    ASSERT_TRUE(loadTheme("[SYSTEM]\nwidth=1\n"));
    EXPECT_EQ(SpecSetting::GetShutdownReason(1), QStringLiteral("1 - ?"));
    EXPECT_EQ(SpecSetting::GetShutdownReason(2), QStringLiteral("2 - ~"));
    // Code 0 has no fault item, so its text is empty even here, neither "?" nor "~".
    EXPECT_EQ(SpecSetting::GetFaultReason(0), QStringLiteral("0 - "));
    EXPECT_EQ(SpecSetting::GetStartFailureReason(0), QStringLiteral(" 0"));
}

// Adds charging thread objects for guns 0 and 1 to the lists of the base fixture, since the work
// status is read from a gun's own data.
class WorkStatusTest : public ReasonTextTest {
protected:
    void SetUp() override
    {
        ReasonTextTest::SetUp();
        // The objects are only constructed here, not started. TearDown() deletes them through
        // deleteChargeThreads().
        for (int g = 0; g <= 1; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        // A global that the test changes, so it is set to 0 both before and after.
        g_SYS_pileparam[0].kyb_customized = 0;
    }
    void TearDown() override
    {
        testsupport::deleteChargeThreads(0);
        g_SYS_pileparam[0].kyb_customized = 0;
        ReasonTextTest::TearDown();
    }
    // Writes gun 1 through updateGunData(), so both values change in one call. They are narrowed
    // to eight bits, which keeps the 200 used below intact.
    static void setGun(int status, int soc)
    {
        chargeThread(0, 1)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = uint8_t(status);
            d.R_SOC = uint8_t(soc);
        });
    }
};

TEST_F(WorkStatusTest, StatusTextsOfAGun)
{
    // Status 2 alone adds the charge level, and only while kyb_customized is 0. A status above 8,
    // the last item, reads as item 0: both 9 and 200 give "w0".
    loadLists(110, 46, 92);
    const struct {
        int status, soc, kyb;
        const char *text;
    } cases[] = {
        {0, 0, 0, "w0"},  {1, 10, 0, "w1"}, {2, 45, 0, "w2 45 %"}, {2, 45, 1, "w2"},
        {3, 80, 0, "w3"}, {8, 0, 0, "w8"},  {9, 0, 0, "w0"},       {200, 0, 0, "w0"},
    };
    for (const auto &c : cases) {
        setGun(c.status, c.soc);
        g_SYS_pileparam[0].kyb_customized = uint8_t(c.kyb);
        EXPECT_EQ(SpecSetting::GetWorkStatus(1), QLatin1String(c.text)) << c.status << " " << c.kyb;
    }
    // A gun without a charging thread object shows nothing.
    EXPECT_EQ(SpecSetting::GetWorkStatus(2), QString());
    EXPECT_EQ(SpecSetting::GetWorkStatus(13), QString());

    // A list shorter than the status gives an empty item; line feeds stay.
    writeLanguage(QStringLiteral("language_a.ini"), "[BlindChargeSetForm]\nworkInfoLabel=\"idle,start\\ning\"\n");
    ASSERT_TRUE(loadTheme("[SYSTEM]\nlanguage_path=language_a.ini\n"));
    setGun(1, 0);
    EXPECT_EQ(SpecSetting::GetWorkStatus(1), QStringLiteral("start\ning"));
    setGun(2, 45);
    // The list ends at item 1, yet the charge level is still added, so the text begins with its
    // space.
    EXPECT_EQ(SpecSetting::GetWorkStatus(1), QStringLiteral(" 45 %"));
}
