// A picture whose pixels need not stay in memory while nothing draws them. They sit in pages of their own beside a compressed copy of
// each band of rows (made when the band is first let go, off the path that
// shows the picture); a band not drawn for a while gives its pages back to
// the system, and drawing asks for the rows it needs first, which decodes
// only those bands again. A screen background painted once and then left
// alone costs its compressed copy, not its full size.
//
//   QImage image;
//   CBandedPicture *bands = CBandedPicture::make(picture, &image);
//   bands->restore(rowsAboutToBeDrawn);   // before each paint
//
// Every picture made here is swept a few seconds after its last drawing
// (sweepAll), again while some band stays held. The object lives as long
// as the image's pixels (the last copy of the image, or of a pixmap made
// from it without conversion, deletes it). GUI thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <cstddef>
#include <vector>

class CBandedPicture {
public:
    static constexpr int kBandRows = 16;

    // The picture copied into pages of its own; *image shows them. nullptr
    // (and a null *image) when the picture is neither RGB888 nor
    // premultiplied ARGB32 (the formats pixmaps keep as they are) or the
    // pages cannot be had.
    static CBandedPicture *make(const QImage &picture, QImage *image);

    ~CBandedPicture();
    CBandedPicture(const CBandedPicture &) = delete;
    CBandedPicture &operator=(const CBandedPicture &) = delete;

    // Makes the rows of the area whole again and marks them drawn.
    void restore(const QRect &area);
    void restoreAll() { restore(QRect(0, 0, m_width, m_height)); }
    // Lets go of the bands not drawn since the last sweep; true while some
    // band is still held.
    bool sweep();
    // Sweeps every picture made here; runs by itself kSweepMs after drawing.
    static void sweepAll();
    static constexpr int kSweepMs = 5000;
    // Lets go of every band.
    void releaseAll();

    int bandCount() const { return int(m_bands.size()); }
    int heldBands() const;
    const uchar *pixels() const { return m_pixels; }
    std::size_t mappedBytes() const { return m_mapped; }
    // Memory the compressed copy takes (a band is packed when first let go).
    std::size_t packedBytes() const { return std::size_t(m_packed.capacity()); }

private:
    struct Band {
        int offset = 0; // its bytes in m_packed
        int size = 0;
        bool packed = false;
        bool held = true;
        bool drawn = false;
    };

    CBandedPicture(uchar *pixels, std::size_t mapped, int width, int height, int bytesPerLine);
    static void destroy(void *self);
    static void scheduleSweep();
    void packBand(int index);
    void unpackBand(int index);
    void releaseBand(int index);

    uchar *m_pixels;
    std::size_t m_mapped;
    int m_width;
    int m_height;
    int m_bytesPerLine;
    std::vector<Band> m_bands;
    // Every band's rows as differences to the row above, compressed, one
    // after the other in one block of their own size.
    QByteArray m_packed;
};
