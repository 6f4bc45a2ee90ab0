// The cells of a record list read on one line: every header and cell text of
// the visible tables of a screen, in the font the table draws it with, fits
// its column (a date and time that wraps onto two lines reads as two values).
#pragma once

#include "ScreenCheck.h"

#include "UiGlobals.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>

namespace tablecells {

// What the item delegate keeps free beside the text, both sides together.
constexpr int kTextMarginPx = 8;

inline QStringList wrapped(QWidget *screen)
{
    QStringList faults;
    for (QTableView *view : screen->findChildren<QTableView *>()) {
        if (!view->isVisible())
            continue;
        const QAbstractItemModel *model = view->model();
        for (int c = 0; c < model->columnCount(); ++c) {
            const int width = view->columnWidth(c);
            const auto fits = [&](const QVariant &text, const QVariant &font, const QFont &fallback) {
                const QFont f = font.isValid() ? font.value<QFont>() : fallback;
                return QFontMetrics(f).horizontalAdvance(text.toString()) + kTextMarginPx <= width;
            };
            const QVariant header = model->headerData(c, Qt::Horizontal);
            if (!fits(header, model->headerData(c, Qt::Horizontal, Qt::FontRole), view->horizontalHeader()->font()))
                faults << QStringLiteral("header %1 \"%2\" wider than %3").arg(c).arg(header.toString()).arg(width);
            for (int r = 0; r < model->rowCount(); ++r) {
                const QModelIndex i = model->index(r, c);
                const QVariant text = model->data(i);
                if (!fits(text, model->data(i, Qt::FontRole), view->font()))
                    faults << QStringLiteral("row %1 column %2 \"%3\" wider than %4")
                                  .arg(r)
                                  .arg(c)
                                  .arg(text.toString())
                                  .arg(width);
            }
        }
    }
    return faults;
}

// Every state in every language.
inline void expectOneLine(const QString &screen, const QList<uitest::ScreenState> &states)
{
    const int saved = SYSTEM_UI_LANGUAGE;
    for (int lang = 0; lang < uitest::languageCount(); ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const uitest::ScreenState &state : states) {
            std::unique_ptr<QWidget> w = state.build();
            w->show();
            QApplication::processEvents();
            const QStringList faults = wrapped(w.get());
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(screen) << " / " << qPrintable(state.name) << " / "
                                          << qPrintable(uitest::languageSuffix(lang)) << ":\n"
                                          << qPrintable(faults.join(QLatin1Char('\n')));
        }
    }
    SYSTEM_UI_LANGUAGE = saved;
}

} // namespace tablecells
