#include "widgets/ScreenPicture.h"

#include <QHash>
#include <QImage>

namespace screenlook {

namespace {

QHash<QString, QPixmap> &pictures()
{
    static QHash<QString, QPixmap> loaded;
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

} // namespace

QPixmap sharedPicture(const QString &file)
{
    QHash<QString, QPixmap> &loaded = pictures();
    const auto found = loaded.constFind(file);
    if (found != loaded.constEnd())
        return found.value();
    QImage image(file);
    if (image.isNull())
        return QPixmap();
    // A PNG saved with an alpha channel decodes as ARGB32 even when no pixel
    // is transparent; the pixmap would then convert it into a second buffer
    // of the same size, which the heap keeps after the first is freed. The
    // change to RGB32 happens in place, and the pixmap takes the buffer.
    const QImage::Format format = image.format();
    if ((format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied) && everyPixelOpaque(image))
        image.convertTo(QImage::Format_RGB32);
    const QPixmap picture = QPixmap::fromImage(std::move(image));
    loaded.insert(file, picture);
    return picture;
}

} // namespace screenlook
