/*
 * Puts a banded picture behind a QIcon. bandedIcon() makes the banded copy and hands it to an
 * engine, which leaves sizes, modes and states to an ordinary QIcon over the same pixmap, but
 * restores the bands before that icon paints or gives out a pixmap.
 */
#include "widgets/BandedIcon.h"

#include "widgets/BandedPicture.h"

#include <QIconEngine>
#include <QImage>

namespace {

class CBandedIconEngine : public QIconEngine {
public:
    // bands lives as long as the pixels the icon holds.
    CBandedIconEngine(const QPixmap &picture, CBandedPicture *bands) : m_icon(picture), m_bands(bands) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Comes before the painting: pages given back by a sweep read as zero until unpacked. It
        // also marks the bands drawn, so they outlast the next sweep.
        m_bands->restoreAll();
        m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        m_bands->restoreAll();
        return m_icon.pixmap(size, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // Needs only dimensions, so released bands stay released.
        return m_icon.actualSize(size, mode, state);
    }

    QIconEngine *clone() const override { return new CBandedIconEngine(*this); }

    void virtual_hook(int id, void *data) override
    {
        switch (id) {
        case QIconEngine::AvailableSizesHook: {
            auto &arg = *static_cast<QIconEngine::AvailableSizesArgument *>(data);
            arg.sizes = m_icon.availableSizes(arg.mode, arg.state);
            break;
        }
        case QIconEngine::IsNullHook:
            *static_cast<bool *>(data) = m_icon.isNull();
            break;
        default:
            QIconEngine::virtual_hook(id, data);
            break;
        }
    }

private:
    QIcon m_icon; // the pixmap's own icon: sizes, modes and their caching
    CBandedPicture *m_bands;
};

} // namespace

QIcon bandedIcon(const QPixmap &picture)
{
    QImage banded;
    CBandedPicture *bands = CBandedPicture::make(picture.toImage(), &banded);
    if (!bands)
        return QIcon(picture);
    // NoFormatConversion keeps the pixmap on the mapped pages; a converted copy would not show
    // what restoreAll() unpacks.
    return QIcon(new CBandedIconEngine(QPixmap::fromImage(std::move(banded), Qt::NoFormatConversion), bands));
}
