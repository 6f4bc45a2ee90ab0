/*
 * Shows one insulation panel per gun, spread over pages that the two arrows turn. The constructor
 * builds the panels, then initUIText sets the texts and goes to page 1. Panels are kept as named
 * children and found again by gun number, so no list of pointers has to be maintained. On each
 * timeout of the timer the figures are copied from the guns' charge threads into the panels, and
 * messages from the panels are translated and passed on through returnMessage.
 */
#include "InsulationDetectionForm.h"

#include "InsulationDetectionFrame.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QCloseEvent>
#include <QPixmap>
#include <QTimer>

namespace {

// Caps the panels that setupUI creates, whatever gun count is configured.
constexpr int kMaxGuns = 12;

const ThemeKey key("InsulationDetectionForm");

QString panelName(int gun) { return QStringLiteral("InsulationDetectionFrame") + QString::number(gun); }

} // namespace

InsulationDetectionForm::InsulationDetectionForm(QWidget *parent) : IInsulationDetectionForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("InsulationDetectionForm"),
                            SpecSetting::getRect(key("InsulationDetectionForm")));
    setObjectName(QStringLiteral("InsulationDetectionForm"));
    iCurrentPage = 1;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &InsulationDetectionForm::updateDispalyText);
    if (TransmitSignals *t = TransmitSignals::GetInstance())
        connect(this, &InsulationDetectionForm::returnMessage, t, &TransmitSignals::sigReForErrorMessage);
    setupUI();
    initUIText();
}

int InsulationDetectionForm::gunCount() const { return g_SYS_pileparam[DC_AC_mode].Qun_Cnt; }

// Null for a gun without a panel, such as one above kMaxGuns; callers looping up to gunCount must
// check. The name has to match the one given in setupUI.
InsulationDetectionFrame *InsulationDetectionForm::panel(int gun) const
{
    return findChild<InsulationDetectionFrame *>(panelName(gun), Qt::FindDirectChildrenOnly);
}

void InsulationDetectionForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"));
    cancelLabel->show();
    connect(cancelLabel, &TouchLabel::clicked, this, [this] {
        emit returnClose();
        close();
    });

    UpLabel = screenlook::addPageArrow(this, QStringLiteral("UpLabel"), key("UpLabel"));
    DownLabel = screenlook::addPageArrow(this, QStringLiteral("DownLabel"), key("DownLabel"));
    UpLabel->hide();
    DownLabel->hide();
    connect(UpLabel, &TouchLabel::clicked, this, &InsulationDetectionForm::on_UpLabel_clicked);
    connect(DownLabel, &TouchLabel::clicked, this, &InsulationDetectionForm::on_DownLabel_clicked);

    const int guns = qMin(gunCount(), kMaxGuns);
    for (int n = 1; n <= guns; ++n) {
        auto *p = new InsulationDetectionFrame(
            SpecSetting::getRect(key("pInsulationDetectionFrame") + QString::number(n)), n, this);
        p->setObjectName(panelName(n));
        p->initUIText();
        // Panels beyond the first page start hidden, as they would otherwise appear together with
        // it.
        if (n > kPanelsPerPage)
            p->hide();
        connect(p, &InsulationDetectionFrame::messageError, this, &InsulationDetectionForm::ReceiveFromAppFrame);
    }
    if (guns > kPanelsPerPage)
        DownLabel->show();
}

void InsulationDetectionForm::initUIText()
{
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    // A refresh always returns to the first page, whichever was open.
    iCurrentPage = 1;
    on_clicked_change(1);
    for (int n = 1; n <= gunCount(); ++n) {
        if (InsulationDetectionFrame *p = panel(n))
            p->initUIText();
    }
}

void InsulationDetectionForm::on_UpLabel_clicked()
{
    --iCurrentPage;
    on_clicked_change(iCurrentPage);
}

void InsulationDetectionForm::on_DownLabel_clicked()
{
    ++iCurrentPage;
    on_clicked_change(iCurrentPage);
}

void InsulationDetectionForm::on_clicked_change(int page)
{
    // Clamped before anything else, so a step past either end cannot leave iCurrentPage out of
    // range for the next press.
    iCurrentPage = qBound(1, iCurrentPage, kPages);
    if (page < 1 || page > kPages) {
        UpLabel->hide();
        DownLabel->show();
        return;
    }
    const int guns = gunCount();
    // With five panels a page, page 2 covers guns 6 to 10.
    const int first = (page - 1) * kPanelsPerPage + 1;
    const int last = first + kPanelsPerPage - 1;
    for (int n = 1; n <= guns; ++n) {
        if (InsulationDetectionFrame *p = panel(n))
            p->setVisible(n >= first && n <= last);
    }
    if (page == 1) {
        UpLabel->hide();
        DownLabel->setVisible(guns > kPanelsPerPage);
    } else if (page == 2) {
        // With five guns or fewer no arrow leads here: the arrows stay.
        if (guns > kPanelsPerPage) {
            UpLabel->show();
            // Down leads on from page 2 only when a gun is left for page 3, that is from the
            // eleventh on.
            DownLabel->setVisible(guns > 2 * kPanelsPerPage);
        }
    } else {
        UpLabel->show();
        DownLabel->hide();
    }
}

// Refreshes all panels, hidden ones included, so turning a page shows figures as of the last
// timeout. A gun lacking a panel or a thread is skipped.
void InsulationDetectionForm::updateDispalyText()
{
    const int guns = gunCount();
    for (int n = 1; n <= guns; ++n) {
        InsulationDetectionFrame *p = panel(n);
        Charge_RunStopThread *t = chargeThread(DC_AC_mode, n);
        if (!p || !t)
            continue;
        // The three figures come from one copy, not from separate reads of data the thread may be
        // changing.
        const Gun_Data_struct d = t->gunDataCopy();
        p->updateDispalyText(d.InsulationLimit[0], d.InsulationLimit[1], d.W_OutputCtrl);
    }
}

// Translates a panel's message number to text: 0 and 1 have one, any other number is dropped.
void InsulationDetectionForm::ReceiveFromAppFrame(int index)
{
    if (index == 0)
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("InsulationDetectionForm.vMessage")));
    else if (index == 1)
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("InsulationDetectionForm.vMessage1")));
}

void InsulationDetectionForm::closeEvent(QCloseEvent *event)
{
    // Closing a widget normally just hides it, so a running timer would go on polling the threads.
    m_timer->stop();
    QWidget::closeEvent(event);
}
