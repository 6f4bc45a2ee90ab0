/*
 * Builds the screen of the AC meter's readings once, in the constructor, and refills its labels at
 * each refresh. setupUI creates the panel, captions, value labels and grid lines; initUIText sets
 * fonts and texts and ends with a first refresh. The constructor connects the timer to
 * updateMeterData but does not start it, so the readings stand still until an owner starts the
 * timer.
 */
#include "ACEleMeterDataForm.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "records/ModuleInfo.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <iterator>

namespace {

// The first lines of a set are horizontal and the rest vertical: 3 and 3 of the green ones, 6 and
// 5 of the white ones.
constexpr int kGreenLines = 6;
constexpr int kGreenHorizontal = 3;
constexpr int kWhiteLines = 11;
constexpr int kWhiteHorizontal = 6;

const ThemeKey key("ACEleMeterDataForm");

// The captions of the readings: object name and text key.
constexpr struct {
    // Also the key of the caption's rectangle in this screen's theme section, see label().
    const char *name;
    const char *textKey;
} kCaptions[] = {
    {"vlabMeterStatus", "MaintainSetForm.vlabMeterStatus"},      {"vlabEnergy", "MaintainSetForm.vlabEnergy"},
    {"vlabVoltage", "ACEleMeterDataForm.vlabVoltage"},           {"vlabCurrent", "ACEleMeterDataForm.vlabCurrent"},
    {"vlabPowerFactory", "ACEleMeterDataForm.vlabPowerFactory"}, {"vlabPower", "ACEleMeterDataForm.vlabPower"},
};

QFrame *gridLine(QWidget *parent, const QString &rectKey, bool vertical, const QString &colour)
{
    return screenlook::addLine(parent, rectKey, vertical ? Qt::Vertical : Qt::Horizontal, QFrame::Raised, colour);
}

} // namespace

ACEleMeterDataForm::ACEleMeterDataForm(QWidget *parent) : IACEleMeterDataForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("ACEleMeterDataForm"),
                            SpecSetting::getRect(key(QStringLiteral("ACEleMeterDataForm"))));
    setObjectName(QStringLiteral("ACEleMeterDataForm"));

    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &ACEleMeterDataForm::updateMeterData);
    setupUI();
}

ACEleMeterDataForm::~ACEleMeterDataForm() { m_refreshTimer->stop(); }

// One name serves as object name and as rectangle key, while the style key comes in whole because
// the styles are shared with other screens. The label is a child of pFrame, so setupUI has to make
// the panel first.
QLabel *ACEleMeterDataForm::label(const QString &name, const QString &styleKey)
{
    auto *l = new QLabel(pFrame);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(SpecSetting::getRect(key(name)));
    l->setStyleSheet(SpecSetting::getStyle(styleKey));
    return l;
}

void ACEleMeterDataForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, key(QStringLiteral("cancelLabel")));
    connect(cancelLabel, &TouchLabel::clicked, this, [this] {
        // close() does not stop a timer by itself, so the refresh is ended here.
        m_refreshTimer->stop();
        close();
    });

    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key(QStringLiteral("pFrame")),
                                  QStringLiteral("MaintainSetForm/pFrame"));

    gridLine(pFrame, QStringLiteral("MaintainSetForm/FrameLine"), false, QStringLiteral("white"));

    const QString caption = QStringLiteral("MaintainSetForm/vlabMaintainTime");
    // Ties the table to the array size in the class: the loop below would read past the end of a
    // shorter table.
    static_assert(std::size(kCaptions) == kCaptionCount, "one label a caption");
    for (int i = 0; i < kCaptionCount; ++i) {
        m_captions[i] = label(QLatin1String(kCaptions[i].name), caption);
        m_captions[i]->setWordWrap(true);
    }

    m_readings.status = label(QStringLiteral("vlabMeterStatusValues"), QStringLiteral("mainwidget/vlabWork"));
    m_readings.energy =
        label(QStringLiteral("vlabEnergyValue"), QStringLiteral("NetworkParameterForm/vlabLoGateWay0Value"));
    for (int i = 0; i < acmeter::kPhases; ++i) {
        // Names and theme keys count the phases from 1, the arrays from 0: i = 0 gives
        // "vlabVoltage1Value" and the text "L1".
        const QString n = QString::number(i + 1);
        m_readings.voltage[i] = label(QStringLiteral("vlabVoltage%1Value").arg(n), caption);
        m_readings.current[i] = label(QStringLiteral("vlabCurrent%1Value").arg(n), caption);
        m_readings.powerFactor[i] = label(QStringLiteral("vlabPF%1Value").arg(n), caption);
        m_readings.power[i] = label(QStringLiteral("vlabP%1Value").arg(n), caption);
        vlabShowL[i] = label(QStringLiteral("vlabShowL%1").arg(n), caption);
        vlabShowL[i]->setText(QStringLiteral("L") + n);
    }

    // The index is appended to the key, so i = 0 to 2 give the horizontal lines FrameLine2_60 to
    // FrameLine2_62, and i = 3 to 5 the vertical FrameLine2_63 to FrameLine2_65.
    for (int i = 0; i < kGreenLines; ++i)
        gridLine(pFrame, key(QStringLiteral("FrameLine2_6%1").arg(i)), i >= kGreenHorizontal, QStringLiteral("green"));
    // Here the 11 belongs to the key: j = 0 gives FrameLine2_110 and j = 10 gives FrameLine2_1110.
    for (int j = 0; j < kWhiteLines; ++j)
        gridLine(pFrame, key(QStringLiteral("FrameLine2_11%1").arg(j)), j >= kWhiteHorizontal, QStringLiteral("white"));
}

void ACEleMeterDataForm::initUIText()
{
    const QFont body = SpecSetting::getFont(QStringLiteral("MaintainSetForm/textsize1"));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    acmeter::showCaptionTable(m_captions, kCaptions, body);
    acmeter::setReadingFonts(m_readings, body);
    for (QLabel *phase : vlabShowL)
        phase->setFont(body);
    updateMeterData();
}

void ACEleMeterDataForm::updateMeterData() { acmeter::showReadings(acMeterInfoCopy(), m_readings); }
