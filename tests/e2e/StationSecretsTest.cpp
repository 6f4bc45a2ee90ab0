// Every secret a central system (OCPP 1.6, OCPP 2.0.1) or the operator
// platform can send, by every path, and the station's own secrets in its
// setting files: after a run of the station on each link, no file of its
// working tree (log files, log exports, databases as bytes, the console)
// shows one in the clear, and no setting file shows one the station stored.
#include "CentralSystem.h"
#include "Eventually.h"
#include "FakeModem.h"
#include "ModuleModel.h"
#include "StationProcess.h"
#include "VoskPlatformPeer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

enum class Kept {
    Nowhere, // in no file at all
    InSettingsOnly, // the station's own secrets, laid into its setting files in the clear
    InWhiteListOnly, // a white-list account is the entry's user: stored, never logged
};

struct Secret {
    QByteArray text;
    Kept kept;
};

// The station's own secrets, as an older station left them in its files,
// and the password of the modem's data context, which the station stores.
const QMap<QByteArray, QByteArray> kOwnSecrets{
    {"password", "Own-Cs-Pass-77"}, {"wifi_pass", "Own-Wifi-Pass-77"}, {"qeb_ocpp_key", "Own-Customer-Key-77"}};
const QByteArray kOwnApnPassword = "Own-Apn-Pass-77";

QList<Secret> ownSecrets()
{
    QList<Secret> out;
    for (const QByteArray &v : kOwnSecrets)
        out << Secret{v, Kept::InSettingsOnly};
    return out << Secret{kOwnApnPassword, Kept::Nowhere};
}

// "file: secret" for each secret found where it may not be, below the tree root.
QStringList findings(const testsupport::TempWorkTree &tree, const QList<Secret> &secrets, int *files)
{
    QStringList out;
    *files = 0;
    QDirIterator it(tree.root(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++*files;
        const QByteArray bytes = f.readAll();
        const bool setting = path.contains(QLatin1String("/setting/"));
        const bool whiteList = QFileInfo(path).fileName().startsWith(QLatin1String("WriteListDB.db"));
        for (const Secret &s : secrets) {
            if ((s.kept == Kept::InSettingsOnly && setting) || (s.kept == Kept::InWhiteListOnly && whiteList))
                continue;
            if (bytes.contains(s.text))
                out << QDir(tree.root()).relativeFilePath(path) + QStringLiteral(": ") + QString::fromUtf8(s.text);
        }
    }
    return out;
}

QString utcNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// An FTP address where nobody listens: every transfer fails at once.
QString ftpBase(const char *user, const char *password)
{
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3")
        .arg(QLatin1String(user), QLatin1String(password))
        .arg(e2e::freePort());
}

// An answer or a CALLERROR came (some answers are empty objects).
bool callAnswered(e2e::CentralSystem &cs, const char *action, const QJsonObject &params)
{
    QString why;
    cs.call(QLatin1String(action), params, 10000, &why);
    return why.isEmpty() || why.contains(QLatin1String("callFailed"));
}

// One station process with its module peer and its modem.
struct StationRun {
    // Starts the station with its own secrets on top of the values, its link
    // pointed at the port, and connects the module peer.
    void start(quint16 linkPort, const QMap<QByteArray, QByteArray> &values)
    {
        QMap<QByteArray, QByteArray> all = kOwnSecrets;
        all.insert("use_4g", "1"); // the modem's data context is read at start
        for (auto it = values.begin(); it != values.end(); ++it)
            all.insert(it.key(), it.value());
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        ASSERT_TRUE(station.pointAt(QByteArray::number(linkPort), all));
        // a modem that answers spares the start its waits; its data context holds a password
        modem.setAnswer("AT+QICSGP=1",
                        "\r\n+QICSGP: 1,\"iot.example\",\"apn-user\",\"" + kOwnApnPassword + "\",1\r\n\r\nOK\r\n");
        ASSERT_TRUE(modem.link(station.tree().boardRoot() + QStringLiteral("/dev/ttyUSB2")));
        const quint16 moduleDc = e2e::freePort();
        ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    }

    // Stops the station and searches its tree; the console must show that
    // the frames went through the sinks.
    void stopAndSearch(const QList<Secret> &sent, const QByteArray &loggedMark)
    {
        const int status = station.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << station.consoleTail();
        module.stop();
        int files = 0;
        const QStringList found = findings(station.tree(), sent + ownSecrets(), &files);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(files, 3);
        EXPECT_TRUE(station.console().contains(loggedMark)) << station.consoleTail();
        EXPECT_TRUE(modem.commands().contains("AT+QICSGP=1"))
            << "the data context was not read: " << modem.commands().join(" ").toStdString();
    }

    e2e::StationProcess station;
    testsupport::ModuleModel module{2};
    testsupport::FakeModem modem;
};

// What an OCPP 1.6 central system sends: the link password and the
// locations of uploads and downloads.
void sendOcpp16Secrets(e2e::CentralSystem &cs)
{
    // a raw "@" in the password: refused, but logged
    EXPECT_TRUE(
        callAnswered(cs, "GetDiagnostics",
                     {{"location", ftpBase("diag-user-16", "Diag-Pass@At-Part-16") + "/diag/"}, {"retries", 0}}));
    // each upload is tried before the next request: its lines and export file are written
    EXPECT_TRUE(callAnswered(cs, "GetDiagnostics",
                             {{"location", ftpBase("diag-user-16", "Diag-Pass-16") + "/diag/"}, {"retries", 0}}));
    EXPECT_FALSE(cs.waitCall(QStringLiteral("DiagnosticsStatusNotification"), 30000, 0, [](const QJsonObject &p) {
                       return p.value("status").toString() == QLatin1String("UploadFailed");
                   }).isEmpty());
    EXPECT_TRUE(
        callAnswered(cs, "GetLog",
                     {{"logType", "DiagnosticsLog"},
                      {"requestId", 7},
                      {"retries", 0},
                      {"log", QJsonObject{{"remoteLocation", ftpBase("log-user-16", "Log-Pass-16") + "/logs/"}}}}));
    EXPECT_FALSE(cs.waitCall(QStringLiteral("LogStatusNotification"), 30000, 0, [](const QJsonObject &p) {
                       return p.value("status").toString() == QLatin1String("UploadFailure");
                   }).isEmpty());
    EXPECT_TRUE(callAnswered(
        cs, "UpdateFirmware",
        {{"location", ftpBase("fw-user-16", "Fw-Pass-16") + "/fw.tar"}, {"retrieveDate", utcNow()}, {"retries", 0}}));
    EXPECT_TRUE(callAnswered(cs, "SignedUpdateFirmware",
                             {{"requestId", 3},
                              {"firmware", QJsonObject{{"location", ftpBase("sfw-user-16", "Sfw-Pass-16") + "/fw.tar"},
                                                       {"retrieveDateTime", utcNow()},
                                                       {"signingCertificate", "not a certificate"},
                                                       {"signature", "c2lnbmF0dXJl"}}}}));
    // stored before the answer
    EXPECT_EQ(cs.call(QStringLiteral("ChangeConfiguration"),
                      {{"key", "AuthorizationKey"},
                       {"value", QString::fromLatin1(QByteArray("Cs-Auth-Key-Pass-16").toHex())}},
                      10000)
                  .value("status")
                  .toString(),
              QStringLiteral("Accepted"));
}

// What an OCPP 2.0.1 central system sends: the link password, a network
// profile (refused) and the locations of an upload and a download.
void sendOcpp201Secrets(e2e::CentralSystem &cs)
{
    const QJsonObject set = cs.call(
        QStringLiteral("SetVariables"),
        {{"setVariableData", QJsonArray{QJsonObject{{"attributeValue", "Basic-Auth-Pass-201"},
                                                    {"component", QJsonObject{{"name", "SecurityCtrlr"}}},
                                                    {"variable", QJsonObject{{"name", "BasicAuthPassword"}}}}}}},
        10000);
    EXPECT_FALSE(set.isEmpty());
    EXPECT_TRUE(callAnswered(
        cs, "SetNetworkProfile",
        {{"configurationSlot", 1},
         {"connectionData", QJsonObject{{"ocppVersion", "OCPP20"},
                                        {"ocppTransport", "JSON"},
                                        {"ocppCsmsUrl", "wss://csms-user-201:Csms-Pass-201@csms.example/ocpp"},
                                        {"messageTimeout", 30},
                                        {"securityProfile", 1},
                                        {"ocppInterface", "Wireless0"},
                                        {"vpn", QJsonObject{{"server", "vpn.example"},
                                                            {"user", "vpn-user"},
                                                            {"password", "Vpn-Pass-201"},
                                                            {"key", "Vpn-Key-201"},
                                                            {"type", "IPSec"}}},
                                        {"apn", QJsonObject{{"apn", "iot.example"},
                                                            {"apnPassword", "Apn-Pass-201"},
                                                            {"simPin", 58302461},
                                                            {"apnAuthentication", "AUTO"}}}}}}));
    EXPECT_TRUE(
        callAnswered(cs, "GetLog",
                     {{"logType", "DiagnosticsLog"},
                      {"requestId", 8},
                      {"retries", 0},
                      {"log", QJsonObject{{"remoteLocation", ftpBase("log-user-201", "Log-Pass-201") + "/logs/"}}}}));
    EXPECT_TRUE(
        callAnswered(cs, "UpdateFirmware",
                     {{"requestId", 9},
                      {"retries", 0},
                      {"firmware", QJsonObject{{"location", ftpBase("fw-user-201", "Fw-Pass@At-Part-201") + "/fw.tar"},
                                               {"retrieveDateTime", utcNow()}}}}));
    EXPECT_FALSE(cs.waitCall(QStringLiteral("LogStatusNotification"), 30000, 0, [](const QJsonObject &p) {
                       return p.value("status").toString() == QLatin1String("UploadFailure");
                   }).isEmpty());
}

// What the operator platform sends: its passwords, a white list, a firmware
// location and an Authorization answer, names spelled with escapes.
void sendPlatformSecrets(vosktest::VoskPlatformPeer &peer, const e2e::StationProcess &station)
{
    const QByteArray update =
        "ftp:\\/\\/fw-user-p:Fw-Pass@At-Part-p@127.0.0.1:" + QByteArray::number(e2e::freePort()) + "\\/fw.tar";
    const QByteArray messages[] = {
        R"([2,"w-1","WorkInfo",{"pileCode":"P001","connectorId":"FF","qrCode":"x{1}-{2}-{3}",)"
        R"("passw\u006frd2":"Work-Pass-p","PASSWORD3":"Work-Pass-3p","keepLiveInterval":30,"keepLiveNum":10}])",
        R"([2,"l-1","WhiteList",{"pileCode":"P001","connectorId":"FF","listNum":1,"details":[{"operation":1,)"
        R"("uniqueId":"e-1","type":4,"acc\u006funt":"List-Account-p","passw\u006frd":"List-Pass-p",)"
        R"("expireTime":"20301231235959","balanceFlag":1,"balance":5}]}])",
        R"([2,"u-1","RemoteUpdate",{"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2","remoteUrl":")"
            + update + R"("}])",
        R"([3,"a-1","Authorization",{"pileCode":"P001","connectorId":"1","connectorNo":1,"cardType":4,)"
        R"("authResult":2,"Account":"Auth-Account-p","passw\u006frd":"Auth-Pass-p","balance":0}])",
    };
    for (const QByteArray &m : messages) {
        ASSERT_TRUE(peer.sendText(m));
        // logged before it is handled
        const int from = m.indexOf(',') + 1;
        const QByteArray id = m.mid(from, m.indexOf(',', from) - from);
        ASSERT_TRUE(testsupport::eventually([&] { return station.console().contains(id); }, 10000, 20))
            << id.toStdString() << "\n"
            << station.consoleTail();
    }
}

} // namespace

// The three stations start side by side (their starts take the time), then
// each link sends its secrets and its station's tree is searched.
TEST(StationSecrets, NoSecretSentByAnyPathStaysInTheClear)
{
    std::signal(SIGPIPE, SIG_IGN);
    e2e::CentralSystem cs16;
    e2e::CentralSystem cs201;
    vosktest::VoskPlatformPeer platform;
    const quint16 port16 = e2e::freePort();
    const quint16 port201 = e2e::freePort();
    ASSERT_TRUE(cs16.start(port16).isEmpty());
    ASSERT_TRUE(cs201.start(port201, QStringLiteral("ocpp2.0.1")).isEmpty());
    StationRun run16;
    StationRun run201;
    StationRun runPlatform;
    // the customer key goes out in the opening handshake of this one
    ASSERT_NO_FATAL_FAILURE(run16.start(port16, {{"qeb_customized", "1"}}));
    ASSERT_NO_FATAL_FAILURE(run201.start(port201, {{"ocppVersion", "2"}}));
    ASSERT_NO_FATAL_FAILURE(runPlatform.start(quint16(platform.port()), {{"PlatformType", "1"}, {"pileCode", "P001"}}));

    ASSERT_FALSE(cs16.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << run16.station.consoleTail();
    sendOcpp16Secrets(cs16);
    cs16.stop();
    run16.stopAndSearch({{"Diag-Pass", Kept::Nowhere},
                         {"diag-user-16", Kept::Nowhere},
                         {"At-Part-16", Kept::Nowhere},
                         {"Log-Pass-16", Kept::Nowhere},
                         {"log-user-16", Kept::Nowhere},
                         {"Fw-Pass-16", Kept::Nowhere},
                         {"Sfw-Pass-16", Kept::Nowhere},
                         {"Cs-Auth-Key-Pass-16", Kept::Nowhere},
                         {QByteArray("Cs-Auth-Key-Pass-16").toHex(), Kept::Nowhere}},
                        "GetDiagnostics");

    ASSERT_FALSE(cs201.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << run201.station.consoleTail();
    sendOcpp201Secrets(cs201);
    cs201.stop();
    run201.stopAndSearch({{"Basic-Auth-Pass-201", Kept::Nowhere},
                          {"Csms-Pass-201", Kept::Nowhere},
                          {"Vpn-Pass-201", Kept::Nowhere},
                          {"Vpn-Key-201", Kept::Nowhere},
                          {"Apn-Pass-201", Kept::Nowhere},
                          {"58302461", Kept::Nowhere},
                          {"Log-Pass-201", Kept::Nowhere},
                          {"log-user-201", Kept::Nowhere},
                          {"Fw-Pass", Kept::Nowhere},
                          {"At-Part-201", Kept::Nowhere}},
                         "SetNetworkProfile");

    ASSERT_TRUE(platform.waitCount(QStringLiteral("BootSign"), 1, 60000)) << runPlatform.station.consoleTail();
    ASSERT_NO_FATAL_FAILURE(sendPlatformSecrets(platform, runPlatform.station));
    runPlatform.stopAndSearch({{"Work-Pass-p", Kept::Nowhere},
                               {"Work-Pass-3p", Kept::Nowhere},
                               {"List-Account-p", Kept::InWhiteListOnly},
                               {"List-Pass-p", Kept::Nowhere},
                               {"fw-user-p", Kept::Nowhere},
                               {"Fw-Pass", Kept::Nowhere},
                               {"At-Part-p", Kept::Nowhere},
                               {"Auth-Account-p", Kept::Nowhere},
                               {"Auth-Pass-p", Kept::Nowhere}},
                              "\"w-1\"");
}
