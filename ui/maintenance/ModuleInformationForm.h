// Power module information: the modules as the charger control module last
// reported them (refreshed once a second from a copy of the module records),
// and the AC contactor toggle, which the module link sends on as 0x49.
//
// The layout selector iScreen_size picks the large arrangement (0: modules as
// rows, 20 a page) or the seven-inch one (1: modules as columns, 5 a page,
// the page count following the current module count).
//
// Theme: "ModuleInformationForm/..." rects of every widget, "vlabHead0" to
// "vlabHead10", numbers "iRowCount", "iColumnCount", "iDefaultSectionSize",
// "iFixedHeight", "iRowHeight", styles "pFrame", "vlabHead", "vlabModules",
// "vlabModulesValue", "pTableWidget", fonts "textsize1" to "textsize4";
// "ParameterSetForm/cancelLabel" style, "ParameterSetForm/textsize1".
#pragma once

#include "screens/RecordScreens.h"

#include <cstdint>

class QFrame;
class QLabel;
class QTableWidget;
class TouchButton;
class TouchLabel;
struct _SYS_ModuleInfo;

// Toggle state of the AC contactor command; kept while the process runs.
extern int iACContactor;

class ModuleInformationForm : public IModuleInformationForm {
    Q_OBJECT
public:
    static constexpr int kLargeRows = 20;
    static constexpr int kLargePages = 2;
    static constexpr int kSmallColumns = 5;
    static constexpr int kLayoutLarge = 0;
    static constexpr int kLayoutSmall = 1;
    static const char *const kContactorOnStyle;
    static const char *const kContactorOffStyle;

    explicit ModuleInformationForm(QWidget *parent);
    ~ModuleInformationForm() override;

    QTimer *refreshTimer() override { return m_timer; }
    void initUIText() override;

    int currentPage() const { return iCurrentPage; }
    int pageCount() const { return iPageCount; }
    QTableWidget *table() const { return pTableWidget; }
    TouchLabel *contactorLabel() const { return vlabACContactor; }
    TouchButton *prevButton() const { return vlabPrevPage; }
    TouchButton *nextButton() const { return vlabNextPage; }
    TouchLabel *cancelButton() const { return cancelLabel; }

public slots:
    void on_vlabACContactor_clicked();
    void on_vlabPrevPage_clicked();
    void on_vlabNextPage_clicked();
    void refreshModuleData();

private:
    void setupUI();
    void setupUIValue();
    void UpdatePageData();
    void UpdatePageData_size_7();
    void UpdateButton();
    void fill();
    void putCell(int row, int column, const QString &text);
    // The current page's modules, one a row or one a column; empty slots after them.
    void putModules(const _SYS_ModuleInfo &info, int perPage, bool modulePerColumn);

    int iCurrentPage = 1;
    int iPageCount = 1;
    int iRowCount = 0;
    int iColumnCount = 0;
    QTimer *m_timer = nullptr;
    TouchLabel *cancelLabel = nullptr;
    QFrame *pFrame = nullptr;
    QFrame *FrameLine = nullptr;
    TouchLabel *vlabACContactor = nullptr;
    QLabel *vlabModules = nullptr;
    QLabel *vlabvlabModulesValue = nullptr;
    QLabel *m_heads[11] = {};
    QTableWidget *pTableWidget = nullptr;
    TouchButton *vlabPrevPage = nullptr;
    TouchButton *vlabNextPage = nullptr;
};
