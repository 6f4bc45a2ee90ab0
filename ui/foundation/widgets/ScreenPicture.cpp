#include "widgets/ScreenPicture.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QScreen>

namespace screenlook {

namespace {

// Screens of this depth or less have a pixel format smaller than three bytes;
// the pixmap takes that one by itself.
constexpr int kNarrowScreenDepth = 16;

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
    QHash<QString, QPixmap> &loaded = pictures();
    for (auto it = loaded.begin(); it != loaded.end();)
        it = it.value().isDetached() ? loaded.erase(it) : std::next(it);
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
        }
        return false;
    }

private:
    QString m_file;
};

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
    // is transparent. Opaque, it needs three bytes a pixel, not four; the
    // pixmap would turn RGB888 back into the screen's 32-bit format unless
    // told not to.
    Qt::ImageConversionFlags flags = Qt::AutoColor;
    if (opaque32(image) && !narrowScreen()) {
        image = image.convertToFormat(QImage::Format_RGB888);
        flags = Qt::NoFormatConversion;
    }
    const QPixmap picture = QPixmap::fromImage(std::move(image), flags);
    loaded.insert(file, picture);
    return picture;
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
