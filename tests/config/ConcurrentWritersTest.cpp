// Writers of one parameter file in different threads never lose each other's
// keys: two threads of single-key writes, the serial-number save and a whole
// write of the same file.
#include "CIniRW.h"

#include "ConfigTree.h"

#include <gtest/gtest.h>
#include <thread>

// Four threads write one file, each through its own CIniRW, so the exclusion between writers
// cannot come from sharing an object. A writer that saved a stale copy of the file would bring
// back another thread's older value or drop its key.
TEST(ConcurrentWriters, NoKeyIsLost)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    // The three SYS keys are laid out first because IniFileWrite refuses a key the file lacks.
    // ModbusTCP/TransactionSerialNo is left out, since the serial-number save creates it.
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\nqrCode=q0\nlocaldns=d0\nCheckNetWorkOnlineAddr1Port=0\n"
                                                  "[Ad_Playback]\nvideo_Initial=clip\n");
    const QString f = QStringLiteral(SYS_PARAM_DC_FILE);
    constexpr int kRounds = 150;

    // A failed ASSERT_TRUE returns from the lambda only, so that thread ends early and the joins
    // below still run.
    std::thread a([&] {
        CIniRW rw;
        for (int i = 1; i <= kRounds; ++i)
            ASSERT_TRUE(rw.IniFileWrite(f, "SYS", "qrCode", QStringLiteral("q%1").arg(i)));
    });
    std::thread b([&] {
        CIniRW rw;
        for (int i = 1; i <= kRounds; ++i)
            ASSERT_TRUE(rw.IniFileWrite(f, "SYS", "localdns", QStringLiteral("d%1").arg(i)));
    });
    std::thread c([&] {
        CIniRW rw;
        for (int i = 1; i <= kRounds; ++i) {
            g_SYS_pileparam[0].modbus_TransactionSerialNo = quint64(i);
            ASSERT_TRUE(rw.IniFileSave_modbus_TransactionSerialNo(0));
        }
    });
    std::thread d([&] {
        CIniRW rw;
        for (int i = 1; i <= kRounds / 5; ++i)
            ASSERT_TRUE(rw.IniFileWrite(f, "SYS", "CheckNetWorkOnlineAddr1Port", i));
    });
    a.join();
    b.join();
    c.join();
    d.join();

    const QString rel = QStringLiteral("../setting/sys_param_DC.ini");
    // Each key must hold its thread's last value: q150, d150, 30 (150 / 5) and serial number 150.
    EXPECT_EQ(tree.raw(rel, "SYS/qrCode").toString(), QStringLiteral("q%1").arg(kRounds));
    EXPECT_EQ(tree.raw(rel, "SYS/localdns").toString(), QStringLiteral("d%1").arg(kRounds));
    EXPECT_EQ(tree.raw(rel, "SYS/CheckNetWorkOnlineAddr1Port").toInt(), kRounds / 5);
    EXPECT_EQ(tree.raw(rel, "ModbusTCP/TransactionSerialNo").toString(), QString::number(kRounds));
    EXPECT_EQ(tree.raw(rel, "Ad_Playback/video_Initial").toString(), QStringLiteral("clip"));
}
