// The charge record screen driven by a finger: a tap on a record opens its
// details with the export in sight and one numbering with the list, a drag
// on the list scrolls it without choosing a record, and the list comes back.
#include "ChargeRecordFixture.h"

#include "widgets/TouchButton.h"

#include <QFile>
#include <QFrame>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

class ChargeRecordTouch : public ChargeRecordTest {
protected:
    static QRect onScreen(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }
    // Whether a tap on the widget's middle reaches it in its window.
    static bool reachable(QWidget *w)
    {
        QWidget *window = w->window();
        QWidget *hit = window->childAt(w->mapTo(window, w->rect().center()));
        return hit == w || (hit && w->isAncestorOf(hit));
    }
};

} // namespace

TEST_F(ChargeRecordTouch, TappedRecordShowsItsDetailsAndTheExportUnderTheListsNumber)
{
    storeMany(4);
    ChargeRecordForm *form = open();
    host->show();
    auto *details = form->findChild<QFrame *>(QStringLiteral("pFrameMiddle"));
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->isVisible()) << "the list first";
    // The list says that a record opens.
    auto *hint = form->findChild<QLabel *>(QStringLiteral("vlabRowHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Touch a record to see its details"));

    tapRow(form, 0);
    ASSERT_TRUE(details->isVisible());
    EXPECT_EQ(text(form, "vlabMidText2Value"), form->recordModel()->index(0, 0).data().toString())
        << "the newest record is No. 1 in the list and in its details";
    auto *exportButton = form->findChild<TouchButton *>(QStringLiteral("vlabSaveData"));
    for (const char *name : {"vlabSaveData", "vlabPrev", "vlabNext", "vlabList"}) {
        auto *b = form->findChild<TouchButton *>(QLatin1String(name));
        ASSERT_TRUE(b) << name;
        EXPECT_TRUE(b->isVisible()) << name;
        EXPECT_TRUE(QRect(0, 0, uitest::kScreenWidth, uitest::kScreenHeight).contains(onScreen(b))) << name;
        EXPECT_TRUE(reachable(b)) << name;
    }
    ASSERT_TRUE(exportButton);

    // Older steps to the next number of the list.
    QTest::mouseClick(form->findChild<TouchButton *>(QStringLiteral("vlabPrev")), Qt::LeftButton);
    EXPECT_EQ(text(form, "vlabMidText2Value"), QStringLiteral("2"));

    QTest::mouseClick(form->findChild<TouchButton *>(QStringLiteral("vlabList")), Qt::LeftButton);
    EXPECT_FALSE(details->isVisible());
    EXPECT_TRUE(form->recordView()->isVisible());
}

TEST_F(ChargeRecordTouch, DragOnTheListScrollsItAndChoosesNoRecord)
{
    storeMany(11);
    ChargeRecordForm *form = open();
    host->show();
    QTableView *view = form->recordView();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "a page of eleven rows scrolls in its list";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(QRect(0, 0, uitest::kScreenWidth, uitest::kScreenHeight).contains(onScreen(view)));
    const int row = form->currentRow();
    QWidget *port = view->viewport();
    const QPoint start(port->width() / 2, port->height() - 20);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, start);
    for (int dy = 10; dy <= 200; dy += 10) {
        QMouseEvent move(QEvent::MouseMove, start - QPoint(0, dy), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 200));
    EXPECT_GT(bar->value(), 0) << "the list moved with the finger";
    EXPECT_EQ(form->currentRow(), row) << "a drag is no choice";
    EXPECT_FALSE(form->detailsShown());
}

// The export button of the details writes the whole result to the card and
// says so; without a card it says that and writes nothing.
TEST_F(ChargeRecordTouch, ExportButtonWritesTheResultToTheCard)
{
    storeMany(3);
    ChargeRecordForm *form = open();
    host->show();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    tapRow(form, 0);
    auto *exportButton = form->findChild<TouchButton *>(QStringLiteral("vlabSaveData"));
    ASSERT_TRUE(exportButton && exportButton->isVisible());
    const QStringList pattern{QStringLiteral("chargingRecord_*.csv")};

    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().at(0).toString(), SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage3")));
    EXPECT_TRUE(QDir(cardFolder()).entryList(pattern, QDir::Files).isEmpty());

    ASSERT_TRUE(makeCard());
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.last().at(0).toString(), SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.vMessage2")));
    const QStringList files = QDir(cardFolder()).entryList(pattern, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(cardFolder() + QLatin1Char('/') + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 4) << "the title line and the three records";
}
