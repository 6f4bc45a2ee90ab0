// The monitor store on a real SQLite file and the attribute checks of a
// changed monitor.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <cstring>

namespace {

// Checks how monitors are accepted, refused, replaced, cleared and loaded. The first test runs the
// attribute check alone over a table of cases; the fixture tests go through
// setOCPP20_MonitoringData, where id -1 asks for a new monitor and a stored id for an update. An
// accepted monitor goes into both the MonitoringData table and the caller's list, so the tests
// look at both. The gun count in g_SYS_pileparam matters throughout, as it limits the evse ids a
// monitor may name.
_OCPP201_SetMonitoringDataType monitor(const char *component, const char *variable, int type, int evse = -1,
                                       const char *instance = "", int id = -1)
{
    _OCPP201_SetMonitoringDataType m;
    m.id = id;
    m.value = 5.0f;
    m.type = type;
    m.severity = 5;
    std::strncpy(m.component.name, component, sizeof m.component.name - 1);
    m.component.evse.id = evse;
    m.component.evse.connectorId = evse > 0 ? 1 : -1;
    std::strncpy(m.variable.name, variable, sizeof m.variable.name - 1);
    std::strncpy(m.variable.instance, instance, sizeof m.variable.instance - 1);
    return m;
}

// Sets the gun count for a scope and puts the old one back in the destructor, so an early return
// cannot leave it changed. The initializer reads the old count before the body overwrites it.
struct Gc {
    int saved;
    explicit Gc(int guns) : saved(g_SYS_pileparam[0].Qun_Cnt) { g_SYS_pileparam[0].Qun_Cnt = uint8_t(guns); }
    ~Gc() { g_SYS_pileparam[0].Qun_Cnt = uint8_t(saved); }
};

} // namespace

// With two guns, evse 2 is the last one in range and 3 the first one outside; -1 stands for no
// evse and passes the range check.
TEST(MonitorAttributeChecks, EveryRuleKind)
{
    Gc guns(2);
    enum {
        UT = MONITOR_UPPER_THRESHOLD,
        LT = MONITOR_LOWER_THRESHOLD,
        DL = MONITOR_DELTA,
        PE = MONITOR_PERIODIC,
        PC = MONITOR_PERIODIC_CLOCK_ALIGNED
    };
    // status is the expected answer. Many rows differ from a neighbour in one column, which pins
    // the rule to that column: TariffCostCtrlr Enabled takes a delta for "cost", rejects it for
    // "Other", and reports a threshold on "Cost" as an unsupported type.
    struct Case {
        const char *component, *variable, *instance;
        int type, evse, status;
    } cases[] = {
        // any type, letter case ignored
        {"evse", "power", "", UT, 1, SET_MONITORING_ACCEPTED},
        {"TxCtrlr", "MaxEnergyOnInvalidId", "", PC, -1, SET_MONITORING_ACCEPTED},
        // within N: above the DC pile's gun count
        {"EVSE", "Power", "", UT, 3, SET_MONITORING_REJECTED},
        {"EVSE", "Power", "", UT, 2, SET_MONITORING_ACCEPTED},
        // not monitorable, whatever the type
        {"ClockCtrlr", "DateTime", "", UT, -1, SET_MONITORING_REJECTED},
        {"ClockCtrlr", "DateTime", "", DL, -1, SET_MONITORING_REJECTED},
        {"ClockCtrlr", "DateTime", "", PE, -1, SET_MONITORING_REJECTED},
        // no thresholds
        {"ClockCtrlr", "TimeZone", "", LT, -1, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE},
        {"ClockCtrlr", "TimeZone", "", PE, -1, SET_MONITORING_ACCEPTED},
        // delta only
        {"AlignedDataCtrlr", "Measurands", "", PC, -1, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE},
        {"AlignedDataCtrlr", "Measurands", "", DL, -1, SET_MONITORING_ACCEPTED},
        // bound to instances
        {"OCPPCommCtrlr", "MessageAttempts", "TransactionEvent", UT, -1, SET_MONITORING_ACCEPTED},
        {"OCPPCommCtrlr", "MessageAttempts", "", UT, -1, SET_MONITORING_REJECTED},
        {"TariffCostCtrlr", "Enabled", "Cost", UT, -1, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE},
        {"TariffCostCtrlr", "Enabled", "cost", DL, -1, SET_MONITORING_ACCEPTED},
        {"TariffCostCtrlr", "Enabled", "Other", DL, -1, SET_MONITORING_REJECTED},
        {"DeviceDataCtrlr", "ItemsPerMessage", "GetReport", PE, -1, SET_MONITORING_ACCEPTED},
        // unknown variable and component
        {"ConnectedEV", "ProtocolAgreed", "", DL, 1, SET_MONITORING_REJECTED},
        {"ConnectedEV", "VehicleId", "", DL, 1, SET_MONITORING_UNKNOWN_VARIABLE},
        {"CustomizationCtrlr", "CustomImplementationEnabled", "KYB", DL, -1, SET_MONITORING_UNKNOWN_COMPONENT},
        {"Nothing", "Enabled", "", DL, -1, SET_MONITORING_UNKNOWN_COMPONENT},
        // the within-N rule of the EVSE component for these three, delta only
        {"ChargingStation", "Available", "", DL, 2, SET_MONITORING_ACCEPTED},
        {"ChargingStation", "Available", "", DL, 3, SET_MONITORING_REJECTED},
        {"ChargingStation", "AvailabilityState", "", DL, -1, SET_MONITORING_ACCEPTED},
        {"ChargingStation", "AvailabilityState", "", PE, 1, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE},
        {"Connector", "Available", "", DL, 1, SET_MONITORING_ACCEPTED},
        {"Connector", "Available", "", UT, 1, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE},
        {"Connector", "Available", "", DL, 3, SET_MONITORING_REJECTED},
        {"Connector", "ConnectorType", "", DL, 3, SET_MONITORING_ACCEPTED},
        {"Connector", "ConnectorType", "", LT, 1, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE},
        // the password is never monitorable
        {"SecurityCtrlr", "BasicAuthPassword", "", DL, -1, SET_MONITORING_REJECTED},
        {"SecurityCtrlr", "BasicAuthPassword", "", PE, -1, SET_MONITORING_REJECTED},
    };
    for (const Case &c : cases) {
        // monitor() gives each case the same value and severity, so only the names, the instance,
        // the type and the evse decide. The streamed text names the failing row, since all cases
        // share this one check.
        EXPECT_EQ(CDb::checkSetAttributesCompliant(monitor(c.component, c.variable, c.type, c.evse, c.instance)),
                  c.status)
            << c.component << " " << c.variable << " [" << c.instance << "] type " << c.type << " evse " << c.evse;
    }
}

// Holds the caller's side of the store: the list in memory and the mutex handed over with it. Each
// test starts with an empty list.
class MonitorStore : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        g_SYS_pileparam[0].Qun_Cnt = 2;
    }
    // Passes the fixture's list and lock along, so one call changes table and list together. The
    // result carries the status and, for a new monitor, the id it was given.
    _OCPP201_SetMonitoringResultType set(const _OCPP201_SetMonitoringDataType &item)
    {
        _OCPP201_SetMonitoringResultType r;
        CDb::setOCPP20_MonitoringData(0, r, item, list, &listLock);
        return r;
    }
    int rows() { return dbtest::Direct("OCPP20_Monitoring.db").scalar("SELECT count(*) FROM MonitoringData").toInt(); }

    QMutex listLock;
    QList<_OCPP201_SetMonitoringDataType> list;
};

// Walks one store through its cases in order; later steps build on the rows and ids left by
// earlier ones.
TEST_F(MonitorStore, NewUpdateDuplicateAndRejected)
{
    _OCPP201_SetMonitoringDataType power = monitor("EVSE", "Power", MONITOR_UPPER_THRESHOLD, 1);
    const _OCPP201_SetMonitoringResultType added = set(power);
    ASSERT_EQ(added.status, SET_MONITORING_ACCEPTED);
    ASSERT_GE(added.id, 1);
    EXPECT_STREQ(added.component.name, "EVSE");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, added.id);

    // the same identity with another value
    power.value = 9.0f;
    // The value is not part of a monitor's identity: 9 instead of 5 is still a duplicate, and
    // neither the table nor the list grows.
    EXPECT_EQ(set(power).status, SET_MONITORING_DUPLICATE);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(list.size(), 1);

    // an update replaces the row and the list element
    power.id = added.id;
    power.value = 7.5f;
    EXPECT_EQ(set(power).status, SET_MONITORING_ACCEPTED);
    // 7.5 has an exact binary form, so it compares equal after the way from float through the file
    // to double.
    EXPECT_EQ(dbtest::Direct("OCPP20_Monitoring.db")
                  .scalar("SELECT mValue FROM MonitoringData WHERE id = ?", {added.id})
                  .toDouble(),
              7.5);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].value, 7.5f);

    // unknown id
    _OCPP201_SetMonitoringDataType stray = power;
    stray.id = added.id + 100;
    EXPECT_EQ(set(stray).status, SET_MONITORING_REJECTED);

    // an update onto another stored monitor's identity
    _OCPP201_SetMonitoringDataType other = monitor("EVSE", "Power", MONITOR_LOWER_THRESHOLD, 1);
    // The type is part of the identity: the same variable and evse with a lower threshold make a
    // second monitor.
    const int otherId = set(other).id;
    ASSERT_GT(otherId, added.id);
    other.id = otherId;
    other.type = MONITOR_UPPER_THRESHOLD;
    // As an upper threshold this monitor would match the first one, which is another row. The next
    // update keeps its own type and matches only itself, so it goes through.
    EXPECT_EQ(set(other).status, SET_MONITORING_DUPLICATE);
    other.type = MONITOR_LOWER_THRESHOLD;
    other.value = 3.0f;
    EXPECT_EQ(set(other).status, SET_MONITORING_ACCEPTED) << "its own identity only";

    // a new monitor skips the attribute checks, its update does not
    _OCPP201_SetMonitoringDataType enabled = monitor("AlignedDataCtrlr", "Enabled", MONITOR_UPPER_THRESHOLD);
    const _OCPP201_SetMonitoringResultType e = set(enabled);
    EXPECT_EQ(e.status, SET_MONITORING_ACCEPTED);
    enabled.id = e.id;
    enabled.value = 1.0f;
    EXPECT_EQ(set(enabled).status, SET_MONITORING_UNSUPPORTED_MONITOR_TYPE);

    // evse range, absent names and type
    EXPECT_EQ(set(monitor("EVSE", "Power", MONITOR_PERIODIC, 3)).status, SET_MONITORING_REJECTED);
    EXPECT_EQ(set(monitor("EVSE", "Power", MONITOR_PERIODIC, -1)).status, SET_MONITORING_ACCEPTED);
    EXPECT_EQ(set(monitor("EVSE", "", MONITOR_PERIODIC, 1)).status, SET_MONITORING_REJECTED);
    EXPECT_EQ(set(monitor("EVSE", "Power", -1, 1)).status, SET_MONITORING_REJECTED);
    // The four are EVSE Power as upper threshold, as lower threshold and as periodic without an
    // evse, plus AlignedDataCtrlr Enabled, whose refused update left its row in place.
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(list.size(), 4);
}

TEST_F(MonitorStore, AnUnreachableDatabaseIsRejected)
{
    // no table in a fresh file
    for (const char *end : {"", "-wal", "-shm"})
        QFile::remove(QStringLiteral("../db/OCPP20_Monitoring.db") + QLatin1String(end));
    // Opening creates an empty file, so here the open works and the missing table is what fails.
    EXPECT_EQ(set(monitor("EVSE", "Power", MONITOR_UPPER_THRESHOLD, 1)).status, SET_MONITORING_REJECTED);
    // Rejected, not Not found: a failed query must not look like an id that does not exist.
    EXPECT_EQ(CDb::clearOCPP20MonitoringData(1), CLEAR_MONITORING_REJECTED);
    // a folder where the file belongs cannot be opened
    QFile::remove(QStringLiteral("../db/OCPP20_Monitoring.db"));
    // mkpath fails where a file stands, and the calls above may have created one, hence the
    // removal first.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("../db/OCPP20_Monitoring.db")));
    EXPECT_EQ(set(monitor("EVSE", "Power", MONITOR_UPPER_THRESHOLD, 1)).status, SET_MONITORING_REJECTED);
    EXPECT_EQ(CDb::clearOCPP20MonitoringData(1), CLEAR_MONITORING_REJECTED);
    // Puts one element in, so that a failed load or delete that emptied the list would be noticed.
    list.append(monitor("EVSE", "Power", MONITOR_UPPER_THRESHOLD, 1, "", 4));
    EXPECT_EQ(CDb::getAllOCPP20_MonitoringData(list, 0), 0);
    EXPECT_EQ(list.size(), 1) << "the list stays as it is";
    EXPECT_FALSE(CDb::deleteAllOCPP20_MonitoringData(list, &listLock));
    EXPECT_EQ(list.size(), 1) << "a failed delete leaves the list";
    // Frees the path again. rmdir removes only an empty folder, so this also shows that nothing
    // was written into it.
    EXPECT_TRUE(QDir().rmdir(QStringLiteral("../db/OCPP20_Monitoring.db")));
}

TEST_F(MonitorStore, ClearLoadAndTheBuiltInMonitor)
{
    // Takes values other than monitor()'s defaults, such as 0.5 and transaction 1, so the load
    // below has to bring back what was really stored.
    _OCPP201_SetMonitoringDataType half = monitor("Connector", "Available", MONITOR_DELTA, 2, "", -1);
    half.value = 0.5f;
    half.transaction = 1;
    const int id = set(half).id;
    ASSERT_GE(id, 1);
    set(monitor("EVSE", "AvailabilityState", MONITOR_PERIODIC, 1));

    QList<_OCPP201_SetMonitoringDataType> loaded;
    // With 0 as the last argument the load fills the list from the table; with 1, further down, it
    // gives the built-in monitor.
    EXPECT_EQ(CDb::getAllOCPP20_MonitoringData(loaded, 0), 1);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].id, id);
    EXPECT_EQ(loaded[0].value, 0.5f);
    EXPECT_EQ(loaded[0].transaction, 1);
    EXPECT_EQ(loaded[0].component.evse.id, 2);
    EXPECT_STREQ(loaded[0].variable.name, "Available");
    EXPECT_STREQ(loaded[0].variable.instance, "");

    // The clear gets only the id and cannot touch the fixture's list, which keeps both monitors
    // until the delete at the end.
    EXPECT_EQ(CDb::clearOCPP20MonitoringData(id), CLEAR_MONITORING_ACCEPTED);
    EXPECT_EQ(CDb::clearOCPP20MonitoringData(id), CLEAR_MONITORING_NOT_FOUND);
    EXPECT_EQ(rows(), 1);

    // the built-in monitor, whatever the list held
    QList<_OCPP201_SetMonitoringDataType> builtIn = loaded;
    // The list starts with two monitors and must end with one, so it is replaced and not appended
    // to. The row still in the table is periodic, so the delta checked below did not come from
    // there.
    EXPECT_EQ(CDb::getAllOCPP20_MonitoringData(builtIn, 1), 1);
    ASSERT_EQ(builtIn.size(), 1);
    EXPECT_EQ(builtIn[0].id, 1);
    EXPECT_EQ(builtIn[0].type, MONITOR_DELTA);
    EXPECT_EQ(builtIn[0].value, 1.0f);
    EXPECT_EQ(builtIn[0].severity, 1);
    EXPECT_STREQ(builtIn[0].component.name, "EVSE");
    EXPECT_EQ(builtIn[0].component.evse.id, 1);
    EXPECT_EQ(builtIn[0].component.evse.connectorId, 1);
    EXPECT_STREQ(builtIn[0].variable.name, "AvailabilityState");

    // every custom monitor goes, from the table and the list
    EXPECT_TRUE(CDb::deleteAllOCPP20_MonitoringData(list, &listLock));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(rows(), 0);
    // An empty table returns 0 just as an unopenable file does, but here the list is emptied,
    // while after a failed open it stays as it was.
    EXPECT_EQ(CDb::getAllOCPP20_MonitoringData(loaded, 0), 0);
    EXPECT_TRUE(loaded.isEmpty());
}
