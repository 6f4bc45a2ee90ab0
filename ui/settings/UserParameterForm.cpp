/*
 * Builds one panel per gun and shows them in groups of four, hiding the others. The panels are
 * looked up by object name instead of being kept in a list. Arrow touches go through
 * on_clicked_change, which settles both the visible panels and the arrows, and then close the open
 * dialogs. A panel's sendAppObj signal closes the dialogs of the other panels, and its
 * messageError goes out as returnMessage to TransmitSignals.
 */
#include "UserParameterForm.h"

#include "AppUserFrame.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TouchLabel.h"

#include <QPixmap>

namespace {

const ThemeKey key("UserParameterForm");

// The gun count of this moment.
int gunCount() { return qBound(0, int(g_SYS_pileparam[DC_AC_mode].Qun_Cnt), MAX_GUNS); }

} // namespace

UserParameterForm::UserParameterForm(QWidget *parent) : QWidget(parent)
{
    screenlook::frameScreen(this, QStringLiteral("UserParameterForm"), SpecSetting::getRect(key("UserParameterForm")));

    connect(this, &UserParameterForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);
    setupUI();
}

UserParameterForm::~UserParameterForm() = default;

void UserParameterForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    connect(cancelLabel, &TouchLabel::clicked, this, &UserParameterForm::on_cancelLabel_clicked);

    UpLabel = screenlook::addPageTurn(this, QStringLiteral("UpLabel"), key("UpLabel"),
                                      &UserParameterForm::on_UpLabel_clicked);
    DownLabel = screenlook::addPageTurn(this, QStringLiteral("DownLabel"), key("DownLabel"),
                                        &UserParameterForm::on_DownLabel_clicked);

    const int guns = gunCount();
    for (int g = 1; g <= guns; ++g) {
        auto *f =
            new AppUserFrame(SpecSetting::getRect(QStringLiteral("UserParameterForm/pAppUserFrame%1").arg(g)), g, this);
        // frame() finds the panel by this exact name, so the two patterns must stay alike.
        f->setObjectName(QStringLiteral("AppUserFrame%1").arg(g));
        f->initUIText();
        f->setVisible(g <= kGunsPerPage);
        connect(f, &AppUserFrame::messageError, this, &UserParameterForm::ReceiveFromAppUserFrame);
        connect(f, &AppUserFrame::sendAppObj, this, &UserParameterForm::on_AppUserFrame_sendAppObj);
    }
    DownLabel->setVisible(guns > kGunsPerPage);
}

AppUserFrame *UserParameterForm::frame(int gun) const
{
    return findChild<AppUserFrame *>(QStringLiteral("AppUserFrame%1").arg(gun), Qt::FindDirectChildrenOnly);
}

// Counts only guns that have a panel, so a gun count raised after the screen was built adds no
// empty page. With five panels, gun 5 gives (5 - 1) / 4 + 1 = page 2; without panels the result
// stays 1.
int UserParameterForm::lastPage() const
{
    int last = 1;
    for (int g = 1; g <= gunCount(); ++g) {
        if (frame(g))
            last = (g - 1) / kGunsPerPage + 1;
    }
    return last;
}

void UserParameterForm::initUIText()
{
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    m_page = 1;
    on_clicked_change(m_page);
    for (int g = 1; g <= gunCount(); ++g) {
        if (AppUserFrame *f = frame(g))
            f->initUIText();
    }
}

// Clamps page to 1..lastPage() first. Page 2 then begins at gun (2 - 1) * 4 + 1 = 5 and shows guns
// 5 to 8.
void UserParameterForm::on_clicked_change(int page)
{
    const int last = lastPage();
    m_page = qBound(1, page, last);
    const int first = (m_page - 1) * kGunsPerPage + 1;
    // Runs to MAX_GUNS and not to the present gun count, so that panels left from a higher count
    // are hidden too when they lie outside the page.
    for (int g = 1; g <= MAX_GUNS; ++g) {
        if (AppUserFrame *f = frame(g))
            f->setVisible(g >= first && g < first + kGunsPerPage);
    }
    UpLabel->setVisible(m_page > 1);
    DownLabel->setVisible(m_page < last);
}

void UserParameterForm::on_UpLabel_clicked()
{
    if (m_page > 1)
        on_clicked_change(m_page - 1);
    // No panel has gun number 0, so none is spared.
    on_AppUserFrame_sendAppObj(0);
}

void UserParameterForm::on_DownLabel_clicked()
{
    if (m_page < lastPage())
        on_clicked_change(m_page + 1);
    on_AppUserFrame_sendAppObj(0);
}

void UserParameterForm::ReceiveFromAppUserFrame()
{
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("AppUserFrame.vMessage")));
}

void UserParameterForm::on_AppUserFrame_sendAppObj(int gunIndex)
{
    for (int g = 1; g <= gunCount(); ++g) {
        AppUserFrame *f = frame(g);
        if (f && g != gunIndex)
            f->closeDialogs();
    }
}

void UserParameterForm::on_cancelLabel_clicked()
{
    for (int g = 1; g <= gunCount(); ++g) {
        if (AppUserFrame *f = frame(g)) {
            // Within this class the choices are stored only here; hiding the form in another way
            // does not call storeChoices.
            f->storeChoices();
            f->closeDialogs();
        }
    }
    close();
}
