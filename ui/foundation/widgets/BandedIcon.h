// An icon over a banded picture (see CBandedPicture): it behaves as an icon
// made from the pixmap (sizes, disabled and active looks), and before it
// hands the pixmap out or paints it, it makes the picture whole again. Its
// memory is let go while no button draws it.
//
//   button->setIcon(bandedIcon(square));
//
// GUI thread only.
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon of the picture: banded when the picture can be (32-bit with
// alpha or 24-bit RGB), else the plain icon of the pixmap.
QIcon bandedIcon(const QPixmap &picture);
