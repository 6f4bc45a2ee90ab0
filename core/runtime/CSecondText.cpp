#include "runtime/CSecondText.h"

#include <QDateTime>
#include <QString>

#include <cstdlib>
#include <cstring>

namespace {

// How long a thread that finds another making the second's text waits for
// it (a conversion takes microseconds) before it makes its own.
constexpr int kWaitLooks = 4000;
constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint64_t kKeyMix = 0x9E3779B97F4A7C15ull;

// The second and zone a thread has taken on to make the text of.
std::atomic<uint64_t> g_claim{0};

uint64_t claimKey(qint64 secs, uint64_t zone) { return (uint64_t(secs) * kKeyMix) ^ zone; }

} // namespace

CSecondText::Slot &CSecondText::slot()
{
    static Slot s;
    return s;
}

uint64_t CSecondText::zoneKey()
{
    // The zone set in the environment; a change takes effect at once.
    uint64_t h = kFnvBasis;
    const char *zone = std::getenv("TZ");
    if (!zone)
        return h;
    for (const char *c = zone; *c; ++c)
        h = (h ^ uint8_t(*c)) * kFnvPrime;
    return h ^ 1;
}

bool CSecondText::read_(qint64 secs, uint64_t zone, char *buffer)
{
    Slot &s = slot();
    const uint64_t before = s.seq.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    const qint64 heldSecs = s.secs.load(std::memory_order_relaxed);
    const uint64_t heldZone = s.zone.load(std::memory_order_relaxed);
    uint64_t words[3];
    for (int i = 0; i < 3; ++i)
        words[i] = s.words[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) != before || heldSecs != secs || heldZone != zone)
        return false;
    std::memcpy(buffer, words, TEXT_CHARS);
    buffer[TEXT_CHARS] = '\0';
    return true;
}

void CSecondText::publish_(qint64 secs, uint64_t zone, const char *text)
{
    Slot &s = slot();
    uint64_t seq = s.seq.load(std::memory_order_relaxed);
    // another thread is publishing: its text serves, or the next caller makes it
    if ((seq & 1) || !s.seq.compare_exchange_strong(seq, seq + 1, std::memory_order_acquire))
        return;
    std::atomic_thread_fence(std::memory_order_release);
    uint64_t words[3] = {};
    std::memcpy(words, text, TEXT_CHARS);
    s.secs.store(secs, std::memory_order_relaxed);
    s.zone.store(zone, std::memory_order_relaxed);
    for (int i = 0; i < 3; ++i)
        s.words[i].store(words[i], std::memory_order_relaxed);
    s.seq.store(seq + 2, std::memory_order_release);
}

void CSecondText::make(qint64 secs, char *buffer)
{
    const QByteArray text =
        QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1();
    const int n = qMin(int(TEXT_CHARS), text.size());
    std::memcpy(buffer, text.constData(), size_t(n));
    std::memset(buffer + n, 0, size_t(TEXT_CHARS + 1 - n));
}

void CSecondText::text(qint64 secs, char *buffer)
{
    const uint64_t zone = zoneKey();
    if (read_(secs, zone, buffer))
        return;
    const uint64_t key = claimKey(secs, zone);
    uint64_t claimed = g_claim.load(std::memory_order_relaxed);
    if (claimed != key && g_claim.compare_exchange_strong(claimed, key)) {
        make(secs, buffer);
        publish_(secs, zone, buffer);
        return;
    }
    // Another thread makes this second's text: wait a moment for it.
    for (int i = 0; i < kWaitLooks; ++i) {
        if (read_(secs, zone, buffer))
            return;
    }
    make(secs, buffer);
    publish_(secs, zone, buffer);
}
