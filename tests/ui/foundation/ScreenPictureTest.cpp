// Backgrounds held once: every screen that asks for the same file gets the
// same pixels, also after the pixmap cache let them go, and an opaque
// picture is kept without alpha.
#include "TempWorkTree.h"

#include "widgets/ScreenPicture.h"

#include <QColor>
#include <QImage>
#include <QPixmapCache>
#include <gtest/gtest.h>

namespace {

// A picture stored with an alpha channel: all opaque, or with one
// transparent pixel.
QString writePicture(testsupport::TempWorkTree &tree, const QString &name, bool transparentPixel)
{
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(QColor(0x13, 0x22, 0x38));
    if (transparentPixel)
        image.setPixelColor(3, 3, QColor(0, 0, 0, 0));
    const QString path = tree.path(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

} // namespace

TEST(ScreenPicture, OneCopyPerFileAndNoAlphaWhereNoPixelNeedsIt)
{
    testsupport::TempWorkTree tree;
    struct Case {
        const char *name;
        bool transparentPixel;
    };
    for (const Case &c : {Case{"opaque.png", false}, Case{"cutout.png", true}}) {
        SCOPED_TRACE(c.name);
        const QString file = writePicture(tree, QLatin1String(c.name), c.transparentPixel);
        const QPixmap first = screenlook::sharedPicture(file);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.size(), QSize(64, 40));
        EXPECT_EQ(first.hasAlphaChannel(), c.transparentPixel);
        // another screen built later, the pixmap cache emptied meanwhile
        QPixmapCache::clear();
        const QPixmap second = screenlook::sharedPicture(file);
        EXPECT_EQ(second.cacheKey(), first.cacheKey()) << "the same pixels, not a second copy";
    }
}

TEST(ScreenPicture, AFileThatDoesNotLoadIsTriedAgain)
{
    testsupport::TempWorkTree tree;
    const QString file = tree.path(QStringLiteral("later.png"));
    EXPECT_TRUE(screenlook::sharedPicture(file).isNull());
    writePicture(tree, QStringLiteral("later.png"), false);
    EXPECT_FALSE(screenlook::sharedPicture(file).isNull()) << "a missing picture is not remembered as missing";
}
