// What the platform link leaves in the platform log and on the console: no
// password, account or user information of a URL that the platform sent,
// however the names are spelled, while the frames themselves are logged.
#include "VoskClientFixture.h"

#include "CaptureOutput.h"
#include "Eventually.h"

#include "records/SysPileParam.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// The bytes of every file below folder.
QByteArray filesBelow(const QString &folder)
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

} // namespace

class VoskLogTest : public VoskClientFixture {};

TEST_F(VoskLogTest, SecretsTheHandlersTakeReachNoLogLineNorTheConsole)
{
    startAndBoot();
    testsupport::CaptureOutput console(tree->path(QStringLiteral("../console.txt")));
    struct Case {
        const char *what;
        QByteArray id;
        QByteArray message;
    };
    const Case cases[] = {
        {"WorkInfo, a name spelled with an escape", "w-1",
         R"([2,"w-1","WorkInfo",{"pileCode":"P001","connectorId":"FF","qrCode":"x{1}-{2}-{3}",)"
         R"("passw\u006frd2":"Work-Pass-2","PASSWORD3":"Work-Pass-3","keepLiveInterval":30,"keepLiveNum":10}])"},
        {"WhiteList details, names spelled with escapes", "l-1",
         R"([2,"l-1","WhiteList",{"pileCode":"P001","connectorId":"FF","listNum":1,"details":[{"operation":1,)"
         R"("uniqueId":"e-1","type":4,"acc\u006funt":"List-Account-1","passw\u006frd":"List-Pass-1",)"
         R"("expireTime":"20301231235959","balanceFlag":1,"balance":5}]}])"},
        {"RemoteUpdate, user and password in the location", "u-1",
         R"([2,"u-1","RemoteUpdate",{"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2",)"
         R"("remoteUrl":"ftp://fw-user-1:Update-Pass-1@127.0.0.1/fw.tar"}])"},
        {"RemoteUpdate, a raw @ in the password", "u-2",
         R"([2,"u-2","RemoteUpdate",{"pileCode":"P001","connectorId":"FF","progType":1,"progVer":"2",)"
         R"("remoteUrl":"ftp:\/\/fw-user-2:Update-Pass@At-Part-2@127.0.0.1\/fw.tar"}])"},
        {"Authorization answer", "a-1",
         R"([3,"a-1","Authorization",{"pileCode":"P001","connectorId":"1","connectorNo":1,"cardType":4,)"
         R"("authResult":2,"Account":"Auth-Account-1","passw\u006frd":"Auth-Pass-1","balance":0}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer->sendText(c.message));
        // logged before it is handled
        EXPECT_TRUE(testsupport::eventually([&] {
            return filesBelow(tree->path(QStringLiteral("../log"))).contains("\"" + c.id + "\"");
        })) << "the frame was not logged";
    }
    // the handlers took them
    EXPECT_TRUE(answerTo("l-1").kind == 3);
    EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::password2), QByteArray("Work-Pass-2"));
    console.restore();

    const QByteArray logged = filesBelow(tree->path(QStringLiteral("../log")));
    QFile captured(tree->path(QStringLiteral("../console.txt")));
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    const QByteArray printed = captured.readAll();
    EXPECT_TRUE(printed.contains("\"w-1\"")) << "the console shows the frames";
    for (const char *secret :
         {"Work-Pass-2", "Work-Pass-3", "List-Account-1", "List-Pass-1", "fw-user-1", "Update-Pass-1", "fw-user-2",
          "Update-Pass", "At-Part-2", "Auth-Account-1", "Auth-Pass-1"}) {
        EXPECT_FALSE(logged.contains(secret)) << secret << " in the platform log";
        EXPECT_FALSE(printed.contains(secret)) << secret << " on the console";
    }
    // the location is still logged, without its user information
    EXPECT_TRUE(logged.contains("ftp://127.0.0.1/fw.tar")) << logged.toStdString();
}
