// Time texts received from a central system: every reader and converter over
// any text and offset (the first two bytes give the offset in minutes). The
// outputs stay terminated within their buffers, zone offsets stay within
// +-14:00, and a fixed clock makes "now" the same for every run.
#include "FuzzTarget.h"

#include "COcppTime.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"
#include "runtime/ZoneSuffix.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

class FixedClock : public tcu::Clock {
public:
    qint64 nowMs() override { return 1709647629250LL; }
    void sleepMs(quint32) override {}
};

// A buffer of exactly n bytes, so that a write past it is caught.
class Out {
public:
    explicit Out(size_t n) : m_n(n), m_bytes(new char[n]) { std::memset(m_bytes.get(), 'x', n); }
    char *get() { return m_bytes.get(); }
    bool terminated() const { return std::memchr(m_bytes.get(), 0, m_n) != nullptr; }

private:
    size_t m_n;
    std::unique_ptr<char[]> m_bytes;
};

void requireTerminated(const Out &out, const char *what) { fuzz::require(out.terminated(), what); }

} // namespace

TCU_FUZZ_TARGET(time_texts)
{
    if (size < 2)
        return 0;
    FixedClock fixed;
    tcu::Clock *previous = tcu::setClock(&fixed);

    const int offset = int(int16_t(uint16_t(data[0] | data[1] << 8)));
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    const char *in = exact.get();

    My_Timestamp ts;
    const uint32_t epoch = ts.Get_MY_timestamp(offset, in);
    Out utc(21);
    ts.MY_timestamp_to_Utctime(offset, epoch, utc.get());
    requireTerminated(utc, "UTC text of a timestamp");

    Out normalised(25);
    CUtil::transUTCtimeToStdtime(in, normalised.get(), offset);
    requireTerminated(normalised, "normalised time text");
    (void)CUtil::checkDateTimeFormat(in, QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ"));

    for (auto convert :
         {COcppTime::transLocalTimeToUTCtime, COcppTime::transUTCtimeToStdtime, COcppTime::transUTCtimeToLocaltime}) {
        Out out(25);
        convert(in, out.get(), offset);
        requireTerminated(out, "OCPP time text");
    }
    Out current(25);
    COcppTime::getCurrentTime(current.get(), in);
    requireTerminated(current, "current time from a compact text");

    int64_t instant = 0;
    int millis = -1;
    if (COcppTime::parseReceivedTime(in, instant, &millis)) {
        fuzz::require(millis >= 0 && millis <= 999, "milliseconds of a received time");
        // the same wall time read as UTC lies within 14 hours of the instant
        int64_t plain = 0;
        const std::string wall = QString::fromLatin1(in).trimmed().left(19).toStdString() + "Z";
        fuzz::require(COcppTime::parseReceivedTime(wall.c_str(), plain), "the wall time of a received time reads");
        fuzz::require(std::llabs(plain - instant) <= int64_t(kMaxZoneOffsetMinutes) * 60, "zone within +-14:00");
    }
    bool inRange = true;
    const int zone = zoneSuffixSeconds(QString::fromLatin1(in), &inRange);
    fuzz::require(std::abs(zone) <= kMaxZoneOffsetMinutes * 60, "zone suffix within +-14:00");

    tcu::setClock(previous);
    return 0;
}
