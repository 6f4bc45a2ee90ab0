// Backgrounds held once: every screen that asks for the same file gets the
// same pixels, also after the pixmap cache let them go, and an opaque
// picture is kept without alpha in three bytes a pixel, shown as it is,
// its rows in memory only while they are drawn.
#include "ResidentPages.h"
#include "TempWorkTree.h"

#include "widgets/BandedPicture.h"
#include "widgets/ScreenPicture.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmapCache>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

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

namespace {

// Rows that differ from their neighbours in every byte, so that a band
// decoded into the wrong rows or with a wrong difference shows.
QImage rowsPicture(int width, int height, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int i = 0; i < image.bytesPerLine(); ++i)
            line[i] = uchar(i * 7 + y * 13 + (i * y) % 11);
    }
    return image;
}

} // namespace

// The rows of a banded picture come back exactly as they were, whatever
// the band and page layout; rows let go give their pages back, and a
// sweep lets go only of the bands not drawn since the one before.
TEST(ScreenPicture, BandsLetGoOfTheirPagesAndComeBackExactly)
{
    constexpr int kRows = CBandedPicture::kBandRows;
    struct Case {
        int width;
        int height;
        QImage::Format format;
    };
    // 256: bands of whole pages; 1280: the panel's width; 333: rows padded
    // to four bytes, bands across page edges; one short last band; opaque
    // (three bytes a pixel) and with alpha (four).
    for (const Case &c : {Case{256, 7 * kRows, QImage::Format_RGB888}, Case{1280, 720, QImage::Format_RGB888},
                          Case{333, 5 * kRows + 3, QImage::Format_RGB888},
                          Case{333, 5 * kRows + 3, QImage::Format_ARGB32_Premultiplied}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(c.width).arg(c.height).arg(int(c.format)).toStdString());
        const QImage original = rowsPicture(c.width, c.height, c.format);
        QImage image;
        CBandedPicture *bands = CBandedPicture::make(original, &image);
        ASSERT_NE(bands, nullptr);
        ASSERT_EQ(image.constBits(), bands->pixels());
        EXPECT_EQ(image, original);
        const std::size_t bytes = bands->mappedBytes();
        const int pages = uitest::pagesInMemory(bands->pixels(), bytes);

        bands->releaseAll();
        EXPECT_EQ(bands->heldBands(), 0);
        EXPECT_EQ(uitest::pagesInMemory(bands->pixels(), bytes), 0) << "of " << pages << ": rows padded to whole pages";

        // one row of the third band, then all of it
        bands->restore(QRect(5, 2 * kRows + 1, 1, 1));
        EXPECT_EQ(bands->heldBands(), 1);
        for (int y = 2 * kRows; y < 3 * kRows; ++y)
            ASSERT_EQ(0, std::memcmp(image.constScanLine(y), original.constScanLine(y),
                                     std::size_t(original.width() * original.depth() / 8)))
                << "row " << y;
        bands->restoreAll();
        EXPECT_EQ(image, original) << "every pixel after all bands came back";

        // drawn since the last sweep: kept once, then let go
        bands->sweep(); // every band was drawn by restoreAll
        EXPECT_EQ(bands->heldBands(), bands->bandCount());
        bands->restore(QRect(0, 0, c.width, 1));
        EXPECT_TRUE(bands->sweep());
        EXPECT_EQ(bands->heldBands(), 1) << "only the band drawn since the last sweep";
        EXPECT_FALSE(bands->sweep());
        EXPECT_EQ(bands->heldBands(), 0);
        bands->restoreAll();
        EXPECT_EQ(image, original);
    }
    // A smooth background, as the theme's are: its compressed copy is a
    // small part of its size (no band keeps a block of its full size).
    {
        QImage smooth(1280, 720, QImage::Format_RGB888);
        for (int y = 0; y < smooth.height(); ++y)
            for (int x = 0; x < smooth.width(); ++x)
                smooth.setPixelColor(x, y, QColor(0x10 + x / 64, 0x18 + y / 48, 0x30 + (x + y) / 96));
        QImage image;
        CBandedPicture *bands = CBandedPicture::make(smooth, &image);
        ASSERT_NE(bands, nullptr);
        bands->restore(QRect(0, 0, smooth.width(), 1));
        bands->sweep(); // packs all bands but the one drawn
        const std::size_t partly = bands->packedBytes();
        EXPECT_GT(partly, 0U);
        bands->releaseAll();
        EXPECT_GT(bands->packedBytes(), partly);
        EXPECT_LT(bands->packedBytes(), bands->mappedBytes() / 16);
        bands->restoreAll();
        EXPECT_EQ(image, smooth);
    }
    QImage unused;
    EXPECT_EQ(CBandedPicture::make(QImage(4, 4, QImage::Format_RGB32), &unused), nullptr)
        << "only RGB888 pictures are banded";
}

// A shown picture not drawn for two sweeps holds none of its pixels;
// drawing part of it brings back only the rows drawn, and a full paint
// brings back the stored picture, every pixel. Opaque (a background) or
// with alpha (the tiles' glow).
TEST(ScreenPicture, AnIdlePictureHoldsNoPixelsUntilDrawnAgain)
{
    constexpr int kWide = 256; // a band of whole pages either way
    constexpr int kTall = 7 * CBandedPicture::kBandRows;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    testsupport::TempWorkTree tree;
    struct Case {
        const char *name;
        bool alpha;
        QImage::Format held;
    };
    for (const Case &c : {Case{"idle.png", false, QImage::Format_RGB888},
                          Case{"glow.png", true, QImage::Format_ARGB32_Premultiplied}}) {
        SCOPED_TRACE(c.name);
        const QString file = tree.path(QLatin1String(c.name));
        QImage stored = rowsPicture(kWide, kTall).convertToFormat(QImage::Format_ARGB32);
        if (c.alpha)
            for (int y = 0; y < kTall; ++y)
                for (int x = 0; x < kWide; ++x)
                    stored.setPixel(x, y, (stored.pixel(x, y) & 0x00ffffffU) | (uint((x + y) % 256) << 24));
        ASSERT_TRUE(stored.save(file, "PNG"));
        const QImage expected = QImage(file).convertToFormat(c.held);

        QWidget screen;
        auto *label = new QLabel(&screen);
        label->resize(kWide, kTall);
        screenlook::showPicture(label, file);
        screen.show();
        const QImage pixels = label->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_EQ(pixels.format(), c.held);
        const uchar *start = pixels.constBits();
        const std::size_t bytes = std::size_t(pixels.bytesPerLine()) * kTall;
        ASSERT_GT(uitest::pagesInMemory(start, bytes), 0);

        screenlook::sweepPictures();
        screenlook::sweepPictures();
        EXPECT_EQ(uitest::pagesInMemory(start, bytes), 0) << "an idle picture keeps its pixels";

        // the top band only
        label->grab(QRect(0, 0, kWide, 4));
        EXPECT_EQ(uitest::pagesInMemory(start, bytes),
                  int(std::size_t(pixels.bytesPerLine()) * CBandedPicture::kBandRows / page))
            << "rows nobody drew came back";
        EXPECT_EQ(pixels.copy(0, 0, kWide, CBandedPicture::kBandRows),
                  expected.copy(0, 0, kWide, CBandedPicture::kBandRows));

        label->grab();
        EXPECT_EQ(pixels, expected) << "every pixel after a full paint";
        if (!c.alpha) {
            // let go again: what the label shows is the stored picture
            screenlook::sweepPictures();
            screenlook::sweepPictures();
            EXPECT_EQ(label->grab().toImage().convertToFormat(QImage::Format_RGB32),
                      expected.convertToFormat(QImage::Format_RGB32));
        }
        EXPECT_EQ(label->pixmap(Qt::ReturnByValue).cacheKey(), screenlook::sharedPicture(file).cacheKey())
            << "still the one shared picture";
    }
}
