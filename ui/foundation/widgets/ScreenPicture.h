// Screen pictures (backgrounds, the tiles' glow) as one shared pixmap per file: every
// screen that shows the same background holds the same pixels, however often
// it is built and whatever the pixmap cache has let go of meanwhile. A
// picture without a transparent pixel is kept in one buffer without alpha,
// three bytes a pixel (or the screen's own format where that is smaller).
// Opaque or with alpha, the picture is held in bands of rows that give their
// memory back while no label draws them (see CBandedPicture): an idle
// screen holds a compressed copy of its background, not the full picture.
//
//   screenlook::showPicture(label, SpecSetting::getPicture(key));
//
// GUI thread only. A file that does not load gives a null pixmap and is
// tried again on the next call.
#pragma once

#include <QPixmap>
#include <QString>

class QLabel;

namespace screenlook {

// The picture whole (rows let go are decoded again).
QPixmap sharedPicture(const QString &file);

// Shows the shared picture on a label, stretched to it only where the sizes
// differ: a stretched label keeps a converted copy of its picture. The label
// holds it only while shown: hidden, it lets go of it (and the picture goes
// when no other label shows it); shown again, it takes it back.
// Before it paints, the label makes the rows it draws whole again.
void showPicture(QLabel *label, const QString &file);

// Lets go of the rows of pictures that no label drew since the last
// sweep. Runs by itself a few seconds after drawing while rows are held.
void sweepPictures();

} // namespace screenlook
