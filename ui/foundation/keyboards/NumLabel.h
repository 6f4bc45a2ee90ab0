// A key of the numeric keypad that acts when the finger touches it: a left
// press emits clicked(name, character). Its release still emits the touch
// label's clicked(name, -1), which the keypad leaves unconnected.
#pragma once

#include "widgets/TouchLabel.h"

class NumLabel : public TouchLabel {
    Q_OBJECT
public:
    // Centred caption, its own font and frame; value is the key character.
    NumLabel(QString name, QString caption, char value, QWidget *parent);
    ~NumLabel() override;

    void setValue(char v) { value = v; }
    char getValue() const { return value; }

signals:
    void clicked(QString name, char value);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString keyName;
    QString keyText;
    char value;
};
