// Backgrounds held once: every screen that asks for the same file gets the
// same pixels, also after the pixmap cache let them go, and an opaque
// picture is kept without alpha in three bytes a pixel, shown as it is.
#include "TempWorkTree.h"

#include "widgets/ScreenPicture.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmapCache>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 40;

// A picture stored with an alpha channel: all opaque, or with one
// transparent pixel. A dark gradient with one-step changes, as the theme's
// backgrounds have: a 16-bit format would band it.
QImage picture(bool transparentPixel)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixelColor(x, y, QColor(0x0f + x % 5, 0x17 + y % 7, 0x22 + (x + y) % 3));
    if (transparentPixel)
        image.setPixelColor(3, 3, QColor(0, 0, 0, 0));
    return image;
}

QString writePicture(testsupport::TempWorkTree &tree, const QString &name, bool transparentPixel)
{
    QString path = tree.path(name);
    EXPECT_TRUE(picture(transparentPixel).save(path, "PNG"));
    return path;
}

} // namespace

TEST(ScreenPicture, OneCopyPerFileAndNoAlphaWhereNoPixelNeedsIt)
{
    testsupport::TempWorkTree tree;
    struct Case {
        const char *name;
        bool transparentPixel;
        int depth; // bits a pixel held
    };
    for (const Case &c : {Case{"opaque.png", false, 24}, Case{"cutout.png", true, 32}}) {
        SCOPED_TRACE(c.name);
        const QString file = writePicture(tree, QLatin1String(c.name), c.transparentPixel);
        const QPixmap first = screenlook::sharedPicture(file);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.size(), QSize(kWidth, kHeight));
        EXPECT_EQ(first.hasAlphaChannel(), c.transparentPixel);
        EXPECT_EQ(first.depth(), c.depth);
        // another screen built later, the pixmap cache emptied meanwhile
        QPixmapCache::clear();
        const QPixmap second = screenlook::sharedPicture(file);
        EXPECT_EQ(second.cacheKey(), first.cacheKey()) << "the same pixels, not a second copy";
    }
}

// A label of the picture's size shows the shared pixmap itself, pixel for
// pixel; only a label of another size stretches it (and keeps a copy).
TEST(ScreenPicture, ShownUnchangedAndStretchedOnlyWhereTheSizeDiffers)
{
    testsupport::TempWorkTree tree;
    const QString file = writePicture(tree, QStringLiteral("shown.png"), false);
    const QImage expected = picture(false).convertToFormat(QImage::Format_RGB32);
    struct Case {
        QSize label;
        bool stretched;
    };
    for (const Case &c : {Case{QSize(kWidth, kHeight), false}, Case{QSize(2 * kWidth, kHeight), true}}) {
        SCOPED_TRACE(c.label.width());
        QLabel label;
        label.resize(c.label);
        screenlook::showPicture(&label, file);
        EXPECT_EQ(label.hasScaledContents(), c.stretched);
        EXPECT_EQ(label.pixmap(Qt::ReturnByValue).cacheKey(), screenlook::sharedPicture(file).cacheKey());
        if (c.stretched)
            continue;
        const QImage shown = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_EQ(shown, expected) << "the look of the stored picture, every pixel";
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

// A screen kept while hidden holds no background: hidden, its label lets go
// of the picture and the picture goes when no other label shows it; shown
// again, the label shows the picture as before. A label still shown keeps
// a picture it shares with a hidden one.
TEST(ScreenPicture, AHiddenScreenLetsGoOfItsBackgroundAndTakesItBackWhenShown)
{
    testsupport::TempWorkTree tree;
    const QString file = writePicture(tree, QStringLiteral("hidden.png"), false);
    const QImage expected = picture(false).convertToFormat(QImage::Format_RGB32);
    QWidget screen;
    auto *background = new QLabel(&screen);
    background->resize(kWidth, kHeight);
    screenlook::showPicture(background, file);
    screen.show();
    const qint64 loaded = screenlook::sharedPicture(file).cacheKey();
    ASSERT_EQ(background->pixmap(Qt::ReturnByValue).cacheKey(), loaded);

    screen.hide();
    EXPECT_TRUE(background->pixmap(Qt::ReturnByValue).isNull()) << "a hidden screen holds its background";
    EXPECT_NE(screenlook::sharedPicture(file).cacheKey(), loaded)
        << "the picture stayed loaded with no label showing it";

    screen.show();
    ASSERT_FALSE(background->pixmap(Qt::ReturnByValue).isNull()) << "shown again without its background";
    EXPECT_FALSE(background->hasScaledContents());
    EXPECT_EQ(background->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

    // Another screen still showing the same picture keeps it.
    QWidget other;
    auto *shared = new QLabel(&other);
    shared->resize(kWidth, kHeight);
    screenlook::showPicture(shared, file);
    other.show();
    const qint64 kept = shared->pixmap(Qt::ReturnByValue).cacheKey();
    screen.hide();
    EXPECT_EQ(screenlook::sharedPicture(file).cacheKey(), kept) << "a picture still shown was dropped";
    EXPECT_EQ(shared->pixmap(Qt::ReturnByValue).cacheKey(), kept);
}
