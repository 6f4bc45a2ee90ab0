// Push button whose look follows the finger: the theme's press style while
// pressed, its release style otherwise. A button created under a disabled
// parent takes the theme's disabled value style and keeps it; the button does
// not restyle itself when it is enabled or disabled later. clicked() and the
// other push-button signals work as usual.
//
//   styles  "SetAuthListForm/vlabSave_MouseButtonRelease"  enabled, released
//           "SetAuthListForm/vlabSave_MouseButtonPress"    enabled, pressed
//           "FactoryParameterForm/vlabMaxPowerValue"       created disabled
#pragma once

#include <QPushButton>

class TouchButton : public QPushButton {
    Q_OBJECT
public:
    explicit TouchButton(QWidget *parent);
    ~TouchButton() override;

protected:
    bool event(QEvent *e) override;
};
