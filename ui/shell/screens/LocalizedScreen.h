// The base of the opened screens' interfaces: a screen whose texts follow
// the current language.
#pragma once

#include <QWidget>

class ILocalizedScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Fonts and texts of the current language.
    virtual void initUIText() = 0;
};

// A screen of one gun.
class IGunScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setGunNo(int gun) = 0;
    virtual int gunNo() const = 0;
};
