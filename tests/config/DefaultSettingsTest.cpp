// The setting files delivered in defaults/setting (laid out by scripts/run)
// load through the store: local central system, built-in OCPP 1.6 keys and
// the installation's customer key, stored protected after the first read.
#include "CIniRW.h"

#include "ConfigTree.h"
#include "KeyRecords.h"
#include "Ocpp201FileKeys.h"
#include "records/SysPileParam.h"
#include "secret/SecretBox.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

TEST(DefaultSettings, DeliveredFilesLoad)
{
    const QByteArray source = qgetenv("TCU_SOURCE_DIR");
    if (source.isEmpty())
        GTEST_SKIP() << "TCU_SOURCE_DIR not set";
    ConfigTree tree;
    const QDir defaults(QString::fromLocal8Bit(source) + QStringLiteral("/defaults/setting"));
    const QStringList names{"install_defaults.ini", "sys_param_DC.ini", "sys_param_AC.ini", "ocpp_key_DC.ini",
                            "ocpp_key_AC.ini"};
    for (const QString &name : names) {
        QFile f(defaults.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
        ASSERT_TRUE(tree.writeFile("../setting/" + name, f.readAll()));
    }

    const _OCPP16_KEYS builtIn;
    CIniRW rw;
    for (const char *file : {OCPP_KEY_AC_FILE, OCPP_KEY_DC_FILE, SYS_PARAM_AC_FILE, SYS_PARAM_DC_FILE})
        ASSERT_TRUE(rw.IniFileRead(file, "", "", nullptr));
    for (int pile = 0; pile < PILE_COUNT; ++pile) {
        SCOPED_TRACE(pile);
        EXPECT_EQ(testsupport::differingKeys(ocpp16_keys[pile], builtIn), "") << "key files hold the built-in values";
        const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
        EXPECT_TRUE(QByteArray(p.ocppUrl).startsWith("ws://127.0.0.1:"));
        EXPECT_STREQ(p.serverIP, "127.0.0.1");
        EXPECT_EQ(p.ocppVersion, 1);
        EXPECT_EQ(p.PlatformType, 0);
        EXPECT_STREQ(p.qeb_ocpp_key, TEST_CUSTOMER_KEY);
        EXPECT_TRUE(SecretBox::isProtected(
            tree.raw(pile == 0 ? "../setting/sys_param_DC.ini" : "../setting/sys_param_AC.ini", "SYS/qeb_ocpp_key")
                .toString()));
    }
    EXPECT_EQ(g_SYS_pileparam[0].Qun_Cnt, 2);
    // Every key the settings screens may write one at a time is present.
    EXPECT_TRUE(rw.IniFileWrite(SYS_PARAM_DC_FILE, "SYS", "qrCode", QStringLiteral("https://pay.example/1")));
    EXPECT_TRUE(rw.IniFileWrite(SYS_PARAM_DC_FILE, "SYS", "password", QStringLiteral("pw")));
}

// The shipped OCPP 2.0.1 device model: a yes/no variable the file lacks
// would be written as false, so it names every one the load reads, and it
// keeps the sampled and aligned data on with the measured values.
TEST(DefaultSettings, DeliveredDeviceModelNamesEveryYesNoVariableAndSamplesEnergy)
{
    const QByteArray source = qgetenv("TCU_SOURCE_DIR");
    if (source.isEmpty())
        GTEST_SKIP() << "TCU_SOURCE_DIR not set";
    ConfigTree tree;
    QFile f(QString::fromLocal8Bit(source) + QStringLiteral("/defaults/setting/ocpp_component201_DC.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray shipped = f.readAll();
    ASSERT_TRUE(tree.writeFile("../setting/ocpp_component201_DC.ini", shipped));
    const uint8_t guns = g_SYS_pileparam[0].Qun_Cnt;
    g_SYS_pileparam[0].Qun_Cnt = 2; // the shipped pile's
    _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
    for (const Ocpp201FileKey &k : ocpp201FileKeys(dm, 2)) {
        if (k.type == DATA_BOOLEAN) {
            EXPECT_TRUE(shipped.contains("\n" + (k.stem + QStringLiteral(".value=")).toUtf8())) << qPrintable(k.stem);
        }
    }

    ASSERT_TRUE(CIniRW().IniFileRead(QStringLiteral(OCPP_COMPONENT201_DC_FILE), QString(), QString(), nullptr));
    const QByteArray measured = "Energy.Active.Import.Register,Power.Active.Import,Current.Import,Voltage,SoC";
    struct Flag {
        const char *name;
        const Ocpp201Var &v;
    };
    const Flag on[] = {{"SampledDataCtrlr.Enabled", dm.SampledDataCtrlr.Enabled},
                       {"SampledDataCtrlr.Available", dm.SampledDataCtrlr.Available},
                       {"AlignedDataCtrlr.Enabled", dm.AlignedDataCtrlr.Enabled},
                       {"AlignedDataCtrlr.Available", dm.AlignedDataCtrlr.Available},
                       {"AuthCtrlr.Enabled", dm.AuthCtrlr.Enabled},
                       {"AuthCacheCtrlr.Available", dm.AuthCacheCtrlr.Available},
                       {"LocalAuthListCtrlr.Available", dm.LocalAuthListCtrlr.Available},
                       {"ReservationCtrlr.Enabled", dm.ReservationCtrlr.Enabled}};
    for (const Flag &flag : on)
        EXPECT_EQ(flag.v.boolValue.load(), 1) << flag.name;
    for (const Ocpp201Var *list : {&dm.SampledDataCtrlr.TxStartedMeasurands, &dm.SampledDataCtrlr.TxUpdatedMeasurands,
                                   &dm.SampledDataCtrlr.TxEndedMeasurands, &dm.AlignedDataCtrlr.Measurands})
        EXPECT_EQ(ocpp201Text(*list), measured);
    // The shipped file and the built-in default give one sampling interval.
    auto builtIn = std::make_unique<_OCPP201_CV_Component_DataType>();
    EXPECT_EQ(builtIn->SampledDataCtrlr.TxUpdatedInterval.intValue.load(), 15);
    EXPECT_EQ(dm.SampledDataCtrlr.TxUpdatedInterval.intValue.load(), 15);
    EXPECT_EQ(ocpp201Text(dm.TxCtrlr.TxStartPoint), "PowerPathClosed");
    EXPECT_EQ(ocpp201Text(dm.TxCtrlr.TxStopPoint), "Authorized,EVConnected");
    g_SYS_pileparam[0].Qun_Cnt = guns;
    dm.setDefaults();
}
