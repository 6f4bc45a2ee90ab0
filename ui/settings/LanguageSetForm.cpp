/*
 * Offers the loaded languages as list rows and puts the chosen one in force. One number runs
 * through it all: position in the name list, row, index into each text's translations and
 * SYSTEM_UI_LANGUAGE are the same, so none may be reordered alone. A tap only changes m_pending;
 * settingLanguageSelected, reached from OK or the countdown, commits it, closes the dialog and
 * then emits returnClose. Hiding resets m_pending, so an uncommitted choice never survives to the
 * next showing.
 */
#include "LanguageSetForm.h"

#include "CIniRW.h"
#include "IniText.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TimerLabel.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QListWidget>
#include <QSettings>

namespace {

// The names offered when the theme names none.
const char kDefaultNames[] =
    "中 文(简),中 文(繁),English,Русский язык,Português,중국어,Français,Polski,Español,Türkçe,Azərbaycan";

// The countdown the dialog is built with; its opener puts it to 10 s.
constexpr int kBuiltSeconds = 30;

} // namespace

LanguageSetForm::LanguageSetForm(QWidget *parent) : QWidget(parent)
{
    screenlook::frameScreen(this, QStringLiteral("LanguageSetForm"),
                            SpecSetting::getRect(QStringLiteral("LanguageSetForm/LanguageSetForm")),
                            Qt::CustomizeWindowHint);
    // OK without a tap must confirm the present language, so the pending choice starts there and
    // not at row 0.
    m_pending = SYSTEM_UI_LANGUAGE;
    setupUI();
    connect(this, &LanguageSetForm::returnClose, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForLanguageChange);
}

LanguageSetForm::~LanguageSetForm() = default;

void LanguageSetForm::setupUI()
{
    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), QStringLiteral("LanguageSetForm/pFrame"),
                                  QStringLiteral("LanguageSetForm/pFrame"), QFrame::Box);

    pOKBtn =
        screenlook::addTouchLabel<TimerLabel>(pFrame, QStringLiteral("OK"), QStringLiteral("LanguageSetForm/pOKBtn"),
                                              QStringLiteral("LanguageSetForm/pOKBtn"));
    pOKBtn->setLimitText(kBuiltSeconds, QStringLiteral("OK"));
    connect(pOKBtn, &TouchLabel::clicked, this, &LanguageSetForm::settingLanguageSelected);
    connect(pOKBtn, &TimerLabel::signalTimeout, this, &LanguageSetForm::on_countdown_timeout);

    m_list = new QListWidget(pFrame);
    m_list->setObjectName(QStringLiteral("listView"));
    m_list->setStyleSheet(SpecSetting::getStyle(QStringLiteral("LanguageSetForm/listView")));
    m_list->setAlternatingRowColors(true);
    m_list->setFocusPolicy(Qt::NoFocus);
    connect(m_list, &QListWidget::clicked, this, &LanguageSetForm::showClick);

    // Comes last because it fills m_list, sets the font of pOKBtn and takes its widths from
    // pFrame.
    initUIText();
}

QStringList LanguageSetForm::languageNames()
{
    QString names;
    if (SpecSetting::pSettings)
        names = ini::text(SpecSetting::pSettings->value(QStringLiteral("SYSTEM/listView")));
    if (names.trimmed().isEmpty())
        names = QString::fromUtf8(kDefaultNames);
    // Empty parts are kept because position is the language index: "A,,C" must leave C at index 2,
    // not move it to 1.
    return names.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// Scans each text's translations from the end and stops at the last filled one. With translations
// at 0 to 2 in one text and at 3 in another the result is 4, even if some texts lack index 3.
// Indexes below the count reached so far are skipped, since they could not raise it. An empty map
// gives 0 and therefore no rows.
int LanguageSetForm::loadedLanguageCount()
{
    int count = 0;
    for (auto it = m_LanguageMap.constBegin(); it != m_LanguageMap.constEnd(); ++it) {
        const QVector<QString> &texts = it.value();
        for (int i = texts.size() - 1; i >= count; --i)
            if (!texts.at(i).isEmpty()) {
                count = i + 1;
                break;
            }
    }
    return count;
}

void LanguageSetForm::initUIText()
{
    m_list->clear();
    const QStringList names = languageNames();
    // A row without a loaded language would make an index the text store
    // cannot answer.
    const int rows = qMin(names.size(), loadedLanguageCount());
    const int rowHeight = SpecSetting::getMaxNumSize(QStringLiteral("LanguageSetForm/iconSize"));
    const int shownRows = SpecSetting::getMaxNumSize(QStringLiteral("LanguageSetForm/iconNum"));
    // The list grows with its rows up to the theme's limit. With a row height of 60 and a limit of
    // 5, three rows give 2 + 180 = 182, while the fifth row reaches 302 and is cut to 300, where
    // it stays. A limit of 0 or less means no cap.
    int height = 2;
    for (int i = 0; i < rows; ++i) {
        auto *item = new QListWidgetItem(names.at(i).trimmed(), m_list);
        item->setSizeHint(QSize(pFrame->width(), rowHeight));
        item->setTextAlignment(Qt::AlignCenter);
        height += rowHeight;
        if (shownRows > 0 && height > rowHeight * shownRows)
            height = rowHeight * shownRows;
    }
    m_list->setGeometry(0, 0, pFrame->width(), height);
    highlightLanguageInForce();
    pOKBtn->setFont(SpecSetting::getFont(QStringLiteral("LanguageSetForm/textsize2")));
    m_list->setFont(SpecSetting::getFont(QStringLiteral("LanguageSetForm/textsize1")));
}

// Moving the current row from code does not emit clicked, so this never reaches showClick and
// leaves m_pending and the countdown alone.
void LanguageSetForm::highlightLanguageInForce()
{
    if (!m_list)
        return;
    if (SYSTEM_UI_LANGUAGE >= 0 && SYSTEM_UI_LANGUAGE < m_list->count()) {
        m_list->setCurrentRow(SYSTEM_UI_LANGUAGE);
    } else {
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
    }
}

void LanguageSetForm::showClick(QModelIndex index)
{
    if (!index.isValid())
        return;
    // Nothing outside the dialog changes yet; leaving without OK just drops this number.
    m_pending = index.row();
    pOKBtn->resetLimit(kChoiceSeconds, QString());
    pOKBtn->restartTimer();
}

void LanguageSetForm::settingLanguageSelected()
{
    // Only a language with a row can be put in force.
    const bool offered = m_pending >= 0 && m_pending < m_list->count();
    if (offered) {
        // Set before close(), because the close and hide handlers copy SYSTEM_UI_LANGUAGE back
        // into the highlight and m_pending; set later, they would restore the old language. It
        // also stays set when the write below fails.
        SYSTEM_UI_LANGUAGE = m_pending;
        CIniRW store;
        if (!store.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("language"),
                                   m_pending))
            qWarning() << "LanguageSetForm: language not stored; in force until the next start";
    }
    close();
    // Needed besides the pause in hideEvent, since closing a dialog that is already hidden brings
    // no hide event.
    pOKBtn->pauseTimer();
    // Emitted last, so receivers find the new language in force and the dialog gone. The test
    // result was taken before close(), which resets m_pending.
    if (offered)
        emit returnClose();
}

void LanguageSetForm::on_countdown_timeout()
{
    if (isVisible())
        settingLanguageSelected();
}

void LanguageSetForm::closeEvent(QCloseEvent *event)
{
    highlightLanguageInForce();
    event->accept();
}

void LanguageSetForm::hideEvent(QHideEvent *event)
{
    if (pOKBtn)
        pOKBtn->pauseTimer();
    // Also runs after a commit, where it changes nothing because SYSTEM_UI_LANGUAGE already holds
    // the choice.
    m_pending = SYSTEM_UI_LANGUAGE;
    highlightLanguageInForce();
    QWidget::hideEvent(event);
}
