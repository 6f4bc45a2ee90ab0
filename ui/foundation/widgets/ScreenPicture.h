// Screen-sized pictures (backgrounds) as one shared pixmap per file: every
// screen that shows the same background holds the same pixels, however often
// it is built and whatever the pixmap cache has let go of meanwhile. A
// picture without a transparent pixel is kept in one buffer without alpha,
// three bytes a pixel (or the screen's own format where that is smaller).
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

QPixmap sharedPicture(const QString &file);

// Shows the shared picture on a label, stretched to it only where the sizes
// differ: a stretched label keeps a converted copy of its picture. The label
// holds it only while shown: hidden, it lets go of it (and the picture goes
// when no other label shows it); shown again, it takes it back.
void showPicture(QLabel *label, const QString &file);

} // namespace screenlook
