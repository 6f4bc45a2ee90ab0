#include "StrictLinkFixture.h"

#include "CSocketUtil.h"

#include <QSet>
#include <QStringList>

#include <QTcpServer>
#include <algorithm>

namespace {

constexpr int kQuietReadMs = 10 * 60 * 1000;

} // namespace

void StrictLinkFixture::SetUp()
{
    LinkFixture::SetUp();
    // the same time as the fixture's clock, with jumps where a test asks
    scopedClock.reset();
    scopedClock = std::make_unique<testsupport::ScopedClock>(jumpClock);
    // A read that times out is followed by a pause on this clock, which stands
    // still while the test does nothing: a test that takes a few seconds
    // before its next message (keys made on a busy machine) would find the
    // reader in a pause that never ends. Reads here wait for the peer.
    CSocketUtil::setUpReadTimeoutMs(kQuietReadMs);
}

void StrictLinkFixture::TearDown()
{
    strict.stop();
    LinkFixture::TearDown();
    CSocketUtil::setUpReadTimeoutMs(0);
}

void StrictLinkFixture::startStrict()
{
    ASSERT_NO_FATAL_FAILURE(startStrictCentralSystem(strict));
    makeThreads(false, true);
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();
}

QStringList StrictLinkFixture::reports(const QString &action, int from) const
{
    QStringList out;
    QSet<QString> ids;
    for (const QJsonObject &e : strict.events(from)) {
        if (e.value(QStringLiteral("event")).toString() != QLatin1String("call")
            || e.value(QStringLiteral("action")).toString() != action)
            continue;
        const QString id = e.value(QStringLiteral("id")).toString();
        if (ids.contains(id))
            continue;
        ids.insert(id);
        const QJsonObject p = e.value(QStringLiteral("params")).toObject();
        out << p.value(QStringLiteral("status")).toString() + QLatin1Char(' ')
                   + (p.contains(QStringLiteral("requestId"))
                          ? QString::number(p.value(QStringLiteral("requestId")).toInt())
                          : QStringLiteral("-"));
    }
    return out;
}

bool StrictLinkFixture::waitReports(const QString &action, int n, int from)
{
    return waitUntil([&] { return reports(action, from).size() >= n; }, 15000);
}

void StrictLinkFixture::expectNoComplaints(const QStringList &rawIds) const
{
    QStringList complaints = strict.complaints();
    // the peer knows nothing of a request sent past its own check
    for (const QString &id : rawIds)
        complaints.erase(
            std::remove_if(complaints.begin(), complaints.end(), [&](const QString &c) { return c.contains(id); }),
            complaints.end());
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
}
