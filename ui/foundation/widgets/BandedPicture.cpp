#include "widgets/BandedPicture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t pageBytes()
{
    static const std::size_t bytes = std::size_t(::sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// The pictures alive now, for the sweep. Never destroyed: pictures held by
// static caches are let go after the statics of this file are gone.
std::vector<CBandedPicture *> &livePictures()
{
    static auto *const live = new std::vector<CBandedPicture *>;
    return *live;
}

} // namespace

CBandedPicture *CBandedPicture::make(const QImage &picture, QImage *image)
{
    *image = QImage();
    const QImage::Format format = picture.format();
    if (picture.isNull() || (format != QImage::Format_RGB888 && format != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    // Rows padded so that every band is whole pages: a page shared by two
    // bands could never be let go.
    const std::size_t rowAlign = std::lcm(std::size_t(4), pageBytes() / std::gcd(pageBytes(), std::size_t(kBandRows)));
    const int bpl = int(roundUp(std::size_t(picture.bytesPerLine()), rowAlign));
    const std::size_t bytes = std::size_t(bpl) * std::size_t(picture.height());
    const std::size_t mapped = roundUp(bytes, pageBytes());
    void *pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
    auto *pixels = static_cast<uchar *>(pages);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(pixels + std::size_t(y) * std::size_t(bpl), picture.constScanLine(y),
                    std::size_t(picture.bytesPerLine()));
    std::unique_ptr<CBandedPicture> self(new CBandedPicture(pixels, mapped, picture.width(), picture.height(), bpl));
    self->m_bands.resize(std::size_t((self->m_height + kBandRows - 1) / kBandRows));
    *image = QImage(pixels, self->m_width, self->m_height, bpl, format, &CBandedPicture::destroy, self.get());
    if (image->isNull())
        return nullptr;
    livePictures().push_back(self.get());
    scheduleSweep();
    return self.release();
}

CBandedPicture::CBandedPicture(uchar *pixels, std::size_t mapped, int width, int height, int bytesPerLine)
    : m_pixels(pixels), m_mapped(mapped), m_width(width), m_height(height), m_bytesPerLine(bytesPerLine)
{
}

CBandedPicture::~CBandedPicture()
{
    std::vector<CBandedPicture *> &live = livePictures();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    ::munmap(m_pixels, m_mapped);
}

void CBandedPicture::scheduleSweep()
{
    // owned by the application: gone with it
    static QPointer<QTimer> timer;
    if (!timer) {
        if (!QCoreApplication::instance())
            return;
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(kSweepMs);
        QObject::connect(timer, &QTimer::timeout, &CBandedPicture::sweepAll);
    }
    if (!timer->isActive())
        timer->start();
}

void CBandedPicture::sweepAll()
{
    bool anyHeld = false;
    for (CBandedPicture *picture : livePictures())
        if (picture->sweep())
            anyHeld = true;
    if (anyHeld)
        scheduleSweep();
}

void CBandedPicture::destroy(void *self) { delete static_cast<CBandedPicture *>(self); }

// Each band on its own: a row stored as its difference to the row above
// (smooth backgrounds turn into runs of small values), then compressed.
// The pixels never change, so a band is packed once, from its rows while
// still held.
void CBandedPicture::packBand(int index)
{
    Band &band = m_bands[std::size_t(index)];
    const int first = index * kBandRows;
    const int n = std::min(kBandRows, m_height - first);
    QByteArray rows(n * m_bytesPerLine, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(rows.data());
    const uchar *line = m_pixels + std::size_t(first) * std::size_t(m_bytesPerLine);
    std::memcpy(out, line, std::size_t(m_bytesPerLine));
    for (int r = 1; r < n; ++r) {
        const uchar *above = line + std::size_t(r - 1) * std::size_t(m_bytesPerLine);
        const uchar *here = above + m_bytesPerLine;
        uchar *to = out + std::size_t(r) * std::size_t(m_bytesPerLine);
        for (int i = 0; i < m_bytesPerLine; ++i)
            to[i] = uchar(here[i] - above[i]);
    }
    // appended, not kept: a compressed block keeps the capacity of its
    // input, about the band's full size
    const QByteArray packed = qCompress(rows);
    band.offset = m_packed.size();
    band.size = packed.size();
    band.packed = true;
    m_packed.append(packed);
}

void CBandedPicture::unpackBand(int index)
{
    Band &band = m_bands[std::size_t(index)];
    const QByteArray rows = qUncompress(reinterpret_cast<const uchar *>(m_packed.constData()) + band.offset, band.size);
    const int first = index * kBandRows;
    const int n = std::min(kBandRows, m_height - first);
    if (rows.size() != n * m_bytesPerLine)
        return; // cannot happen with bands packed here; never write past the band
    const auto *in = reinterpret_cast<const uchar *>(rows.constData());
    uchar *line = m_pixels + std::size_t(first) * std::size_t(m_bytesPerLine);
    std::memcpy(line, in, std::size_t(m_bytesPerLine));
    for (int r = 1; r < n; ++r) {
        const uchar *above = line + std::size_t(r - 1) * std::size_t(m_bytesPerLine);
        uchar *here = line + std::size_t(r) * std::size_t(m_bytesPerLine);
        const uchar *diff = in + std::size_t(r) * std::size_t(m_bytesPerLine);
        for (int i = 0; i < m_bytesPerLine; ++i)
            here[i] = uchar(above[i] + diff[i]);
    }
    band.held = true;
}

// Only whole pages inside the band go (bands are whole pages but for a
// layout that cannot be padded so): a page shared with the next band keeps
// its rows, which read as they were, never as zero.
void CBandedPicture::releaseBand(int index)
{
    Band &band = m_bands[std::size_t(index)];
    if (!band.packed)
        packBand(index);
    band.held = false;
    band.drawn = false;
    const std::size_t begin = std::size_t(index) * kBandRows * std::size_t(m_bytesPerLine);
    const bool last = index + 1 == bandCount();
    const std::size_t end = last ? m_mapped : begin + std::size_t(kBandRows) * std::size_t(m_bytesPerLine);
    const std::size_t from = roundUp(begin, pageBytes());
    const std::size_t to = end / pageBytes() * pageBytes();
    if (to > from)
        ::madvise(m_pixels + from, to - from, MADV_DONTNEED);
}

void CBandedPicture::restore(const QRect &area)
{
    const QRect rows = area.intersected(QRect(0, 0, m_width, m_height));
    if (rows.isEmpty())
        return;
    for (int b = rows.top() / kBandRows; b <= rows.bottom() / kBandRows; ++b) {
        if (!m_bands[std::size_t(b)].held)
            unpackBand(b);
        m_bands[std::size_t(b)].drawn = true;
    }
    scheduleSweep();
}

bool CBandedPicture::sweep()
{
    bool anyHeld = false;
    for (int b = 0; b < bandCount(); ++b) {
        Band &band = m_bands[std::size_t(b)];
        if (!band.held)
            continue;
        if (band.drawn) {
            band.drawn = false;
            anyHeld = true;
        } else {
            releaseBand(b);
        }
    }
    m_packed.squeeze(); // no room kept for bands packed later
    return anyHeld;
}

void CBandedPicture::releaseAll()
{
    for (int b = 0; b < bandCount(); ++b)
        if (m_bands[std::size_t(b)].held)
            releaseBand(b);
    m_packed.squeeze();
}

int CBandedPicture::heldBands() const
{
    return int(std::count_if(m_bands.begin(), m_bands.end(), [](const Band &b) { return b.held; }));
}
