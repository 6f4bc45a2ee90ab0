/*
 * Draws one keypad key and reports a left press with its current character.
 */
#include "NumLabel.h"

#include <QMouseEvent>

// The base is initialised before the members, so it reads name before keyName moves it out.
NumLabel::NumLabel(QString name, QString caption, char value, QWidget *parent)
    : TouchLabel(name, parent), keyName(std::move(name)), keyText(std::move(caption)), value(value)
{
    setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPointSize(15);
    setFont(f);
    setStyleSheet(QStringLiteral("border:2px groove gray;border-radius:10px;padding:2px 4px;"));
    setText(keyText);
}

NumLabel::~NumLabel() = default;

void NumLabel::mousePressEvent(QMouseEvent *event)
{
    if (event && event->button() == Qt::LeftButton)
        emit clicked(keyName, value);
}
