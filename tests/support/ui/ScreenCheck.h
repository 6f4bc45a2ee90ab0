// The one rule every screen test follows, under the default theme:
//
//   QList<uitest::ScreenState> states = {
//       {"idle", [] { return makeMyScreenIdle(); }},
//       {"charging", [] { return makeMyScreenCharging(); }},
//   };
//   uitest::expectScreensClean("MyForm", states);      // check mode, geometry, text fit
//   uitest::shootScreens("MyForm", states);            // PNGs into <build>/screenshots/MyForm/
//
// For every language of the theme and every state, the state is built with
// the store in check mode: no layout, font, number or text key may fall back
// to its default, no picture may be missing, the screen lies inside the
// 1280 x 800 display, every visible child lies inside the screen (inside its
// scroll area's content when it scrolls), and no
// visible label or button text is cut. The developer then looks at the PNGs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace uitest {

struct ScreenState {
    QString name;
    // Builds the state in the current language and returns the widget to
    // check and grab (a screen, or a 1280 x 800 host holding it).
    std::function<std::unique_ptr<QWidget>()> build;
};

struct ScreenFindings {
    QStringList missing; // keys the store answered with a default, pictures that do not load
    QStringList outside; // widgets outside the display or the screen
    QStringList cut; // visible texts that do not fit their widget
    bool clean() const { return missing.isEmpty() && outside.isEmpty() && cut.isEmpty(); }
    QString describe() const;
};

// The display the screens are laid out for.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// On the 10.1-inch panel a text is read at arm's length from this cap height
// up, and a finger hits a target from this size up.
constexpr int kReadableCapPx = 18;
constexpr int kTouchPx = 48;

// An empty 1280 x 800 window in the theme's background colour, as the main
// window stands for a screen that is a child of it.
std::unique_ptr<QWidget> makeHost();

// Number and font suffixes of the theme's languages.
int languageCount();
QString languageSuffix(int language);

// Checks an already built widget (geometry and text fit only).
ScreenFindings checkWidget(QWidget *screen);
// Builds with the store in check mode and checks the result.
ScreenFindings checkScreen(const std::function<std::unique_ptr<QWidget>()> &build);

// Every state in every language must be clean (GoogleTest expectations).
void expectScreensClean(const QString &screen, const QList<ScreenState> &states);

// Visible texts (labels, buttons, line edits) drawn below the readable cap
// height, and visible enabled touch widgets (buttons, touch labels) smaller
// than the touch size, among the widget's children.
QStringList smallTexts(QWidget *screen);
QStringList smallTargets(QWidget *screen);
// Every state in every language has neither (GoogleTest expectations).
void expectReadableAndTouchable(const QString &screen, const QList<ScreenState> &states);

// Writes <build>/screenshots/<screen>/<state>_<suffix>.png for every state
// and language (QWidget::grab); returns the files written.
QStringList shootScreens(const QString &screen, const QList<ScreenState> &states);
QString screenshotDir();

} // namespace uitest
