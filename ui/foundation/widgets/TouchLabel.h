// The clickable label of the touch screen: values, buttons and menu entries.
// A finger lift (left release) over the label emits clicked(name, -1); the
// screen connects it to one slot and branches on the name, which is also the
// label's object name:
//
//   auto *value = new TouchLabel(QStringLiteral("vlabMaxPowerValue"), this);
//   connect(value, &TouchLabel::clicked, this, &Screen::on_TouchLabel_clicked);
//
// Call setText through a TouchLabel pointer: textChanged then fires only when
// the shown text really changes (QLabel::setText through a base pointer
// changes the text silently).
#pragma once

#include "widgets/HoverHand.h"

#include <QLabel>
#include <QString>

class TouchLabel : public HoverHand<QLabel> {
    Q_OBJECT
public:
    // Centred, frameless, no focus, word wrap on, object name = name.
    TouchLabel(QString name, QWidget *parent);
    ~TouchLabel() override;

    QString name() const { return m_name; }

public slots:
    // Sets the text and emits textChanged when it differs from the shown one.
    void setText(const QString &text);

signals:
    void clicked(QString, int);
    void textChanged(QString newText);

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QString m_name;
};
