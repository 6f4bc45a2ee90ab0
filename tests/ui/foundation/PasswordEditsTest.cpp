// The two password fields: the masked line edit with its eye buttons, and the
// field that shows each new character briefly while it keeps the clear text,
// alone and under the full keyboard.
#include "KeyTouch.h"
#include "ScreenCheck.h"
#include "ThemedFixture.h"

#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/PasswordLineEditSet.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

using keytouch::tap;
using keytouch::tapAll;
using keytouch::waitUntil;

namespace {

class PasswordEditsTest : public ThemedTest {
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        host = uitest::makeHost();
        host->show();
    }
    void TearDown() override
    {
        host.reset();
        ThemedTest::TearDown();
    }

    PasswordLineEditSet *maskedField(const QString &name)
    {
        auto *f = new PasswordLineEditSet(name, host.get(), 300);
        f->setGeometry(340, 120, 600, 70);
        f->setFocusPolicy(Qt::NoFocus);
        f->show();
        return f;
    }

    bool masked(PasswordLineEditSet *f)
    {
        return waitUntil([f] { return f->text() == f->getMaskPassword(); });
    }

    // Masks the field at once, as its timer would.
    static void maskNow(PasswordLineEditSet *f)
    {
        f->slotDisplayMaskPassword();
        EXPECT_EQ(f->text(), f->getMaskPassword());
    }
    // A field's own mask moment beyond any test's length.
    static constexpr int kMaskAtTheTestsWord = 3600 * 1000;

    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(PasswordEditsTest, ANewCharacterShowsBrieflyThenOnlyStarsWhileTheClearTextFollows)
{
    PasswordLineEditSet *f = maskedField(QStringLiteral("pPassword1"));
    f->setText(QStringLiteral("a"));
    EXPECT_EQ(f->text(), QStringLiteral("a"));
    ASSERT_TRUE(masked(f));
    EXPECT_EQ(f->text(), QStringLiteral("*"));

    f->setText(f->text() + QLatin1Char('b'));
    EXPECT_EQ(f->text(), QStringLiteral("*b"));
    ASSERT_TRUE(masked(f));
    EXPECT_EQ(f->text(), QStringLiteral("**"));
    EXPECT_EQ(f->getPassword(), QStringLiteral("ab"));
    EXPECT_EQ(f->getMaskPassword(), QStringLiteral("**"));

    // Deleting the last shown character drops the last clear one, also
    // before the mask came.
    f->setText(f->text() + QLatin1Char('c'));
    f->setText(f->text().chopped(1));
    EXPECT_EQ(f->getPassword(), QStringLiteral("ab"));
    f->setText(f->text().chopped(1));
    EXPECT_EQ(f->getPassword(), QStringLiteral("a"));

    f->clear();
    EXPECT_EQ(f->getPassword(), QString());
    EXPECT_EQ(f->getMaskPassword(), QString());
    f->setText(f->text().chopped(0));
    EXPECT_EQ(f->getPassword(), QString());

    // A text set at once by a screen is the clear text, masked after the timeout.
    f->setText(QStringLiteral("12"));
    EXPECT_EQ(f->getPassword(), QStringLiteral("12"));
    ASSERT_TRUE(masked(f));
    EXPECT_EQ(f->text(), QStringLiteral("**"));
    EXPECT_EQ(f->getPassword(), QStringLiteral("12"));
    f->setText(QStringLiteral("xyz"));
    EXPECT_EQ(f->getPassword(), QStringLiteral("xyz"));
}

TEST_F(PasswordEditsTest, UnderTheFullKeyboardTheClearTextMatchesTheFieldOnEveryRoad)
{
    PasswordLineEditSet *f = maskedField(QStringLiteral("vlabPasswordValue"));
    // The test masks the field itself: a busy machine may hold the test back
    // past the field's own moment between a tap and the look that follows.
    f->setTimeout(kMaskAtTheTestsWord);
    auto *keyboard = new CfullKeyBoardDialog(
        QString(), SpecSetting::getRect(QStringLiteral("NetworkParameterForm/pCfullKeyBoardDialog")), host.get());
    QSignalSpy values(keyboard, &CfullKeyBoardDialog::returnValue);
    auto open = [&] {
        keyboard->initUIText();
        keyboard->valueName = f->name();
        keyboard->setPassEditPair(f, QStringLiteral("NetworkParameterForm/vlabPasswordValue"));
        keyboard->show();
    };

    // The field held "ab"; "cd" typed, then ESC.
    f->setText(QStringLiteral("ab"));
    maskNow(f);
    open();
    EXPECT_EQ(f->styleSheet(), SpecSetting::getStyle(QStringLiteral("CfullKeyBoardDialog/vlabPasswordValue")));
    tapAll(keyboard, {"pUp_low", "pBtnC"});
    EXPECT_EQ(f->text(), QStringLiteral("**c"));
    maskNow(f);
    tap(keyboard, "pBtnD");
    EXPECT_EQ(f->getPassword(), QStringLiteral("abcd"));
    tap(keyboard, "pEsc");
    EXPECT_EQ(f->text(), QStringLiteral("**"));
    EXPECT_EQ(f->getPassword(), QStringLiteral("ab"));
    EXPECT_EQ(f->styleSheet(), SpecSetting::getStyle(QStringLiteral("NetworkParameterForm/vlabPasswordValue")));

    // Chosen while its text is still in clear, the field comes back the same.
    f->setText(QStringLiteral("pq"));
    open();
    tapAll(keyboard, {"pBtnR", "pBtnS"});
    keyboard->close();
    EXPECT_EQ(f->getPassword(), QStringLiteral("pq"));
    EXPECT_EQ(f->text().size(), 2);

    // OK passes the shown text; the clear text is getPassword().
    f->clear();
    open();
    tapAll(keyboard, {"pUp_low", "pBtnX", "pDel", "pBtnY", "pChar_num", "pBtnW"});
    EXPECT_EQ(f->getPassword(), QStringLiteral("y2"));
    tap(keyboard, "pOk");
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toString(), QStringLiteral("vlabPasswordValue"));
    EXPECT_EQ(values.at(0).at(1).toString(), f->text());
    EXPECT_EQ(values.at(0).at(1).toString().size(), 2);
    EXPECT_EQ(f->getPassword(), QStringLiteral("y2"));
    maskNow(f);
    EXPECT_EQ(f->getPassword(), QStringLiteral("y2"));

    open();
    tap(keyboard, "pClear");
    EXPECT_EQ(f->getPassword(), QString());
    keyboard->close();
    EXPECT_EQ(f->getPassword(), QStringLiteral("y2"));
}

TEST_F(PasswordEditsTest, ALeftReleaseOnEitherFieldReportsTheTouch)
{
    PasswordLineEditSet *masked = maskedField(QStringLiteral("pPassword2"));
    auto *login = new PasswdLineEdit(host.get());
    login->setGeometry(340, 300, 600, 70);
    login->show();
    QSignalSpy maskedTouches(masked, &PasswordLineEditSet::clicked);
    QSignalSpy loginTouches(login, &PasswdLineEdit::clicked);

    for (QWidget *w : {static_cast<QWidget *>(masked), static_cast<QWidget *>(login)}) {
        QTest::mouseClick(w, Qt::RightButton);
        QTest::mousePress(w, Qt::LeftButton);
    }
    EXPECT_EQ(maskedTouches.count(), 0);
    EXPECT_EQ(loginTouches.count(), 0);
    QTest::mouseRelease(masked, Qt::LeftButton);
    QTest::mouseRelease(login, Qt::LeftButton);
    ASSERT_EQ(maskedTouches.count(), 1);
    EXPECT_EQ(maskedTouches.at(0).at(0).toString(), QStringLiteral("pPassword2"));
    EXPECT_EQ(loginTouches.count(), 1);
}

TEST_F(PasswordEditsTest, ALoginPasswordIsMaskedFromItsFirstCharacterAndTheEyeShowsIt)
{
    auto *field = new PasswdLineEdit(host.get());
    field->setGeometry(340, 300, 600, 70);
    field->setStyleSheet(SpecSetting::getStyle(QStringLiteral("AccountForm/pPasswdLineEdit")));
    field->setFont(SpecSetting::getFont(QStringLiteral("AccountForm/textsize1")));
    field->show();
    QPushButton *show = field->showPasswordButton();
    QPushButton *hide = field->hidePasswordButton();

    // Empty: the prompt is the placeholder, drawn, and no button shows.
    const QImage blank = field->grab().toImage();
    field->setPlaceholderText(QStringLiteral("Password"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_NE(field->grab().toImage(), blank);
    EXPECT_FALSE(show->isVisibleTo(field));
    EXPECT_FALSE(hide->isVisibleTo(field));

    field->setText(QStringLiteral("s"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_NE(field->displayText(), QStringLiteral("s"));
    EXPECT_TRUE(show->isVisibleTo(field));
    EXPECT_FALSE(hide->isVisibleTo(field));

    field->setText(QStringLiteral("secret"));
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->displayText(), QStringLiteral("secret"));
    EXPECT_FALSE(show->isVisibleTo(field));
    EXPECT_TRUE(hide->isVisibleTo(field));
    // More text while shown stays shown.
    field->setText(QStringLiteral("secret1"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(hide->isVisibleTo(field));

    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(show->isVisibleTo(field));
    EXPECT_FALSE(hide->isVisibleTo(field));

    // Emptied while shown: masked again for the next password.
    QTest::mouseClick(show, Qt::LeftButton);
    field->clear();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->isPasswordVisible());
    EXPECT_FALSE(show->isVisibleTo(field));
    EXPECT_FALSE(hide->isVisibleTo(field));
}

TEST_F(PasswordEditsTest, ARightPressOrADoubleClickOnALoginPasswordChangesNothing)
{
    auto *field = new PasswdLineEdit(host.get());
    field->setGeometry(340, 300, 600, 70);
    field->show();
    field->setText(QStringLiteral("word"));
    field->slot_show();
    // A plain line edit selects the word under a double-click.
    QLineEdit plain(host.get());
    plain.setGeometry(340, 400, 600, 70);
    plain.setText(QStringLiteral("word"));
    plain.show();
    QTest::mouseDClick(&plain, Qt::LeftButton);
    ASSERT_EQ(plain.selectedText(), QStringLiteral("word"));

    QTest::mouseDClick(field, Qt::LeftButton);
    EXPECT_FALSE(field->hasSelectedText());
    QSignalSpy touches(field, &PasswdLineEdit::clicked);
    QTest::mousePress(field, Qt::RightButton);
    QTest::mouseRelease(field, Qt::RightButton);
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(field->text(), QStringLiteral("word"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(touches.count(), 0);
}
