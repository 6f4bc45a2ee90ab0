// The charge record screen under the default theme in both languages: every
// key present, everything inside the 1280 x 800 display, no text cut; then
// its screenshots.
#include "ChargeRecordFixture.h"
#include "TableCells.h"

#include <QTableView>
#include <QTest>

namespace {

// Builds the charge record screen in six states over twelve stored records and runs them through
// the shared layout check, the table text check and the screenshots. SetUp() fills the database
// first; screen() then puts the form into a new host window, details() goes on from there by
// tapping a row, and states() wraps both in callables for the checkers. The host owns the form as
// its Qt parent, so a returned host keeps the whole screen alive.
class ChargeRecordScreens : public ChargeRecordTest {
protected:
    void SetUp() override
    {
        ChargeRecordTest::SetUp();
        for (int i = 0; i < 12; ++i) {
            // The remainders keep every argument to one digit, so the stamps stay valid without
            // padding: i = 11 starts at 2024-03-04T01:15:00 and ends at 2024-03-04T11:45:59.
            const QByteArray start =
                QStringLiteral("2024-03-0%1T0%2:1%3:00").arg(1 + i % 4).arg(i % 10).arg(i % 6).toLatin1();
            const QByteArray end =
                QStringLiteral("2024-03-0%1T1%2:4%3:59").arg(1 + i % 4).arg(i % 10).arg(i % 6).toLatin1();
            storeCharge(1 + i % 2, start.constData(), end.constData(), [i](Gun_Data_record &r) {
                copyText(r.USER_ID, "8341625790");
                copyText(r.BatchID, "202403011015300001");
                copyText(r.VIN, "LSVAU2180N2183294");
                r.upload = i % 3 == 0 ? 1 : 2;
                r.DblGunFlag = i == 11 ? 1 : 0;
                r.Startup = uint8_t(1 + i % 5);
                r.Start_Soc = uint8_t(10 + i);
                r.SOC = uint8_t(80 + i);
                r.start_Energe = 1234567 + uint32_t(i) * 100000;
                // Every record has charged 45678 Wh; i = 0 runs from 1234.567 to 1280.245 kWh.
                r.Energe_NOW = r.start_Energe + 45678;
                r.MaxGunTemp = 453;
                r.MinGunTemp = 251;
                r.Charging_fee = 567890;
                r.Stop_Code = 103; // the longest stop text
                // the newest: ended while the module could not be reached
                if (i == 11)
                    r.EnergyUnknownAfter = uint32_t(QDateTime(QDate(2024, 3, 4), QTime(11, 12, 13)).toSecsSinceEpoch());
            });
        }
    }

    static std::unique_ptr<QWidget> screen(bool fees, bool clear, bool empty)
    {
        // The setting is global, so it is written on each call and not left as the state built
        // before had it.
        g_SYS_pileparam[0].billFEEShow = fees ? 1 : 0;
        auto host = uitest::makeHost();
        ChargeRecordForm *form = ChargeRecordForm::Instance(0, host.get());
        form->setClearEnable(clear);
        form->initUIText();
        if (empty) {
            // All stored records are from 2024, so a 2023 range gives an empty list with the
            // records still in place. The range has to be entered before GetDataFromDB() reads
            // them.
            form->ReceiveValueFromKeyBoard(QStringLiteral("vlabYearStart"), QStringLiteral("2023"));
            form->ReceiveValueFromKeyBoard(QStringLiteral("vlabYearEnd"), QStringLiteral("2023"));
        }
        form->GetDataFromDB();
        form->move(0, SpecSetting::getMaxNumSize(QStringLiteral("ChargeRecordForm/ChargeRecordForm_MoveNum")));
        form->show();
        return host;
    }

    // The detail page of the first record, opened by a tap on its row.
    static std::unique_ptr<QWidget> details(bool fees)
    {
        auto host = screen(fees, false, false);
        auto *form = host->findChild<ChargeRecordForm *>();
        QTableView *view = form->recordView();
        // visualRect() answers in viewport coordinates, so the click goes to the viewport and not
        // to the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(form->recordModel()->index(0, 2)).center());
        return host;
    }

    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("list_with_fees"), [] { return screen(true, false, false); }},
            {QStringLiteral("details_with_fees"), [] { return details(true); }},
            {QStringLiteral("empty_list"), [] { return screen(true, false, true); }},
            {QStringLiteral("clear_button_shown"), [] { return screen(true, true, false); }},
            {QStringLiteral("fees_hidden"), [] { return screen(false, false, false); }},
            {QStringLiteral("details_fees_hidden"), [] { return details(false); }},
        };
    }
};

} // namespace

TEST_F(ChargeRecordScreens, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("ChargeRecordForm"), states());
    tablecells::expectOneLine(QStringLiteral("ChargeRecordForm"), states());
    // Two languages times six states make twelve shots.
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("ChargeRecordForm"), states()).size(), 2 * states().size());
}
