// A touch label for a value longer than its field (a central-system URL of
// up to 255 characters): text() stays the whole value, for the keyboard that
// edits it and for whoever reads it back, while a value that does not fit is
// drawn from its start (scheme and host) to an ellipsis at the right end.
#pragma once

#include "widgets/TouchLabel.h"

class ElidedTouchLabel : public TouchLabel {
    Q_OBJECT
    // What the field draws: the text, or its start and the ellipsis.
    Q_PROPERTY(QString shownText READ shownText)
public:
    using TouchLabel::TouchLabel;

    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
