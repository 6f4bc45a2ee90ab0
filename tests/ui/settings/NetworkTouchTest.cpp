// The network settings form driven by taps: the keyboard keeps the field
// being typed in sight and starts on its letters, refused entries say what
// the field takes, the central-system path shows whole on one line, and the
// APN question goes with its page.
#include "NetworkFormFixture.h"

#include "FactoryValueRules.h"
#include "TransmitSignals.h"
#include "dialogs/ConfirmMsgForm.h"
#include "records/Constants.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

namespace {

// Works the form through mouse clicks alone: a click on a value field opens the full keyboard,
// tapKey() and typeDigits() press its keys by object name, and pOk or pEsc ends the entry. The
// outcome is then read from the field's text, the stored parameters or the message signal. Tests
// that need another path or access level set it before build(), and turnPage() leads to the
// platform fields.
class NetworkTouch : public NetworkFormTest {
protected:
    // Window coordinates, so widgets with different parents can be compared; their own rectangles
    // would both start at 0,0.
    static QRect onHost(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }
    void tapKey(const QString &key)
    {
        // The keyboard must exist by now, so a field has to be clicked first. A failed ASSERT
        // leaves just this helper, and the calling test runs on.
        auto *k = form->fullKeyboard()->findChild<TouchLabel *>(key, Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(k) << qPrintable(key);
        QTest::mouseClick(k, Qt::LeftButton);
    }
    // Typed on the full keyboard: digits and dots from its second page.
    void typeDigits(const QString &text)
    {
        // Clearing comes first so the typed text replaces the field's old value instead of joining
        // it.
        tapKey(QStringLiteral("pClear"));
        tapKey(QStringLiteral("pChar_num"));
        // The digit page reuses the letter keys' objects, so "9.9" taps pBtnO, pBtnZ, pBtnO. The
        // text may hold digits and dots only, as another character has no name in this map.
        static const QMap<QChar, QString> keys = {{'1', "pBtnQ"}, {'2', "pBtnW"}, {'3', "pBtnE"}, {'4', "pBtnR"},
                                                  {'5', "pBtnT"}, {'6', "pBtnY"}, {'7', "pBtnU"}, {'8', "pBtnI"},
                                                  {'9', "pBtnO"}, {'0', "pBtnP"}, {'.', "pBtnZ"}};
        for (QChar c : text)
            tapKey(keys.value(c));
    }
    void turnPage() { QTest::mouseClick(form->nextArrow(), Qt::LeftButton); }
    // Empty when nothing was sent; last() must not be called on an empty spy.
    QString lastMessage(QSignalSpy &spy) const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }
};

} // namespace

TEST_F(NetworkTouch, KeyboardKeepsTheFieldBeingTypedInSight)
{
    const struct {
        const char *field;
        bool platformPage;
    } cases[] = {{"vlabDNSValue", false},      {"vlabwifiPassValue", false}, {"vlabNetTest1Value", false},
                 {"vlabNetTest2Value", false}, {"vlabNetTest3Value", false}, {"vlabPortTest3Value", false},
                 {"vlabLoIP0Value", false},    {"vlabOcppUrlValue", true},   {"vlabPileCodeValue", true}};
    build();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        // Brings the form back to its first page. Both platform cases turn one page from there, so
        // without it the second would start on the wrong page.
        form->initUIText();
        if (c.platformPage)
            turnPage();
        QWidget *field = form->findChild<QWidget *>(QLatin1String(c.field));
        ASSERT_TRUE(field && field->isVisible());
        QTest::mouseClick(field, Qt::LeftButton);
        CfullKeyBoardDialog *keyboard = form->fullKeyboard();
        ASSERT_TRUE(keyboard && keyboard->isVisible());
        EXPECT_FALSE(onHost(keyboard).intersects(onHost(field)))
            << "keyboard " << onHost(keyboard).y() << ".." << onHost(keyboard).bottom() << " over the field at "
            << onHost(field).y();
        // The top 80 rows stay free; taking the same 80 off the height makes the allowed area end
        // on the screen's last row.
        EXPECT_TRUE(QRect(0, 80, uitest::kScreenWidth, uitest::kScreenHeight - 80).contains(onHost(keyboard)));
        tapKey(QStringLiteral("pEsc"));
    }
}

TEST_F(NetworkTouch, EveryFieldStartsOnTheLetters)
{
    build();
    QTest::mouseClick(field("vlabNetTest1Value"), Qt::LeftButton);
    // Leaves the keyboard on its digit page, which the next field must not inherit.
    typeDigits(QStringLiteral("9.9.9.9"));
    tapKey(QStringLiteral("pOk"));
    EXPECT_EQ(stored("SYS", "CheckNetWorkOnlineAddr1"), QStringLiteral("9.9.9.9"));
    QTest::mouseClick(field("vlabwifiUserValue"), Qt::LeftButton);
    EXPECT_EQ(form->fullKeyboard()->getKeyPage(), 0);
    // The page number alone would not show that the key captions were switched back too.
    EXPECT_EQ(form->fullKeyboard()->findChild<TouchLabel *>(QStringLiteral("pBtnQ"))->text(), QStringLiteral("Q"));
}

TEST_F(NetworkTouch, RefusedEntriesSayWhatTheFieldTakes)
{
    // One entry per kind of refusal: an address with three parts instead of four, a port above
    // 65535, and a text one character too long. The last has as many characters as the array has
    // bytes, leaving no room for the terminator: 16 bytes would take 15 characters, the number the
    // message names.
    const struct {
        const char *field;
        QString typed;
        QString message;
    } cases[] = {
        {"vlabDNSValue", "1.2.3", SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessageIp"))},
        {"vlabPortTest1Value", "70000",
         SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessagePort")).arg(65535)},
        {"vlabNetTest2Value", QString(sizeof(_SYS_pile_PARAM::localIP), QLatin1Char('1')),
         SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessageText"))
             .arg(sizeof(_SYS_pile_PARAM::localIP) - 1)},
    };
    build();
    // One spy serves all the cases, so the checks look at the latest message and not at a count.
    QSignalSpy messages(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QString before = field(c.field)->text();
        QTest::mouseClick(field(c.field), Qt::LeftButton);
        typeDigits(c.typed);
        tapKey(QStringLiteral("pOk"));
        EXPECT_EQ(field(c.field)->text(), before);
        EXPECT_EQ(lastMessage(messages), c.message);
        // Fails if the specific text and the general one are the same, which the comparison above
        // cannot notice.
        EXPECT_NE(lastMessage(messages), SpecSetting::getMsg(QStringLiteral("NetworkParameterForm.vMessage")));
    }
}

TEST_F(NetworkTouch, CentralSystemPathShowsWholeOnOneLine)
{
    const QString path = QStringLiteral("/ocpp/v16/stations/CP-0000123456");
    writeParams(defaultParams().replace("ocppUrl=/ocpp/", "ocppUrl=" + path.toUtf8()));
    build();
    turnPage();
    TouchLabel *url = field("vlabOcppUrlValue");
    // Also catches a replace() that found nothing in the default parameters and left the path
    // unchanged.
    ASSERT_EQ(url->text(), path);
    EXPECT_FALSE(url->wordWrap());
    // Asks for 20 pixels to spare, so the text does not merely touch the edge.
    EXPECT_LE(QFontMetrics(url->font()).horizontalAdvance(url->text()), url->contentsRect().width() - 20);
    EXPECT_GE(QFontMetrics(url->font(), url).capHeight(), 13);
}

// A full URL of 255 characters: the field shows its start (scheme and host)
// with an ellipsis, in the readable size; the keyboard still gets it whole.
TEST_F(NetworkTouch, ALongUrlKeepsItsSchemeAndHostInSight)
{
    const QString start = QStringLiteral("wss://central.example.com:9443/ocpp/");
    // The start has 36 characters, so 219 of 'x' bring the whole to 255.
    const QString whole = start + QString(255 - start.size(), QLatin1Char('x'));
    writeParams(defaultParams().replace("ocppUrl=/ocpp/", "ocppUrl=" + whole.toUtf8()));
    build();
    turnPage();
    TouchLabel *url = field("vlabOcppUrlValue");
    ASSERT_EQ(url->text(), whole) << "the value itself stays whole";
    // The shortened text is kept apart from text(), which still holds all 255 characters. Without
    // the property this is empty and the next check fails.
    const QString shown = url->property("shownText").toString();
    EXPECT_TRUE(shown.startsWith(start)) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
    EXPECT_LE(QFontMetrics(url->font()).horizontalAdvance(shown), url->contentsRect().width());
    EXPECT_GE(QFontMetrics(url->font(), url).capHeight(), uitest::kReadableCapPx);
}

TEST_F(NetworkTouch, ApnQuestionIsDimmedAndGoesWithItsPage)
{
    iPrilevel = 2;
    build();
    QTest::mouseClick(form->apnButton(), Qt::LeftButton);
    ConfirmMsgForm *question = form->apnConfirm();
    ASSERT_TRUE(question && question->isVisible());
    ASSERT_TRUE(DialogBackdrop::of(question));
    EXPECT_TRUE(DialogBackdrop::of(question)->isVisible());
    turnPage();
    EXPECT_FALSE(question->isVisible());
}

TEST_F(NetworkTouch, SwitchesAreTouchTargetsAndTheVersionIsTheFactoryFormsOne)
{
    build();
    // Both sides are measured, since a wide but flat switch would still be hard to hit.
    for (const char *name : {"pSwitchEth0Enable", "pSwitchwifiEnable", "pSwitch4GEnable", "pSwitchAutoAssign0",
                             "pSwitchssl", "pSwitchIsUseModBus"}) {
        SwitchButton *s = form->switchButton(QLatin1String(name));
        ASSERT_TRUE(s) << name;
        EXPECT_GE(s->height(), uitest::kTouchPx) << name;
        EXPECT_GE(s->width(), uitest::kTouchPx) << name;
    }
    bool found = false;
    // Searched by text, not by object name, so it does not matter which label carries the version.
    for (QLabel *l : form->findChildren<QLabel *>())
        found = found || l->text() == QStringLiteral("V") + factoryrules::versionText(TCU_BUILD_NUMBER);
    EXPECT_TRUE(found) << "the factory form's version text";
}
