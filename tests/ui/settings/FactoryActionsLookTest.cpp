// The factory form's reset question and media page under the default theme
// in both languages: complete, inside the panel, uncut, readable, and
// photographed.
#include "FactoryFixture.h"

#include "dialogs/ConfirmMsgForm.h"
#include "widgets/TouchButton.h"

class FactoryActionsLook : public FactoryFormTest {
protected:
    // The form in the 1280 x 800 host, as the settings menu shows it.
    static std::unique_ptr<QWidget> page(int pageNo, bool question)
    {
        auto host = uitest::makeHost();
        iPrilevel = 2;
        auto *f = new FactoryParameterForm(QStringLiteral("FactoryParameterForm"), host.get());
        f->initUIText();
        f->show();
        host->show();
        if (pageNo == 1)
            uitest::tap(f->findChild<TouchLabel *>(QStringLiteral("vlabNext")));
        if (question) {
            uitest::tap(f->findChild<QWidget *>(QStringLiteral("vlabReset")));
            // The question is a window of its own over the screen; it is
            // photographed where the panel shows it.
            ConfirmMsgForm *q = f->resetConfirmation();
            const QRect at = q->geometry();
            q->setParent(host.get(), Qt::Widget);
            q->setGeometry(at);
            q->show();
            q->raise();
        }
        return host;
    }
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("reset_question"), [] { return page(0, true); }},
            {QStringLiteral("media_page"), [] { return page(1, false); }},
        };
    }
};

TEST_F(FactoryActionsLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("FactoryParameterFormActions"), states());
}

TEST_F(FactoryActionsLook, MediaPageIsReadableAndTouchable)
{
    uitest::expectReadableAndTouchable(QStringLiteral("FactoryParameterFormActions"),
                                       {{QStringLiteral("media_page"), [] { return page(1, false); }}});
}

TEST_F(FactoryActionsLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("FactoryParameterFormActions"), states());
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
