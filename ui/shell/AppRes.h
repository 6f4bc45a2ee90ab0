// One gun tile of a home page, copied into the page's list.
#pragma once

#include <QMetaType>
#include <QRect>
#include <QString>

struct AppRes {
    QString title; // first text of the connection label: gun label and "# "
    QString iconPath; // button picture before the first refresh ("mainwidget/MBtn1NoCon")
    QRect iconRect; // button position inside its page at the last touch; null until then
    int resIndex = 0; // index in the page's list (0 or 1)
    int gunIndex = 0; // gun number 1..12
    int iconSize = 0; // side of the square button icon
};

Q_DECLARE_METATYPE(AppRes *)
