// Screen-sized pictures (backgrounds) as one shared pixmap per file: every
// screen that shows the same background holds the same pixels, however often
// it is built and whatever the pixmap cache has let go of meanwhile. A
// picture without a transparent pixel is kept in one buffer without alpha.
//
//   label->setPixmap(screenlook::sharedPicture(SpecSetting::getPicture(key)));
//
// GUI thread only. A file that does not load gives a null pixmap and is
// tried again on the next call.
#pragma once

#include <QPixmap>
#include <QString>

namespace screenlook {

QPixmap sharedPicture(const QString &file);

} // namespace screenlook
