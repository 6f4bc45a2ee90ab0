// The language dialog: the names of [SYSTEM] "listView" of the theme (or
// the eleven built-in names when it is missing or empty), one row per
// language the theme store loaded, no more. A tap makes its row the pending
// choice and puts the countdown back to 10 s; OK, or the end of the
// countdown of a shown dialog, makes the pending choice the language in
// force (SYSTEM_UI_LANGUAGE), stores it as [SYS] "language" of
// sys_param_DC.ini, closes and emits returnClose, which the hub passes on as
// sigReForLanguageChange.
//
// However it closes, the highlighted row goes back to the language in force.
// A hide from outside (the main window's close-all step, or the opener being
// hidden) pauses the countdown and drops the pending choice.
//
// Opening sequence (factory settings): initUIText();
// countdownLabel()->resetLimit(10, ""); restartTimer(); show().
//
// Theme: rect "LanguageSetForm/LanguageSetForm", rect and style
// "LanguageSetForm/pFrame" and "pOKBtn", style "LanguageSetForm/listView",
// numbers "LanguageSetForm/iconSize" (row height) and "iconNum" (rows shown
// before the list scrolls), fonts "LanguageSetForm/textsize1" and "textsize2".
#pragma once

#include <QModelIndex>
#include <QStringList>
#include <QWidget>

class QFrame;
class QListWidget;
class TimerLabel;

class LanguageSetForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChoiceSeconds = 10;

    explicit LanguageSetForm(QWidget *parent);
    ~LanguageSetForm() override;

    // Rebuilds the list and highlights the language in force.
    void initUIText();

    TimerLabel *countdownLabel() const { return pOKBtn; }
    QListWidget *languageList() const { return m_list; }
    int pendingChoice() const { return m_pending; }

    // The names of the languages offered, in index order.
    static QStringList languageNames();
    // Languages of the theme store: one past the highest index any text has.
    static int loadedLanguageCount();

public slots:
    void showClick(QModelIndex index);
    void settingLanguageSelected();

signals:
    void returnClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    // The countdown's end acts as OK only on a shown dialog.
    void on_countdown_timeout();

private:
    void setupUI();
    // Highlights the row of SYSTEM_UI_LANGUAGE, or none when it has no row.
    void highlightLanguageInForce();

    QFrame *pFrame = nullptr;
    QListWidget *m_list = nullptr;
    TimerLabel *pOKBtn = nullptr;
    int m_pending = 0;
};
