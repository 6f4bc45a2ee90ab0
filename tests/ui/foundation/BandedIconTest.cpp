// An icon over a banded picture looks as the icon of the pixmap in every
// mode and size, and holds none of its pixels while nobody draws it.
#include "widgets/BandedIcon.h"
#include "ResidentPages.h"
#include "widgets/BandedPicture.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kSide = 128; // rows of 512 bytes: a band is two whole pages

// A round gun picture on a transparent square, as the tiles have.
QPixmap square()
{
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 120, 230, 200));
    painter.drawEllipse(QRect(4, 4, kSide - 8, kSide - 8));
    painter.end();
    return pixmap;
}

QImage look(const QIcon &icon, int side, QIcon::Mode mode)
{
    return icon.pixmap(side, side, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(BandedIcon, LooksAsThePixmapsIconAndLetsGoWhileNotDrawn)
{
    const QPixmap picture = square();
    const QIcon plain(picture);
    const QIcon banded = bandedIcon(picture);
    ASSERT_FALSE(banded.isNull());
    EXPECT_EQ(banded.availableSizes(), plain.availableSizes());
    EXPECT_EQ(banded.actualSize(QSize(2 * kSide, 2 * kSide)), plain.actualSize(QSize(2 * kSide, 2 * kSide)));

    const QImage held = banded.pixmap(kSide, kSide).toImage();
    const uchar *start = held.constBits();
    const std::size_t bytes = std::size_t(held.bytesPerLine()) * kSide;
    CBandedPicture::sweepAll();
    CBandedPicture::sweepAll();
    EXPECT_EQ(uitest::pagesInMemory(start, bytes), 0) << "an icon nobody draws keeps its pixels";

    struct Case {
        int side;
        QIcon::Mode mode;
    };
    for (const Case &c : {Case{kSide, QIcon::Normal}, Case{kSide, QIcon::Disabled}, Case{kSide / 2, QIcon::Normal}}) {
        SCOPED_TRACE(QStringLiteral("%1 px, mode %2").arg(c.side).arg(int(c.mode)).toStdString());
        CBandedPicture::sweepAll();
        CBandedPicture::sweepAll();
        EXPECT_EQ(look(banded, c.side, c.mode), look(plain, c.side, c.mode));
    }

    // painted straight onto a device, as a style may
    CBandedPicture::sweepAll();
    CBandedPicture::sweepAll();
    QImage drawn(kSide, kSide, QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    QImage expected = drawn;
    {
        QPainter onDrawn(&drawn);
        banded.paint(&onDrawn, drawn.rect());
        QPainter onExpected(&expected);
        plain.paint(&onExpected, expected.rect());
    }
    EXPECT_EQ(drawn, expected);
}
