// The power module information screen: the decoding of the 17-byte entries,
// both arrangements and their paging, and the AC contactor toggle up to the
// module peer.
#include "ModuleScreensFixture.h"

#include "ModuleEntryText.h"
#include "ModuleInformationForm.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstring>

namespace {

// An entry from its 17 wire bytes.
_SYS_PowerModule entry(const std::array<uint8_t, 17> &bytes)
{
    // The copy length is sizeof m, so this relies on the struct being packed to the 17 bytes of
    // the wire entry.
    _SYS_PowerModule m;
    std::memcpy(&m, bytes.data(), sizeof m);
    return m;
}

// Module i carries i + 1 in the byte shown in column 0, so rows can be told apart.
void reportModules(int count)
{
    moduleInfoUpdate([count](_SYS_ModuleInfo &info) {
        info.moduleCount = uint8_t(count);
        for (int i = 0; i < MODULE_RECORDS; ++i) {
            // All records are cleared, also those past count, so a lower count leaves no entry of
            // an earlier call behind.
            std::memset(&info.modules[i], 0, sizeof info.modules[i]);
            if (i < count)
                info.modules[i].byte1 = uint8_t(i + 1);
        }
    });
}

} // namespace

// Puts module records in place, opens the form as its menu does and reads the table back as text.
// Tests that change the records while the form is open call refreshModuleData() themselves instead
// of waiting for the timer. The contactor tests follow a click into the shared record and, with
// the link started, on to the peer.
class ModuleInformationTest : public MaintenanceScreenTest {
protected:
    void SetUp() override
    {
        MaintenanceScreenTest::SetUp();
        // This global outlives a test and the base class does not reset it, so it is cleared
        // before and after each one.
        iACContactor = 0;
        host = uitest::makeHost();
        host->show();
    }
    void TearDown() override
    {
        // Destroys the form with its parent before the base class stops the link, deletes the guns
        // and unloads the settings.
        host.reset();
        iACContactor = 0;
        MaintenanceScreenTest::TearDown();
    }
    // As the settings menu opens it.
    ModuleInformationForm *open()
    {
        // Built on the first call and reused after that, so a second open() in a test shows what
        // the same form kept or reset.
        if (!form)
            form = new ModuleInformationForm(host.get());
        // Starting a running timer would begin its interval anew.
        if (!form->refreshTimer()->isActive())
            form->refreshTimer()->start(1000);
        form->initUIText();
        form->show();
        return form;
    }
    QString cell(int row, int column) const
    {
        QTableWidgetItem *item = form->table()->item(row, column);
        // A missing item reads differently from an empty one, so a test that expects "" also
        // proves that the item exists.
        return item ? item->text() : QStringLiteral("<none>");
    }
    // Column 0 of the rows in use, "" for an empty row.
    QStringList firstColumn(int rows) const
    {
        QStringList list;
        for (int r = 0; r < rows; ++r)
            list << cell(r, 0);
        return list;
    }
    static QStringList numbers(int from, int to, int rows)
    {
        // With from above to, as in numbers(1, 0, 20), only the padding remains: twenty empty
        // strings. numbers(21, 39, 20) gives nineteen numbers and one empty string.
        QStringList list;
        for (int n = from; n <= to; ++n)
            list << QString::number(n);
        while (list.size() < rows)
            list << QString();
        return list;
    }

    std::unique_ptr<QWidget> host;
    // Owned by host through the Qt parent, so it is not deleted here.
    ModuleInformationForm *form = nullptr;
};

TEST_F(ModuleInformationTest, EntryFieldsAreDecodedIntoTheirColumns)
{
    struct Case {
        const char *name;
        // Words have the low byte first: 0x9D, 0x08 is 0x089D = 2205, shown as 220.5. Temperatures
        // carry an offset of 50, so raw 0 reads -50 and raw 255 reads 205. The two status words
        // are shown in hexadecimal without leading zeros.
        std::array<uint8_t, 17> bytes;
        // Not in wire order: column 0 shows byte 1 and column 1 shows byte 0, and byte 10 comes in
        // column 4, ahead of the words at bytes 6 and 8.
        QStringList shown; // columns 0 to 10
    };
    const QList<Case> cases = {
        {"offsets at both ends, tenths and hexadecimal",
         {3, 7, 0x9D, 0x08, 0x00, 0x00, 0x39, 0x30, 0x01, 0x00, 2, 0, 255, 0xAB, 0x00, 0x00, 0x00},
         {"7", "3", "220.5", "0.0", "2", "1234.5", "0.1", "-50", "205", "AB", "0"}},
        {"little-endian words and the largest values",
         {255, 0, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0x01, 0x0A, 0x00, 255, 50, 51, 0x1F, 0x00, 0x34, 0x12},
         {"0", "255", "6553.5", "51.3", "255", "25.6", "1.0", "0", "1", "1F", "1234"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(moduleentry::columns(entry(c.bytes)), c.shown) << c.name;

    // The screen puts the same texts into the row of the module.
    const _SYS_PowerModule first = entry(cases.at(0).bytes);
    // Goes through the shared record this time, so the path from the record to the table cells is
    // covered as well as the decoding.
    moduleInfoUpdate([&](_SYS_ModuleInfo &info) {
        info.moduleCount = 1;
        info.modules[0] = first;
    });
    open();
    for (int c = 0; c < moduleentry::kFields; ++c)
        EXPECT_EQ(cell(0, c), cases.at(0).shown.at(c)) << "column " << c;
}

TEST_F(ModuleInformationTest, LargeArrangementPagesByTwenty)
{
    struct Case {
        int modules;
        // In this arrangement the two buttons change together, by the count alone: with 21 modules
        // the previous button is enabled on page 1 too. The small arrangement disables the one
        // that leads nowhere.
        bool buttons; // both page buttons enabled
        QStringList page1, page2;
    };
    // 20 modules just fill the first page and 21 is the first count that needs a second, so these
    // two rows pin the limit.
    const QList<Case> cases = {
        {0, false, numbers(1, 0, 20), numbers(1, 0, 20)},
        {20, false, numbers(1, 20, 20), numbers(1, 0, 20)},
        {21, true, numbers(1, 20, 20), numbers(21, 21, 20)},
        {39, true, numbers(1, 20, 20), numbers(21, 39, 20)},
    };
    // Each case leaves the same form on page 2, so the next open() has to bring it back to page 1.
    for (const Case &c : cases) {
        reportModules(c.modules);
        open();
        EXPECT_EQ(form->currentPage(), 1) << c.modules;
        EXPECT_EQ(form->prevButton()->isEnabled(), c.buttons) << c.modules;
        EXPECT_EQ(form->nextButton()->isEnabled(), c.buttons) << c.modules;
        EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("vlabvlabModulesValue"))->text(),
                  QString::number(c.modules));
        EXPECT_EQ(firstColumn(20), c.page1) << c.modules;
        // The slots are called directly because a click on a disabled button does nothing, and
        // with 0 or 20 modules both are disabled.
        form->on_vlabPrevPage_clicked();
        EXPECT_EQ(form->currentPage(), 1) << "no page before the first";
        form->on_vlabNextPage_clicked();
        // The slot moves to page 2 whatever the count is; with 20 modules or fewer that page is
        // empty.
        EXPECT_EQ(form->currentPage(), 2);
        EXPECT_EQ(firstColumn(20), c.page2) << c.modules;
        form->on_vlabNextPage_clicked();
        EXPECT_EQ(form->currentPage(), 2) << "no page after the last";
    }
}

TEST_F(ModuleInformationTest, CountFallingWhilePageTwoIsShownEmptiesIt)
{
    reportModules(30);
    open();
    QTest::mouseClick(form->nextButton(), Qt::LeftButton);
    ASSERT_EQ(form->currentPage(), 2);
    // Page 2 starts at record index 20, whose byte 1 holds 21.
    ASSERT_EQ(cell(0, 0), QStringLiteral("21"));

    reportModules(20);
    form->refreshModuleData();
    // The refresh stays on page 2 although its modules are gone, and clears the rows instead of
    // leaving 21 to 30 standing.
    EXPECT_EQ(firstColumn(20), numbers(1, 0, 20));
    EXPECT_FALSE(form->prevButton()->isEnabled());
    EXPECT_FALSE(form->nextButton()->isEnabled());

    // Closing hides the form and stops its timer but keeps the object, so the following open()
    // works on the same form.
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(form->refreshTimer()->isActive());
    EXPECT_FALSE(form->isVisible());
    open();
    EXPECT_EQ(form->currentPage(), 1) << "reopening returns to page 1";
    EXPECT_EQ(firstColumn(20), numbers(1, 20, 20));
    EXPECT_TRUE(form->refreshTimer()->isActive());
}

// Covers the turned arrangement, where each module is a column and its fields run down the rows.
// The form is built only in open(), so the theme and screen size set here are in place before its
// table is made.
class ModuleInformationSmallTest : public ModuleInformationTest {
protected:
    void SetUp() override
    {
        ModuleInformationTest::SetUp();
        // A seven-inch theme: eleven rows of fields, five module columns.
        loadThemeWith({{QStringLiteral("iRowCount=20"), QStringLiteral("iRowCount=11")},
                       {QStringLiteral("iColumnCount=11"), QStringLiteral("iColumnCount=5")}});
        // Has to follow the base SetUp(), whose resetGlobals() puts the size back to 0.
        iScreen_size = ModuleInformationForm::kLayoutSmall;
    }
    // Row 0 (column 0 of the large arrangement) of the five module columns.
    QStringList firstRow() const
    {
        QStringList list;
        for (int c = 0; c < ModuleInformationForm::kSmallColumns; ++c)
            list << cell(0, c);
        return list;
    }
};

TEST_F(ModuleInformationSmallTest, SevenModulesMakeTwoPagesOfColumns)
{
    reportModules(7);
    open();
    EXPECT_EQ(form->table()->rowCount(), 11);
    // Five modules fit on a page, so seven need two: 1 to 5, then 6 and 7 with three empty
    // columns.
    EXPECT_EQ(form->pageCount(), 2);
    EXPECT_EQ(firstRow(), numbers(1, 5, 5));
    EXPECT_FALSE(form->prevButton()->isEnabled());
    EXPECT_TRUE(form->nextButton()->isEnabled());

    QTest::mouseClick(form->nextButton(), Qt::LeftButton);
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(firstRow(), numbers(6, 7, 5));
    EXPECT_TRUE(form->prevButton()->isEnabled());
    EXPECT_FALSE(form->nextButton()->isEnabled());
    // Row n holds column n of the large arrangement.
    moduleInfoUpdate([](_SYS_ModuleInfo &m) {
        // Index 5 is the sixth module, the first column of page 2. Its temp1 of 0 less the offset
        // of 50 gives the -50 expected in row 7.
        m.modules[5].temp1 = 0;
        m.modules[5].status1 = 0x00AB;
    });
    form->refreshModuleData();
    EXPECT_EQ(cell(7, 0), QStringLiteral("-50"));
    EXPECT_EQ(cell(9, 0), QStringLiteral("AB"));
}

TEST_F(ModuleInformationSmallTest, ModulesReportedAfterBuildingAreReachable)
{
    reportModules(3);
    open();
    EXPECT_EQ(form->pageCount(), 1);
    EXPECT_FALSE(form->nextButton()->isEnabled());

    // The form was built with one page. The refresh has to work out the page count again and
    // enable the next button, or modules 6 to 9 could not be reached.
    reportModules(9);
    form->refreshModuleData();
    EXPECT_EQ(form->pageCount(), 2);
    ASSERT_TRUE(form->nextButton()->isEnabled());
    QTest::mouseClick(form->nextButton(), Qt::LeftButton);
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(firstRow(), numbers(6, 9, 5));
}

TEST_F(ModuleInformationTest, ContactorTogglesTheCommandByteAndItsStyle)
{
    open();
    TouchLabel *toggle = form->contactorLabel();
    EXPECT_EQ(toggle->styleSheet(), QLatin1String(ModuleInformationForm::kContactorOffStyle));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The click has to reach the shared record, not just the label, since that byte is what the
    // link test below sees arriving at the peer.
    EXPECT_EQ(moduleInfoCopy().ACContactor, 1);
    EXPECT_EQ(toggle->styleSheet(), QLatin1String(ModuleInformationForm::kContactorOnStyle));

    // Closing and opening again keeps it, also in a screen built anew.
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    open();
    EXPECT_EQ(toggle->styleSheet(), QLatin1String(ModuleInformationForm::kContactorOnStyle));
    // A second form on the same host, with no click of its own: the style it shows can come only
    // from state kept outside the form.
    ModuleInformationForm rebuilt(host.get());
    EXPECT_EQ(rebuilt.contactorLabel()->styleSheet(), QLatin1String(ModuleInformationForm::kContactorOnStyle));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(moduleInfoCopy().ACContactor, 0);
    EXPECT_EQ(toggle->styleSheet(), QLatin1String(ModuleInformationForm::kContactorOffStyle));
}

TEST_F(ModuleInformationTest, ContactorChangeReachesTheModuleAsOneCommand)
{
    startLink();
    // The writer has taken the byte as it was at its start.
    ASSERT_TRUE(peer.waitForCommand(0x11, 5000));
    open();
    QTest::mouseClick(form->contactorLabel(), Qt::LeftButton);
    testsupport::CcmModulePeer::Command sent;
    // Waits for the command and copies it into sent, whose first payload byte is the new contactor
    // state.
    ASSERT_TRUE(peer.waitForCommand(0x49, 5000, &sent));
    ASSERT_FALSE(sent.payload.isEmpty());
    EXPECT_EQ(uint8_t(sent.payload.at(0)), 1);
    // Two more status seconds without a change send no further command.
    const int statusFrames = peer.countCommands(0x11);
    // The last argument is a total, so the frames already counted are added to it; in the 0x49
    // wait further down, 2 means the second command.
    ASSERT_TRUE(peer.waitForCommand(0x11, 5000, nullptr, statusFrames + 2));
    EXPECT_EQ(peer.countCommands(0x49), 1);

    QTest::mouseClick(form->contactorLabel(), Qt::LeftButton);
    ASSERT_TRUE(peer.waitForCommand(0x49, 5000, &sent, 2));
    EXPECT_EQ(uint8_t(sent.payload.at(0)), 0);
}

// Without modules there is one page: both page buttons are disabled and
// look it (drawn unlike an enabled one), and the column headings are read
// at the readable size.
TEST_F(ModuleInformationTest, NoModulesShowsDisabledPageButtonsAndReadableHeadings)
{
    ModuleInformationForm *form = open();
    for (const char *name : {"vlabPrevPage", "vlabNextPage"}) {
        auto *button = form->findChild<QPushButton *>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
        // The picture is taken in both states of the same button, so any difference comes from the
        // enabled flag alone.
        const QImage disabled = button->grab().toImage();
        button->setEnabled(true);
        EXPECT_NE(button->grab().toImage(), disabled) << name << " looks enabled while disabled";
        button->setEnabled(false);
    }
    // Only the headings are judged here, but the message lists every small text that was found on
    // the form.
    EXPECT_TRUE(uitest::smallTexts(form).filter(QStringLiteral("vlabHead")).isEmpty())
        << uitest::smallTexts(form).join(QLatin1Char('\n')).toStdString();
}

// The table's headings in both languages: each line of a heading stays
// inside its own column with room to spare (no two read as one), and the
// input columns say which quantity they hold.
TEST_F(ModuleInformationTest, HeadingsStandApartAndNameTheirQuantity)
{
    const struct {
        const char *voltage;
        const char *current;
    } quantity[] = {{"Volt", "Curr"}, {"电压", "电流"}};
    for (int lang = 0; lang < 2; ++lang) {
        // Set before open(), which calls initUIText() and so puts the texts of this language into
        // the form reused from the first round.
        SYSTEM_UI_LANGUAGE = lang;
        ModuleInformationForm *form = open();
        for (int n = 0; n <= 10; ++n) {
            auto *head = form->findChild<QLabel *>(QStringLiteral("vlabHead%1").arg(n));
            ASSERT_NE(head, nullptr) << n;
            // Applies the style sheet now, so the metrics below use the font the label is drawn
            // with.
            head->ensurePolished();
            const QFontMetrics fm(head->font());
            // The width inside the margins. It has to be smaller than the label itself, or the
            // texts of neighbouring columns could touch.
            const int room = head->contentsRect().width();
            EXPECT_LT(room, head->width()) << "vlabHead" << n << ": no room between the headings";
            for (const QString &line : head->text().split(QLatin1Char('\n')))
                EXPECT_LE(fm.horizontalAdvance(line), room)
                    << lang << " vlabHead" << n << ": \"" << line.toStdString() << "\"";
        }
        EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("vlabHead5"))
                        ->text()
                        .contains(QString::fromUtf8(quantity[lang].voltage)))
            << lang;
        EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("vlabHead6"))
                        ->text()
                        .contains(QString::fromUtf8(quantity[lang].current)))
            << lang;
    }
    // resetGlobals() does the same in TearDown(), which also covers a test that an ASSERT ended
    // early.
    SYSTEM_UI_LANGUAGE = 0;
}
