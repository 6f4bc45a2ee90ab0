// The power module information and insulation detection screens under the
// default theme, in both languages: complete, inside the panel, nothing cut;
// touch targets; then the screenshots.
#include "ModuleScreensFixture.h"

#include "InsulationDetectionForm.h"
#include "InsulationDetectionFrame.h"
#include "ModuleInformationForm.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QTest>

namespace {

// Fills the first count records and leaves the others as they are; the fixture's reset has cleared
// them before. The values are chosen for varied and wide texts.
void reportModules(int count)
{
    moduleInfoUpdate([count](_SYS_ModuleInfo &info) {
        info.moduleCount = uint8_t(count);
        for (int i = 0; i < count; ++i) {
            _SYS_PowerModule &m = info.modules[i];
            // Eight modules in a row share a value, so 25 modules give 1 to 4.
            m.byte0 = uint8_t(i / 8 + 1);
            m.byte1 = uint8_t(i + 1);
            m.word2 = uint16_t(7500 + i);
            m.word4 = uint16_t(1250 + 10 * i);
            m.word6 = 3801;
            m.word8 = uint16_t(402 + i);
            m.byte10 = 1;
            m.temp1 = uint8_t(88 + i % 5);
            // Below the offset of 50, so it is shown as a negative temperature, -20.
            m.temp2 = 30;
            m.status1 = uint16_t(i % 3 == 0 ? 0 : 0x1F40);
            // Four hexadecimal digits, the longest text a status column can hold.
            m.status2 = 0xFFFF;
        }
    });
}

std::unique_ptr<QWidget> moduleScreen(int modules, bool contactorOn)
{
    // Records and contactor state are set before the form is built, so it has them from the start.
    // The returned host owns the form.
    reportModules(modules);
    iACContactor = contactorOn ? 1 : 0;
    auto host = uitest::makeHost();
    auto *form = new ModuleInformationForm(host.get());
    form->initUIText();
    form->show();
    return host;
}

std::unique_ptr<QWidget> insulationScreen(int page)
{
    auto host = uitest::makeHost();
    auto *form = new InsulationDetectionForm(host.get());
    form->initUIText();
    // Pages are reached only by stepping down from the first, so page 3 takes two calls.
    for (int p = 1; p < page; ++p)
        form->on_DownLabel_clicked();
    // Fills the labels once the wanted page is reached.
    form->updateDispalyText();
    form->show();
    return host;
}

} // namespace

// Builds each screen from a small list of named states, and the same lists feed the layout check
// and the screenshots. Both screens read shared records, so SetUp() prepares twelve guns and the
// state functions set the modules.
class ModuleInsulationLook : public MaintenanceScreenTest {
protected:
    void SetUp() override
    {
        MaintenanceScreenTest::SetUp();
        setGuns(12);
        for (int g = 1; g <= 12; ++g) {
            gun(g)->updateGunData([g](Gun_Data_struct &d) {
                // Gun 3 gets both ends of the 16-bit range, 65535 here and 0 below, while the
                // others rise with their number up to 12000.
                d.InsulationLimit[0] = uint16_t(g == 3 ? 65535 : 1000 * g);
                d.InsulationLimit[1] = uint16_t(g == 3 ? 0 : 990 * g);
                // Switches on guns 1, 5 and 9, so both positions of the switch are seen.
                d.W_OutputCtrl = g % 4 == 1 ? 1 : 0;
            });
        }
    }
    void TearDown() override
    {
        // resetGlobals() does not touch this flag, and the 25-module state sets it to 1.
        iACContactor = 0;
        MaintenanceScreenTest::TearDown();
    }
    static QList<uitest::ScreenState> moduleStates()
    {
        // Each function builds a new screen when it is called, so no state depends on what an
        // earlier one left behind.
        return {
            {QStringLiteral("modules_25_page1"), [] { return moduleScreen(25, true); }},
            {QStringLiteral("no_modules"), [] { return moduleScreen(0, false); }},
        };
    }
    static QList<uitest::ScreenState> insulationStates()
    {
        return {
            {QStringLiteral("twelve_guns_page1"), [] { return insulationScreen(1); }},
            {QStringLiteral("twelve_guns_page3"), [] { return insulationScreen(3); }},
        };
    }
};

TEST_F(ModuleInsulationLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("ModuleInformationForm"), moduleStates());
    uitest::expectScreensClean(QStringLiteral("InsulationDetectionForm"), insulationStates());
}

TEST_F(ModuleInsulationLook, TouchTargets)
{
    // Both hosts stay alive to the end of the test because targets holds plain pointers to their
    // children.
    auto modules = moduleScreen(25, false);
    auto insulation = insulationScreen(2);
    QList<QWidget *> targets;
    for (QWidget *root : {modules.get(), insulation.get()}) {
        for (QWidget *w : root->findChildren<TouchLabel *>())
            targets << w;
        for (QWidget *w : root->findChildren<TouchButton *>())
            targets << w;
        for (QWidget *w : root->findChildren<SwitchButton *>())
            targets << w;
    }
    // Without this the loop below would pass with nothing to check.
    ASSERT_FALSE(targets.isEmpty());
    for (QWidget *w : targets) {
        // The value labels of the panels are not touch targets.
        if (w->objectName().endsWith(QLatin1String("ResistanceValue")))
            continue;
        EXPECT_GE(w->width(), 48) << qPrintable(w->objectName());
        EXPECT_GE(w->height(), 48) << qPrintable(w->objectName());
    }
}

TEST_F(ModuleInsulationLook, Screenshots)
{
    // One picture is expected for each state in each language.
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("ModuleInformationForm"), moduleStates()).size(),
              moduleStates().size() * uitest::languageCount());
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("InsulationDetectionForm"), insulationStates()).size(),
              insulationStates().size() * uitest::languageCount());
}
