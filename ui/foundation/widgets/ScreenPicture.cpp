#include "widgets/ScreenPicture.h"

#include "widgets/BandedPicture.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QStyle>

namespace screenlook {

namespace {

// Screens of this depth or less have a pixel format smaller than three bytes;
// the pixmap takes that one by itself.
constexpr int kNarrowScreenDepth = 16;

struct Loaded {
    QPixmap picture;
    CBandedPicture *bands = nullptr; // lives as long as the picture's pixels
};

QHash<QString, Loaded> &pictures()
{
    static QHash<QString, Loaded> loaded;
    return loaded;
}

bool everyPixelOpaque(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0xff)
                return false;
        }
    }
    return true;
}

bool narrowScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->depth() <= kNarrowScreenDepth;
}

bool opaque32(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
        return true;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return everyPixelOpaque(image);
    default:
        return false;
    }
}

// Drops the pictures no label shows any more: the table is then their only holder.
void releaseUnshown()
{
    QHash<QString, Loaded> &loaded = pictures();
    for (auto it = loaded.begin(); it != loaded.end();)
        it = it.value().picture.isDetached() ? loaded.erase(it) : std::next(it);
}

// The rows a label is about to draw of its picture, whole again.
void restoreDrawn(QLabel *label, const QString &file, const QRect &exposed)
{
    const auto found = pictures().constFind(file);
    if (found == pictures().constEnd() || !found->bands)
        return;
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    if (shown.cacheKey() != found->picture.cacheKey())
        return;
    if (label->hasScaledContents()) {
        found->bands->restoreAll();
    } else {
        const Qt::LayoutDirection dir = label->layoutDirection();
        const QRect at = QStyle::alignedRect(dir, QStyle::visualAlignment(dir, label->alignment()), shown.size(),
                                             label->contentsRect());
        found->bands->restore(exposed.translated(-at.topLeft()));
    }
}

void place(QLabel *label, const QPixmap &picture)
{
    if (!picture.isNull())
        label->setPixmap(picture);
    label->setScaledContents(!picture.isNull() && picture.size() != label->size());
}

// A screen built once stays while hidden (the in-charge screen between
// charges): its label holds the picture only while shown, and a picture no
// label shows is let go.
class PictureWhileShown : public QObject {
public:
    PictureWhileShown(QLabel *label, const QString &file) : QObject(label), m_file(file)
    {
        setObjectName(QLatin1String(kFilterName));
        label->installEventFilter(this);
    }
    void setFile(const QString &file) { m_file = file; }
    static constexpr const char *kFilterName = "screenlook.pictureWhileShown";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *label = static_cast<QLabel *>(watched);
        if (event->type() == QEvent::Hide) {
            label->clear();
            releaseUnshown();
        } else if (event->type() == QEvent::Show && label->pixmap(Qt::ReturnByValue).isNull()) {
            place(label, sharedPicture(m_file));
        } else if (event->type() == QEvent::Paint) {
            restoreDrawn(label, m_file, static_cast<QPaintEvent *>(event)->rect());
        }
        return false;
    }

private:
    QString m_file;
};

} // namespace

void sweepPictures() { CBandedPicture::sweepAll(); }

QPixmap sharedPicture(const QString &file)
{
    QHash<QString, Loaded> &loaded = pictures();
    const auto found = loaded.constFind(file);
    if (found != loaded.constEnd()) {
        if (found->bands)
            found->bands->restoreAll();
        return found->picture;
    }
    QImage image(file);
    if (image.isNull())
        return QPixmap();
    // A PNG saved with an alpha channel decodes as ARGB32 even when no pixel
    // is transparent. Opaque, it needs three bytes a pixel, not four; the
    // pixmap would turn RGB888 back into the screen's 32-bit format unless
    // told not to.
    Qt::ImageConversionFlags flags = Qt::AutoColor;
    Loaded entry;
    if (opaque32(image) && !narrowScreen()) {
        image = image.convertToFormat(QImage::Format_RGB888);
        flags = Qt::NoFormatConversion;
    } else if (image.hasAlphaChannel()) {
        // the format a pixmap with alpha takes anyway
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        flags = Qt::NoFormatConversion;
    }
    if (flags == Qt::NoFormatConversion) {
        QImage banded;
        entry.bands = CBandedPicture::make(image, &banded);
        if (entry.bands)
            image = std::move(banded);
    }
    entry.picture = QPixmap::fromImage(std::move(image), flags);
    loaded.insert(file, entry);
    return entry.picture;
}

void showPicture(QLabel *label, const QString &file)
{
    place(label, sharedPicture(file));
    auto *keeper = label->findChild<PictureWhileShown *>(QLatin1String(PictureWhileShown::kFilterName),
                                                         Qt::FindDirectChildrenOnly);
    if (keeper)
        keeper->setFile(file);
    else
        new PictureWhileShown(label, file);
}

} // namespace screenlook
