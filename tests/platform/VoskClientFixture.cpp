/*
 * Puts one pile into a known state around the real client threads and takes it apart again. SetUp
 * fills the global settings, registers two guns and points the link configuration at the peer's
 * port, so it runs before startClient creates the reader and then the writer. Threads and test
 * share those globals, the station clock and the peer, so stopClient ends both threads before
 * TearDown releases them.
 */
#include "VoskClientFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "LoopbackLink.h"
#include "VoskFirmwareSeam.h"

#include "records/GunRuntime.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QDateTime>
#include <QThread>

#include <cstring>
#include <sys/socket.h>

void VoskClientFixture::SetUp()
{
    enterSandbox(clock);
    runner->expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));
    ASSERT_EQ(CDb::initAllDb(), 1);

    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    p.PlatformType = 1;
    p.Qun_Cnt = 2;
    // Minutes, not hours: 480 gives zone 8 and the suffix +0800 in BootSign, and platformNow takes
    // 480 * 60 seconds off the station clock.
    p.SYS_officetime = 480;
    p.pile_Max_PW = 120;
    p.vin_start_en = 1;
    p.password_start_en = 0;
    p.double_start_en = 1;
    p.keepLiveNum = 10;
    p.keepLiveInterval = 30;
    setPileText(0, &_SYS_pile_PARAM::pileCode, "P001");
    setPileText(0, &_SYS_pile_PARAM::qrCode, "https://qr.example/{1}/{2}/{3}");
    setCurrentRateTemplate(0, _RATE_TEMPLATE());
    ocpp16_keys[0].setDefault();
    ocpp16_keys[0].AllowOfflineTxForUnknownId = true;
    g_SYS_pileData[0].CCM_Network_Status = 1;
    // A test may leave a gun forbidden, as the frame order test does with gun 1, and TearDown does
    // not undo it.
    for (int g = 0; g <= 2; ++g)
        g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable = 0;
    for (int g = 1; g <= 2; ++g) {
        guns[g].clear();
        // The runtime holds pointers into this fixture, so TearDown unregisters them before the
        // members go.
        registerGunRuntime(0, g, GunRuntime{&guns[g], &records[g], nullptr});
    }
    vosk::setFirmwarePath(vosk::FirmwarePath());
    vosk::clearFirmwareOrder();
    CSocketUtil::resetFailCounter(0);
    CSocketUtil::setNetSignal(0, 0);

    peer = std::make_unique<vosktest::VoskPlatformPeer>();
    peer->setPlatformTimeSource([this] { return platformNow(0); });
    const int port = peer->port();
    CSocketUtil::setConfigSource([port](int) {
        CSocketUtil::LinkConfig cfg = nettest::loopbackLink(port, "/vosk/", "P001");
        cfg.handshake.platformType = 1;
        return cfg;
    });
}

void VoskClientFixture::TearDown()
{
    stopClient();
    peer.reset();
    for (int g = 1; g <= 2; ++g)
        unregisterGunRuntime(0, g, &guns[g]);
    CSocketUtil::setConfigSource(nullptr);
    CSocketUtil::resetFailCounter(0);
    g_SYS_pileData[0].CCM_Network_Status = 0;
    g_SYS_pileparam[0].PlatformType = 0;
    g_SYS_pileparam[0].keepLiveNum = 10;
    g_SYS_pileparam[0].keepLiveInterval = 30;
    ocpp16_keys[0].setDefault();
    leaveSandbox();
}

CVOskPlatFormReadThread *VoskClientFixture::reader() const { return VOskPlatFormReadThread[0]; }

CVOskPlatFormWriteThread *VoskClientFixture::writer() const { return VOskPlatFormWriteThread[0]; }

void VoskClientFixture::startClient()
{
    Rafu_ReadThread_create(0);
    ASSERT_TRUE(reader());
    ASSERT_TRUE(peer->waitFor([] { return CSocketUtil::gettNetSignal(0) == 1; })) << "the reader did not connect";
    Rafu_WriteThread_create(0);
    ASSERT_TRUE(writer());
}

void VoskClientFixture::startAndBoot()
{
    startClient();
    ASSERT_TRUE(peer->waitCount(QStringLiteral("BootSign"), 1));
    // Slot 2 stays set until the platform accepts BootSign; sending it is not enough. The null
    // check covers a startClient that gave up early, since its ASSERT leaves only that function.
    ASSERT_TRUE(peer->waitFor([this] { return writer() && !writer()->getDataSignal(0, 2); }))
        << "BootSign was not accepted";
}

void VoskClientFixture::stopClient()
{
    // Both are null after an earlier call, so a repeat from TearDown only closes the socket and
    // clears the signal.
    CVOskPlatFormReadThread *r = VOskPlatFormReadThread[0];
    CVOskPlatFormWriteThread *w = VOskPlatFormWriteThread[0];
    if (w)
        w->requestInterruption();
    if (r) {
        r->requestInterruption();
        // The reader may be waiting on its event or on the socket, so both are released before
        // stop.
        r->wakeEvent().post();
        CSocketUtil::shutdownSocket(0, SHUT_RDWR);
        r->stop();
    }
    if (w)
        w->stop();
    VOskPlatFormReadThread[0] = nullptr;
    VOskPlatFormWriteThread[0] = nullptr;
    delete r;
    delete w;
    CSocketUtil::closeSocket(0);
    CSocketUtil::setNetSignal(0, 0);
}

bool VoskClientFixture::advanceUntil(const std::function<bool()> &cond, int maxSeconds)
{
    // The condition is tried before each step, so one that already holds moves no time; the try
    // after the loop gives the last second's work up to 1000 ms.
    for (int i = 0; i < maxSeconds; ++i) {
        if (peer->waitFor(cond, 30))
            return true;
        clock.advanceMs(1000);
    }
    return peer->waitFor(cond, 1000);
}

bool VoskClientFixture::advanceSettledUntil(const std::function<bool()> &cond, int maxSeconds)
{
    for (int i = 0; i < maxSeconds; ++i) {
        if (peer->waitFor(cond, 30))
            return true;
        const QThread *w = writer();
        const int seen = w ? clock.waitsOf(w) : 0;
        clock.advanceMs(1000);
        // One new wait may end a pass that read the clock before the step, so two are needed to
        // show a pass in the new second.
        if (w)
            peer->waitFor([&] { return clock.waitsOf(w) >= seen + 2 || w->isFinished(); }, 10000);
        // and what it wrote in that second has reached the platform, which
        // stamps each message with the station clock when it reads it
        if (peer->connected())
            peer->pingAnswered();
    }
    return peer->waitFor(cond, 1000);
}

vosktest::Received VoskClientFixture::answerTo(const QByteArray &id, int timeoutMs)
{
    vosktest::Received found;
    peer->waitFor(
        [&] {
            for (const vosktest::Received &m : peer->messages())
                if (m.kind == 3 && m.id == id) {
                    found = m;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

QByteArray VoskClientFixture::platformNow(int skewSeconds) const
{
    // the station clock holds local time; the platform speaks UTC
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs());
    // Relabels the local date and time as UTC without converting, then takes the offset off:
    // 14:07:08 at 480 minutes becomes 06:07:08, and a skew of 5 gives 06:07:13.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return wall.addSecs(qint64(skewSeconds) - qint64(g_SYS_pileparam[0].SYS_officetime) * 60)
        .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
        .toLatin1();
}
