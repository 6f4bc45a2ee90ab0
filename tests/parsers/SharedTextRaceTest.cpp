// Texts that threads share while the station runs, under AddressSanitizer in
// this suite: the pile record's texts (pile code, password, identity) and the
// device model's texts and component file. Readers copy under the owners'
// locks and must never see half of an old and half of a new text; writers of
// the component file must never lose each other's keys.
#include "CIniRW.h"
#include "CSocketUtil.h"
#include "IniText.h"
#include "Ocpp16AuthorizationKey.h"
#include "Ocpp201Components.h"
#include "TempWorkTree.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRuntime.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"

#include <QSettings>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace {

const QString kDevice = QStringLiteral("../setting/ocpp_component201_DC.ini");

// Puts the global records back to their defaults. It runs only while no test thread does: before
// they start and after they are joined.
void resetRecords()
{
    for (auto &p : g_SYS_pileparam)
        p = _SYS_pile_PARAM();
    for (auto &c : ocpp20_Components)
        c.setDefaults();
}

// Resets on entry and on exit, so a test neither inherits values nor leaves any behind, even when
// an ASSERT ends it early.
struct Restore {
    Restore() { resetRecords(); }
    ~Restore() { resetRecords(); }
};

// Password from a Basic Authorization header of the opening request.
bool credentials(const QByteArray &request, QByteArray *user, QByteArray *password)
{
    const int at = request.indexOf("Authorization: Basic ");
    if (at < 0)
        return false;
    // sizeof counts the terminating null, hence the minus 1: start is the first Base64 character.
    const int start = at + int(sizeof "Authorization: Basic ") - 1;
    const QByteArray cred = QByteArray::fromBase64(request.mid(start, request.indexOf("\r\n", start) - start));
    // Splits at the first colon, so a password may contain colons but a user name may not.
    const int colon = cred.indexOf(':');
    *user = cred.left(colon);
    *password = cred.mid(colon + 1);
    return colon >= 0;
}

} // namespace

// Writers switch each text between a long and a short known value while a reader checks that it
// sees one of them whole. The lengths differ so that a mix of old and new matches neither.
TEST(SharedTextRace, PileTextsAreNeverSeenHalfReplaced)
{
    testsupport::TempWorkTree tree;
    Restore restore;
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\npassword=start\n");
    // The password step of the component load takes BasicAuthPassword.
    const QByteArray stepPassword = "Kv8-basicAuthSecret-from-the-model";
    {
        // The inner scope closes the settings object before the component load opens the same
        // file.
        auto s = ini::open(kDevice);
        s->setValue("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", QString::fromLatin1(stepPassword));
        s->sync();
    }
    // Filled directly through the reference, which is fine here because no other thread is running
    // yet.
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    p.Qun_Cnt = 1;
    p.PlatformType = 0;
    p.ocppVersion = 2;
    p.ssl = 1;
    copyText(p.serverIP, "127.0.0.1");
    p.serverPort = 9;

    const QByteArray codes[2] = {"PILE-AAAAAAAAAAAAAAAAAAAAAAAAA", "pb"};
    const QByteArray qrs[2] = {"https://qr.example/" + QByteArray(200, 'q'), "QR"};
    const QByteArray vendors[2] = {QByteArray(49, 'V'), "v"};
    const QByteArray keyPasswords[2] = {QByteArray(16, 'A'), QByteArray(20, 'b')};
    // First values are set before the threads start; otherwise the reader could meet a default
    // text and report it as a fault.
    setPileText(0, &_SYS_pile_PARAM::password, keyPasswords[0]);
    setPileText(0, &_SYS_pile_PARAM::pileCode, codes[0]);
    setPileText(0, &_SYS_pile_PARAM::qrCode, qrs[0]);
    setPileText(0, &_SYS_pile_PARAM::chargePointVendor, vendors[0]);
    // Three passwords are legitimate: the two keys and the one that the component load brings in
    // from the file.
    const std::set<QByteArray> passwords = {keyPasswords[0], keyPasswords[1], stepPassword};

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Needs no lock: only the reader touches it while the threads run, and the main thread looks
    // after the join.
    std::string fault;

    std::thread replacer([&] {
        for (int i = 0; i < 400; ++i) {
            const int k = i % 2;
            // Takes a copy, changes two texts and stores it back, so the other settings go back as
            // they were read.
            ChargingPileSettings s = chargingPileSettings(0);
            s.pileCode = codes[k];
            s.qrCode = qrs[k];
            setChargingPileSettings(0, s);
            setPileText(0, &_SYS_pile_PARAM::chargePointVendor, vendors[k]);
            setPileText(0, &_SYS_pile_PARAM::chargePointModel, vendors[k].left(24));
            // Runs in 20 of the 400 rounds. These are all even, so k is 0 and the key is
            // keyPasswords[0], passed as hex digits: 16 bytes become 32. The reader accepts only
            // the decoded bytes.
            if (i % 20 == 0)
                ocpp16::changeAuthorizationKey(0, keyPasswords[k].toHex());
        }
    });
    std::thread loader([&] {
        for (int i = 0; i < 8; ++i) {
            // Set anew before each load, so the password keeps moving between a key and the text
            // from the model instead of settling after the first load.
            setPileText(0, &_SYS_pile_PARAM::password, keyPasswords[i % 2]);
            CIniRW().IniFileRead(kDevice, QString(), QString(), nullptr);
            CIniRW().IniFileSave_OCPP201_CentralSystemPassword();
        }
    });
    std::thread reader([&] {
        while (!done) {
            const QByteArray code = pileText(0, &_SYS_pile_PARAM::pileCode);
            const QByteArray password = pileText(0, &_SYS_pile_PARAM::password);
            const QByteArray vendor = pileText(0, &_SYS_pile_PARAM::chargePointVendor);
            // Each text is judged by itself: the code may come from one round and the vendor from
            // the next, which is no fault.
            const ChargingPileSettings s = chargingPileSettings(0);
            const CSocketUtil::LinkConfig cfg = CSocketUtil::pileParamLinkConfig(0);
            // The credentials are decoded from the finished request, so a torn pile code or
            // password in the link configuration shows up here as well.
            const QByteArray request = ws::WebSocketHandshake::buildRequest(cfg.handshake, "key");
            QByteArray user, sent;
            if (code != codes[0] && code != codes[1])
                fault = "pile code " + code.toStdString();
            else if (!passwords.count(password))
                fault = "password " + password.toStdString();
            else if (vendor != vendors[0] && vendor != vendors[1])
                fault = "vendor " + vendor.toStdString();
            else if ((s.pileCode != codes[0] && s.pileCode != codes[1]) || (s.qrCode != qrs[0] && s.qrCode != qrs[1]))
                fault = "pile settings " + s.pileCode.toStdString();
            else if (!credentials(request, &user, &sent) || !passwords.count(sent)
                     || (user != codes[0] && user != codes[1]))
                fault = "opening request " + request.toStdString();
            // Stops at the first fault, so the message is not overwritten by a later round.
            if (!fault.empty())
                return;
            ++reads;
        }
    });
    replacer.join();
    loader.join();
    // Set only after both writers have ended, so the reader covers their whole run, and before its
    // own join, which would otherwise never return.
    done = true;
    reader.join();
    EXPECT_EQ(fault, "");
    // Without one complete round an empty fault text would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(ocpp201Text(ocpp20_Components[0].SecurityCtrlr.Identity).isEmpty(), false);
}

// Three threads save different keys of one file at the same time. A writer that stored an outdated
// copy of the whole file would drop or set back the keys of the others, which the checks at the
// end would show.
TEST(SharedTextRace, ComponentFileWritersLoseNoKey)
{
    testsupport::TempWorkTree tree;
    Restore restore;
    // Static, like the registration below: that runs once per process even if the test is
    // repeated, and the buffer it was given has to stay alive as long.
    static char txBuffer[TRANSACTION_ID201_SIZE];
    static const bool registered = registerGunRuntime(0, 1, GunRuntime{nullptr, nullptr, txBuffer});
    // A refused registration is accepted when gunRuntime(0, 1) already yields a runtime.
    ASSERT_TRUE(registered || gunRuntime(0, 1));
    g_SYS_pileparam[0].Qun_Cnt = 2;
    CIniRW().IniFileRead(kDevice, QString(), QString(), nullptr);
    QStringList before;
    {
        auto s = ini::open(kDevice);
        before = s->allKeys();
    }
    // Makes sure the list of keys is well filled, or the search for lost keys at the end would
    // check next to nothing.
    ASSERT_GT(before.size(), 150);

    _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
    const QByteArray uris[2] = {QByteArray(300, 'u'), "ntp.example"};
    constexpr int kRounds = 60;
    std::atomic<bool> done{false};
    std::string torn;

    std::thread ids([&] {
        for (int i = 0; i < kRounds; ++i)
            CUtil::ocpp20_charger_CreateTransactionSN(1, 0);
    });
    std::thread levels([&] {
        for (int i = 1; i <= kRounds; ++i)
            CIniRW().set_OCPP201_MonitoringLevel(0, i);
    });
    std::thread variables([&] {
        for (int i = 1; i <= kRounds; ++i) {
            dm.OCPPCommCtrlr.HeartbeatInterval.intValue = i;
            CIniRW().IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "OCPPCommCtrlr", "HeartbeatInterval",
                                                           ocpp201Copy(dm.OCPPCommCtrlr.HeartbeatInterval));
            // Goes through ocpp201SetText because the reader copies this text at the same time.
            // The last round, 60, is even and leaves uris[0], the 300-character text.
            ocpp201SetText(dm.ClockCtrlr.NtpServerUri[0], uris[i % 2]);
            // The part after the @ does not become part of the section name: the checks below find
            // the value under ClockCtrlr and the 2 in the evse key beside it.
            CIniRW().IniFileWriteOneVariable_OCPP201_PARAM(kDevice, "ClockCtrlr@2", "NtpServerUri_0",
                                                           ocpp201Copy(dm.ClockCtrlr.NtpServerUri[0]));
        }
    });
    std::thread reader([&] {
        while (!done && torn.empty()) {
            // Reads the same text in two ways, alone and as part of a copy of the whole variable.
            // Empty is allowed, as the state before the first write.
            const QByteArray uri = ocpp201Text(dm.ClockCtrlr.NtpServerUri[0]);
            const Ocpp201Var copy = ocpp201Copy(dm.ClockCtrlr.NtpServerUri[0]);
            const QByteArray copied(copy.stringValue);
            if (!uri.isEmpty() && uri != uris[0] && uri != uris[1])
                torn = uri.toStdString();
            if (!copied.isEmpty() && copied != uris[0] && copied != uris[1])
                torn = copied.toStdString();
        }
    });
    ids.join();
    levels.join();
    variables.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, "");

    // Opened only after all writers are joined, so it shows the final state of the file.
    auto s = ini::open(kDevice);
    for (const QString &k : before)
        EXPECT_TRUE(s->contains(k)) << "lost " << k.toStdString();
    // The serial number grows by one per call and the other two values count up to 60, so a lost
    // or reverted update would leave something other than 60.
    EXPECT_EQ(s->value("TransactionSN/TransactionSN.SerialNo").toString(), QString::number(kRounds));
    EXPECT_EQ(s->value("OtherConfig/OtherConfig.monitoringLevel").toString(), QString::number(kRounds));
    EXPECT_EQ(s->value("OCPPCommCtrlr/OCPPCommCtrlr.HeartbeatInterval.value").toString(), QString::number(kRounds));
    EXPECT_EQ(ini::text(s->value("ClockCtrlr/ClockCtrlr.NtpServerUri_0.value")).toLatin1(), uris[kRounds % 2]);
    EXPECT_EQ(s->value("ClockCtrlr/ClockCtrlr.NtpServerUri_0.evse").toString(), "2");
    // The serial number in memory has to agree with the one in the file.
    EXPECT_EQ(uint32_t(dm.transactionSnSerialNo), uint32_t(kRounds));
}
