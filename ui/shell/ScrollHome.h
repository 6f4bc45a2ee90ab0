// One home page: the tiles of up to two guns and the page arrows. A tile is
// a push button with the gun's connector picture ("btn" + gun), the
// connection label above it ("labelTop" + gun), the status label below it
// ("Gun1Label" + gun) and the glow behind it ("MBtn1Below" + gun); the page
// stack (SmoothStackedWidget) refreshes them by these names.
//
// Touching a tile emits appClicked with the tile's entry (its gunIndex names
// the gun); the arrows emit returnPageIndex (0 previous, 1 next) unless a
// prompt is over the home screen (iswichSetCVDEnable 2). GUI thread only.
#pragma once

#include "AppRes.h"

#include <QIcon>
#include <QList>
#include <QPalette>
#include <QTableWidget>

class QPushButton;
class TouchLabel;

class ScrollHome : public QTableWidget {
    Q_OBJECT
public:
    explicit ScrollHome(QWidget *parent);
    ~ScrollHome() override;

    // Builds page pageNo (1 for the first) with columns tiles per row, each
    // column width / 2 wide and each row height high.
    void InitHome(int pageNo, int columns, int width, int height, QList<AppRes> entries);
    QWidget *newAppIcon(AppRes &entry);
    QPushButton *newAppButton(QWidget *container, AppRes &entry);

    // The main window's idle tick counter, zeroed by a press on the page.
    int *idleCounter = nullptr;

    int pageNo() const { return m_pageNo; }
    int columns() const { return m_columnCount; }
    const QList<AppRes> &entries() const { return m_appList; }
    TouchLabel *lastArrow() const { return m_labLast; }
    TouchLabel *nextArrow() const { return m_labNext; }

signals:
    void appClicked(AppRes *entry);
    void returnPageIndex(int direction);

public slots:
    void onIcon();
    void on_TouchLabel_click(QString name);
    // Column 1 hidden while the page's first gun is half of a double-gun pair.
    void on_MainvlabDualImg_clicked(int pageIndex);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_iconSize = 0;
    int m_pageNo = 0;
    int m_columnCount = 0;
    QList<AppRes> m_appList;
    int m_appCount = 0;
    QPalette m_textPalette;
    TouchLabel *m_labLast = nullptr;
    TouchLabel *m_labNext = nullptr;
    int m_configIconSize = 0;
};

// A tile button's icon: the picture file drawn, scaled and smoothed, into a
// transparent square of the given side (no icon for a side of 0).
QIcon tileIcon(const QString &file, int side);
// Sets the button's tile icon; squares no tile shows any more are let go.
void setTileIcon(QPushButton *button, const QString &file, int side);
// Squares kept for the tiles now.
int tileSquaresHeld();

// Puts every tile button "btn1".."btn<gun count>" found below root back on
// its rest rect, so that one pressed and released elsewhere is not left shifted.
void restoreTileButtons(QWidget *root);
