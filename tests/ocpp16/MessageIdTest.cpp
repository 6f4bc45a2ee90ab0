// Ids of the central system's CALLs as the reader takes them: an allowed id
// comes back in the answer exactly as it was sent; any other is answered with
// a FormationViolation CALLERROR and the request is not carried out.
#include "RemoteFixture.h"

#include "gun/Charge_RunStopThread.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct IdCase {
    const char *name;
    QByteArray token; // the id as it stands in the CALL, quotes included
    bool answered; // true: CALLRESULT; false: CALLERROR FormationViolation
    QByteArray answerId; // the id in the answer when it differs from token
};

} // namespace

TEST_F(RemoteFixture, CallIdsAreAnsweredExactlyOrRefused)
{
    const QByteArray id36 = "0123456789abcdef0123456789abcdef0123";
    const IdCase cases[] = {
        {"padded to 63", "\"1" + QByteArray(62, ' ') + "\"", false, {}},
        {"padded within 36", "\"  7  \"", true, {}},
        {"36 characters", "\"" + id36 + "\"", true, {}},
        {"37 characters", "\"" + id36 + "x\"", false, {}},
        {"36 characters, escapes counted once", "\"" + id36.left(35) + "\\u00e9\"", true, {}},
        {"escaped quotes", "\"q\\\"1\\\"q\"", true, {}},
        {"escaped solidus and letter", "\"a\\/\\u0042\"", true, {}},
        {"escaped control character", "\"a\\u0001b\"", false, {}},
        {"escaped tab", "\"a\\tb\"", false, {}},
        {"escaped NUL", "\"\\u0000\"", false, {}},
        {"raw tab", "\"a\tb\"", false, "\"a\\tb\""},
        {"quotes beyond the answer block", "\"" + QByteArray(31 * 2, 'x').replace("xx", "\\\"") + "\"", false, {}},
    };

    startLoggedIn();
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (Charge_RunStopThread *t : gunThreads)
            t->Set_sys_Rstboot(0);
        const QByteArray call = "[2," + c.token + ",\"Reset\",{\"type\":\"Hard\"}]";
        const int from = peer.lineCount();
        const QJsonObject cmd{{"cmd", "raw"}, {"text", QString::fromUtf8(call)}};
        script(QJsonDocument(cmd).toJson(QJsonDocument::Compact));

        const QByteArray id = c.answerId.isEmpty() ? c.token : c.answerId;
        const QByteArray head = (c.answered ? "[3," : "[4,") + id + ",";
        QByteArray answer;
        ASSERT_TRUE(waitUntil([&] {
            const QList<QByteArray> all = peer.lines();
            for (int i = from; i < all.size(); ++i) {
                const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
                const QByteArray data = o.value("data").toString().toUtf8();
                if (o.value("event").toString() == QLatin1String("in")
                    && (data.startsWith("[3,") || data.startsWith("[4,"))) {
                    answer = data;
                    return true;
                }
            }
            return false;
        })) << "no answer";
        EXPECT_TRUE(answer.startsWith(head)) << answer.constData();
        QJsonParseError error;
        const QJsonArray parsed = QJsonDocument::fromJson(answer, &error).array();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << answer.constData();
        const QJsonArray sent = QJsonDocument::fromJson(call).array();
        if (c.answerId.isEmpty()) {
            EXPECT_EQ(parsed.at(1).toString(), sent.at(1).toString());
        }
        if (c.answered) {
            EXPECT_EQ(parsed.at(2).toObject().value("status").toString(), QStringLiteral("Accepted"));
        } else {
            EXPECT_EQ(parsed.at(2).toString(), QStringLiteral("FormationViolation"));
        }
        for (Charge_RunStopThread *t : gunThreads)
            EXPECT_EQ(t->sys_Rstboot.load(), c.answered ? 1 : 0);
    }
}
