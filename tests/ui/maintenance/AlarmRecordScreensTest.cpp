// The alarm record screen under the default theme in both languages: every
// key present, everything inside the 1280 x 800 display, no text cut, texts
// readable and targets touchable; then its screenshots.
#include "AlarmRecordFixture.h"
#include "TableCells.h"

namespace {

class AlarmRecordScreens : public AlarmRecordTest {
protected:
    void SetUp() override
    {
        AlarmRecordTest::SetUp();
        setGuns(4);
        // ten alarms over four guns: two pages of the default theme
        const int codes[] = {250, 1, 42, 6, 3, 243, 13, 19, 2, 255};
        for (int i = 0; i < 10; ++i) {
            const QByteArray t =
                QStringLiteral("2024-03-0%1 1%2:2%3:0%4").arg(1 + i % 5).arg(i % 10).arg(i % 6).arg(i % 10).toLatin1();
            report(1 + i % 4, codes[i], t.constData());
        }
    }

    // As the settings menu opens it, over the main window's area.
    static std::unique_ptr<QWidget> screen(bool clear, bool empty, bool keypad = false)
    {
        auto host = uitest::makeHost();
        auto *form = new AlarmRecordForm(host.get());
        form->setClearEnable(clear);
        form->initUIText();
        if (empty) {
            form->ReceiveValueFromKeyBoard(QStringLiteral("vlabYearStart"), QStringLiteral("2023"));
            form->ReceiveValueFromKeyBoard(QStringLiteral("vlabYearEnd"), QStringLiteral("2023"));
        }
        form->GetDataFromDB();
        if (keypad)
            form->on_TouchLabel_clicked(QStringLiteral("vlabDayEnd"));
        form->show();
        return host;
    }

    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("two_pages"), [] { return screen(false, false); }},
            {QStringLiteral("two_pages_clear_shown"), [] { return screen(true, false); }},
            {QStringLiteral("none"), [] { return screen(false, true); }},
            {QStringLiteral("none_clear_shown"), [] { return screen(true, true); }},
            {QStringLiteral("date_keypad"), [] { return screen(false, false, true); }},
        };
    }
};

} // namespace

TEST_F(AlarmRecordScreens, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("AlarmRecordForm"), states());
    tablecells::expectOneLine(QStringLiteral("AlarmRecordForm"), states());
    uitest::expectReadableAndTouchable(QStringLiteral("AlarmRecordForm"), states());
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("AlarmRecordForm"), states()).size(), 2 * states().size());
}
