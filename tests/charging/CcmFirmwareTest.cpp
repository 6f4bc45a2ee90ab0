// Paging a module firmware image: page layout and CRCs, the module's page
// results, a stalled module and an image too large for the buffer.
#include "CcmLinkFixture.h"

#include <QMutex>
#include <QVector>
#include <deque>

using namespace ccmtest;
using Command = testsupport::CcmModulePeer::Command;

namespace {

// Modbus CRC-16, bit by bit (independent of the station's table).
uint16_t crcBitwise(const QByteArray &data)
{
    uint16_t crc = 0xFFFF;
    for (char ch : data) {
        crc ^= uint8_t(ch);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

uint16_t u16(const QByteArray &p, int at) { return uint16_t(uint8_t(p.at(at)) | (uint8_t(p.at(at + 1)) << 8)); }

QByteArray image(int size)
{
    QByteArray a(size, '\0');
    for (int i = 0; i < size; ++i)
        a[i] = char((i * 7 + 3) & 0xFF);
    return a;
}

class CcmFirmware : public CcmLinkTest {
protected:
    explicit CcmFirmware(unsigned yieldMs = 1) : CcmLinkTest(yieldMs) {}
    void startUpdate(const QByteArray &bytes)
    {
        tree.writeFile("../download/upgrade/F0.bin", bytes);
        writer->setUpgradeFilePath(QStringLiteral("../download/upgrade/F0.bin"));
        writer->upgradeState.store(1);
    }
    QVector<int> pagesSent()
    {
        QVector<int> pages;
        for (const auto &c : peer.commands())
            if (c.code == 0x27)
                pages << u16(c.payload, 8);
        return pages;
    }
    // Answers each page with the next scripted (result, page); page 0 means
    // the page just received.
    void script(std::deque<std::pair<int, int>> answers)
    {
        peer.setAutoAnswer(0x27, false);
        m_answers = std::move(answers);
        peer.setCommandHandler([this](const Command &c) {
            if (c.code != 0x27)
                return;
            std::pair<int, int> a;
            {
                QMutexLocker lock(&m_lock);
                if (m_answers.empty())
                    return;
                a = m_answers.front();
                m_answers.pop_front();
            }
            const int page = a.second ? a.second : u16(c.payload, 8);
            QByteArray r(3, '\0');
            r[0] = char(page & 0xFF);
            r[1] = char(page >> 8);
            r[2] = char(a.first);
            peer.sendReport(0x28, r);
        });
    }

private:
    QMutex m_lock;
    std::deque<std::pair<int, int>> m_answers;
};

} // namespace

TEST_F(CcmFirmware, ImageOf513BytesGoesAsTwoPagesWithThePaddingInTheCrc)
{
    startLink();
    const QByteArray img = image(513);
    startUpdate(img);
    ASSERT_TRUE(eventually([&] { return writer->upgradeState.load() == 0; }, 10000));

    QVector<Command> pages;
    for (const auto &c : peer.commands())
        if (c.code == 0x27)
            pages << c;
    ASSERT_EQ(pages.size(), 2);
    QByteArray padded = img + QByteArray(1024 - 513, char(0xFF));
    for (int i = 0; i < 2; ++i) {
        const QByteArray &p = pages[i].payload;
        ASSERT_EQ(p.size(), 524);
        EXPECT_EQ(uint32_t(u16(p, 0) | (u16(p, 2) << 16)), 513u);
        EXPECT_EQ(u16(p, 4), 2);
        EXPECT_EQ(u16(p, 6), crcBitwise(padded));
        EXPECT_EQ(u16(p, 8), i + 1);
        EXPECT_EQ(p.mid(10, 512), padded.mid(512 * i, 512));
        EXPECT_EQ(u16(p, 522), crcBitwise(padded.mid(512 * i, 512)));
    }
    EXPECT_EQ(writer->imageSize.load(), 0);
}

TEST_F(CcmFirmware, PageResultsGiveNextPageResendAndEnd)
{
    struct Case {
        const char *name;
        std::deque<std::pair<int, int>> answers;
        QVector<int> pages;
        int endState;
    };
    const Case cases[] = {
        {"next, next, next", {{0, 0}, {0, 0}, {0, 0}}, {1, 2, 3}, 0},
        {"resend page 1, then next", {{1, 1}, {0, 0}, {0, 0}, {0, 0}}, {1, 1, 2, 3}, 0},
        {"module ends after page 2", {{0, 0}, {2, 0}}, {1, 2}, 2},
        {"page outside the image abandons", {{1, 9}}, {1}, 2},
        {"page 0 abandons", {{1, 0xFFFF}}, {1}, 2},
    };
    startLink();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = pagesSent().size();
        script(c.answers);
        startUpdate(image(1500)); // three pages
        ASSERT_TRUE(eventually([&] { return writer->upgradeState.load() != 1; }, 10000));
        // real time for a page sent after the end
        QThread::msleep(50);
        EXPECT_EQ(pagesSent().mid(before), c.pages);
        EXPECT_EQ(writer->upgradeState.load(), c.endState);
        writer->upgradeState.store(0);
        ASSERT_TRUE(eventually([&] { return writer->imageSize.load() == 0; }));
    }
}

namespace {

// A clock that yields no real time, for the thousands of loop passes of a stall.
class CcmFirmwareStall : public CcmFirmware {
protected:
    CcmFirmwareStall() : CcmFirmware(0) {}
};

} // namespace

TEST_F(CcmFirmwareStall, StalledModuleEndsTheTransfer)
{
    peer.setAutoAnswer(0x27, false);
    linkWithoutReader();
    startWriter();
    startUpdate(image(2000));
    ASSERT_TRUE(eventually([&] { return writer->upgradeState.load() == 2; }, 60000));
    // with no real time passing the writer may give up before the peer has
    // read the page off the socket
    ASSERT_TRUE(eventually([&] { return !pagesSent().isEmpty(); }));
    EXPECT_EQ(pagesSent().value(0), 1);
    EXPECT_EQ(writer->imageSize.load(), 0);
}

TEST_F(CcmFirmware, ImageLargerThanTheBufferIsRefused)
{
    linkWithoutReader();
    startWriter();
    startUpdate(image(649728 + 1));
    ASSERT_TRUE(eventually([&] { return writer->upgradeState.load() == 2; }));
    // real time in which a page would go out
    QThread::msleep(50);
    EXPECT_EQ(peer.countCommands(0x27), 0);
}
