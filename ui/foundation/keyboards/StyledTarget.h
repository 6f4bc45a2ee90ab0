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

// A keyboard that edits two kinds of field moves to target, of the kind of
// cur: the field of the other kind gets its style back and is forgotten, the
// field of this kind edited before (prev) gets its style back, and target
// wears the style of markKey until the keyboard moves on.
void markTarget(StyledTarget &cur, StyledTarget &prev, StyledTarget &otherCur, StyledTarget &otherPrev, QWidget *target,
                QString styleKey, const QString &markKey);
