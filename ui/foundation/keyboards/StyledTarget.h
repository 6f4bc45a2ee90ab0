// The field a keyboard edits, with the theme key of its normal style: the
// keyboard marks the field it edits and gives the last one its style back.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

struct StyledTarget {
    QPointer<QWidget> widget;
    QString styleKey;

    void restoreStyle() const;
    void clear();
};
