// Both keyboards and the password fields under the default theme, in both
// languages: every key the theme must give is there, the keys lie inside
// their keyboard without overlapping at every place a screen opens one, no
// caption is cut; then their screenshots.
#include "ScreenCheck.h"
#include "ThemedFixture.h"

#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/TouchLabel.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

// Where the screens open their keyboards.
const char *const kFullKeyboardRects[] = {
    "AccountForm/pCfullKeyBoardDialog",          "FactoryParameterForm/pCfullKeyBoardDialog",
    "NetworkParameterForm/pCfullKeyBoardDialog", "PasswordSetForm/pCfullKeyBoardDialog",
    "MaintainSetForm/pCfullKeyBoardDialog",      "ChargeRecordForm/pCfullKeyBoardDialog",
    "SetAuthListForm/pCfullKeyBoardDialog",
};
// The number keypad's places. Three screens keep theirs under MyNumKeyBoardDialog instead of
// pCNumKeyBoardDialog, so the keys are written out and not built from the form names.
const char *const kKeypadRects[] = {
    "FactoryParameterForm/pCNumKeyBoardDialog",    "NetworkParameterForm/pCNumKeyBoardDialog",
    "SetDatetimeForm/pCNumKeyBoardDialog",         "MaintainSetForm/pCNumKeyBoardDialog",
    "ChargeRecordForm/pCNumKeyBoardDialog",        "AlarmRecordForm/pCNumKeyBoardDialog",
    "StrategicModeSelForm/pCNumKeyBoardDialog",    "BlindChargeSetForm/MyNumKeyBoardDialog",
    "InsulationDetectionForm/MyNumKeyBoardDialog", "AppUserFrame/MyNumKeyBoardDialog",
};

// Joins the seven fixed places with one for each number from 0 to 12 under AppUserFrame,
// pCfullKeyBoardDialog0 to pCfullKeyBoardDialog12, which makes 20 in all.
QStringList fullKeyboardRects()
{
    QStringList keys;
    for (const char *k : kFullKeyboardRects)
        keys << QLatin1String(k);
    for (int gun = 0; gun <= 12; ++gun)
        keys << QStringLiteral("AppUserFrame/pCfullKeyBoardDialog%1").arg(gun);
    return keys;
}

// Keys outside their keyboard and pairs of keys that overlap.
QStringList layoutFaults(QWidget *keyboard)
{
    // An empty list means a good layout, so callers compare with an empty QStringList and a
    // failure prints the names of the keys at fault. The geometry is relative to a key's parent,
    // so the comparison relies on the keys being direct children of the keyboard.
    QStringList faults;
    const QList<TouchLabel *> keys = keyboard->findChildren<TouchLabel *>();
    for (int i = 0; i < keys.size(); ++i) {
        const QRect a = keys[i]->geometry();
        if (!keyboard->rect().contains(a))
            faults << keys[i]->objectName() + QStringLiteral(" outside");
        // Starting after i looks at each pair once and never at a key against itself. Neighbours
        // may touch: a key 100 wide at x 0 ends at pixel 99, so one starting at 100 does not
        // intersect it.
        for (int j = i + 1; j < keys.size(); ++j)
            if (a.intersects(keys[j]->geometry()))
                faults << keys[i]->objectName() + QStringLiteral(" overlaps ") + keys[j]->objectName();
    }
    return faults;
}

// The label belongs to the host, and callers may move it afterwards, as numericKeypad does to make
// room for its keypad.
TouchLabel *valueField(QWidget *host, const QString &text)
{
    auto *field = new TouchLabel(QStringLiteral("vlabAuthId"), host);
    field->setGeometry(340, 200, 600, 80);
    field->setFont(SpecSetting::getFont(QStringLiteral("CfullKeyBoardDialog/textsize1")));
    field->setStyleSheet(SpecSetting::getStyle(QStringLiteral("SetAuthListForm/vlabAuthId")));
    field->setText(text);
    return field;
}

// The full keyboard over a value label, on the page the keys lead to.
std::unique_ptr<QWidget> fullKeyboard(const QStringList &pageKeys)
{
    auto host = uitest::makeHost();
    TouchLabel *field = valueField(host.get(), QStringLiteral("ocpp.example.net"));
    // Owned by the host, like the field, so returning the host hands over the whole scene and
    // deleting it cleans up everything.
    auto *kb = new CfullKeyBoardDialog(
        QString(), SpecSetting::getRect(QStringLiteral("AccountForm/pCfullKeyBoardDialog")), host.get());
    kb->initUIText();
    kb->valueName = field->name();
    kb->setEditPair(field, QStringLiteral("SetAuthListForm/vlabAuthId"));
    // The taps have to follow setEditPair, because the page keys do nothing without a target and
    // choosing one starts on the capitals. An empty list therefore stays on page 0.
    for (const QString &k : pageKeys)
        QTest::mouseClick(kb->findChild<TouchLabel *>(k), Qt::LeftButton);
    kb->show();
    return host;
}

// The login prompt's field, empty with its placeholder, masked or shown.
std::unique_ptr<QWidget> loginKeyboard(const QString &typed, bool reveal)
{
    auto host = uitest::makeHost();
    auto *field = new PasswdLineEdit(host.get());
    field->setGeometry(340, 200, 600, 80);
    field->setStyleSheet(SpecSetting::getStyle(QStringLiteral("AccountForm/pPasswdLineEdit")));
    field->setFont(SpecSetting::getFont(QStringLiteral("AccountForm/textsize1")));
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Read-only stops direct editing, while setText below and the keyboard can still change the
    // field.
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setPlaceholderText(QStringLiteral("Password"));
    // With an empty text the placeholder is what shows, so one function covers the empty, masked
    // and revealed states.
    field->setText(typed);
    if (reveal)
        field->slot_show();
    auto *kb = new CfullKeyBoardDialog(
        QString(), SpecSetting::getRect(QStringLiteral("AccountForm/pCfullKeyBoardDialog")), host.get());
    kb->initUIText();
    kb->setPassEdit(field);
    kb->show();
    return host;
}

// A masked password field being typed into: the newest character still shows.
std::unique_ptr<QWidget> maskedKeyboard()
{
    auto host = uitest::makeHost();
    auto *field = new PasswordLineEditSet(QStringLiteral("vlabPasswordValue"), host.get(), 300);
    field->setGeometry(340, 200, 600, 80);
    field->setFocusPolicy(Qt::NoFocus);
    field->setFont(SpecSetting::getFont(QStringLiteral("CfullKeyBoardDialog/textsize1")));
    field->setStyleSheet(SpecSetting::getStyle(QStringLiteral("NetworkParameterForm/vlabPasswordValue")));
    field->setText(QStringLiteral("***"));
    auto *kb = new CfullKeyBoardDialog(
        QString(), SpecSetting::getRect(QStringLiteral("NetworkParameterForm/pCfullKeyBoardDialog")), host.get());
    kb->initUIText();
    kb->valueName = field->name();
    kb->setPassEditPair(field, QStringLiteral("NetworkParameterForm/vlabPasswordValue"));
    // Set after the field became the target, so the text grows by one character from *** to ***d,
    // as it would when a key is tapped. Setting ***d at once would not go through that step.
    field->setText(QStringLiteral("***d"));
    kb->show();
    return host;
}

// Unlike the full keyboard, the keypad gets no initUIText call here, yet its captions are expected
// in the current language. SYSTEM_UI_LANGUAGE must therefore be set before this is called.
std::unique_ptr<QWidget> numericKeypad(const QString &value)
{
    auto host = uitest::makeHost();
    TouchLabel *field = valueField(host.get(), value);
    // Replaces the geometry from valueField: the label now spans x 40 to 379, a narrower field on
    // the left.
    field->setGeometry(40, 300, 340, 80);
    auto *kp = new CNumKeyBoardDialog(
        QString(), SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pCNumKeyBoardDialog")), host.get());
    kp->valueName = field->name();
    kp->setEditPair(field, QStringLiteral("SetAuthListForm/vlabAuthId"));
    kp->show();
    return host;
}

// The states hold functions and not widgets, so each call builds a fresh scene in the language set
// at that moment. The clean check, the readability check and the screenshots share this one list,
// so a state added here is covered by all three.
QList<uitest::ScreenState> states()
{
    return {
        {QStringLiteral("full_capitals"), [] { return fullKeyboard({}); }},
        {QStringLiteral("full_lowercase"), [] { return fullKeyboard({QStringLiteral("pUp_low")}); }},
        {QStringLiteral("full_digits"), [] { return fullKeyboard({QStringLiteral("pChar_num")}); }},
        {QStringLiteral("full_symbols"),
         [] {
             // The order counts: the page key leads to 2 and shift then to 3. The other way round,
             // shift would go to lowercase and the page key would end on the digits at 2.
             return fullKeyboard({QStringLiteral("pChar_num"), QStringLiteral("pUp_low")});
         }},
        {QStringLiteral("login_empty"), [] { return loginKeyboard(QString(), false); }},
        {QStringLiteral("login_masked"), [] { return loginKeyboard(QStringLiteral("s3cret"), false); }},
        {QStringLiteral("login_shown"), [] { return loginKeyboard(QStringLiteral("s3cret"), true); }},
        {QStringLiteral("password_typing"), maskedKeyboard},
        {QStringLiteral("keypad"), [] { return numericKeypad(QStringLiteral("-12.5")); }},
    };
}

// Adds nothing to ThemedTest; it gives these tests a suite name of their own.
class KeyboardScreensTest : public ThemedTest {};

} // namespace

TEST_F(KeyboardScreensTest, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("Keyboards"), states());
}

// A driver who reads Chinese finds no English on the keys that end or
// change an entry; the English captions stay as they were.
TEST_F(KeyboardScreensTest, FunctionKeysSpeakTheScreensLanguage)
{
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const struct {
        int language;
        // The two keyboards differ in their English spelling, Ok against OK and clear against
        // Clear, so each has its own list, in the order of the names in boards below.
        QStringList full, keypad; // esc, ok, clear, del; empty: no Latin letter
    } cases[] = {
        {0, {"esc", "Ok", "clear", "del"}, {"ESC", "OK", "Clear", "DEL"}},
        {1, {}, {}},
    };
    for (const auto &c : cases) {
        // Set before the scenes are built, since both keyboards take their captions while being
        // set up.
        SYSTEM_UI_LANGUAGE = c.language;
        auto full = fullKeyboard({});
        auto keypad = numericKeypad(QStringLiteral("1"));
        // Holds plain pointers into the two scenes above, which stay alive until the end of this
        // round. The same four keys have different object names on each keyboard, such as pEsc and
        // esc.
        const struct {
            QWidget *host;
            QStringList names, expected;
        } boards[] = {
            {full.get(), {"pEsc", "pOk", "pClear", "pDel"}, c.full},
            {keypad.get(), {"esc", "ok", "clear", "del"}, c.keypad},
        };
        for (const auto &b : boards) {
            for (int i = 0; i < b.names.size(); ++i) {
                auto *key = b.host->findChild<TouchLabel *>(b.names[i]);
                ASSERT_TRUE(key) << qPrintable(b.names[i]);
                const QString shown = key->text();
                // Needed beside the Latin check: an empty caption contains no Latin letter and
                // would pass it.
                EXPECT_FALSE(shown.isEmpty()) << qPrintable(b.names[i]);
                if (b.expected.isEmpty())
                    EXPECT_FALSE(shown.contains(latin)) << qPrintable(b.names[i] + QLatin1String(": ") + shown);
                else
                    EXPECT_EQ(shown, b.expected[i]) << qPrintable(b.names[i]);
            }
        }
    }
    // Puts the global back to the first language for the tests that follow.
    SYSTEM_UI_LANGUAGE = 0;
}

TEST_F(KeyboardScreensTest, CaptionsAreReadableAndKeysTouchable)
{
    uitest::expectReadableAndTouchable(QStringLiteral("Keyboards"), states());
}

TEST_F(KeyboardScreensTest, KeysLieInsideTheirKeyboardWithoutOverlapWhereverAScreenOpensOne)
{
    auto host = uitest::makeHost();
    // One target serves every full keyboard in the loops; without it the page keys would be idle
    // and only the capitals would be checked.
    TouchLabel *target = valueField(host.get(), QString());
    host->show();
    for (int lang = 0; lang < uitest::languageCount(); ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const QString &rectKey : fullKeyboardRects()) {
            // Started before getRect, so the lookup of the place itself is covered along with
            // those made while the keyboard is built and shown. The list that stopCheck returns
            // must be empty.
            SpecSetting::startCheck();
            auto *kb = new CfullKeyBoardDialog(QString(), SpecSetting::getRect(rectKey), host.get());
            kb->show();
            QApplication::processEvents();
            // Guards the layout check below, which finds no fault on a keyboard without keys: 26
            // letter keys and 7 others.
            EXPECT_EQ(kb->findChildren<TouchLabel *>().size(), 33);
            EXPECT_EQ(SpecSetting::stopCheck(), QStringList()) << qPrintable(rectKey);
            EXPECT_EQ(layoutFaults(kb), QStringList()) << qPrintable(rectKey);
            // Captions fit on every page: 0, then shift 1, page key 2, shift 3.
            kb->setEditPair(target, QStringLiteral("SetAuthListForm/vlabAuthId"));
            // Each round checks the page on show and then taps to the next. The empty string ends
            // the walk without a tap, so that page 3 is checked too.
            for (const char *next : {"pUp_low", "pChar_num", "pUp_low", ""}) {
                EXPECT_TRUE(uitest::checkWidget(kb).cut.isEmpty())
                    << qPrintable(rectKey) << " page " << kb->getKeyPage();
                if (*next)
                    QTest::mouseClick(kb->findChild<TouchLabel *>(QLatin1String(next)), Qt::LeftButton);
            }
            // Shows that the taps really walked through the pages; otherwise the caption check
            // could have looked at the same page four times.
            EXPECT_EQ(kb->getKeyPage(), 3);
            // Removed before the next place is tried, or 20 keyboards for each language would pile
            // up on the shared host.
            delete kb;
        }
        for (const char *rectKey : kKeypadRects) {
            SpecSetting::startCheck();
            auto *kp = new CNumKeyBoardDialog(QString(), SpecSetting::getRect(QLatin1String(rectKey)), host.get());
            kp->show();
            QApplication::processEvents();
            EXPECT_EQ(kp->findChildren<TouchLabel *>().size(), 16);
            EXPECT_EQ(SpecSetting::stopCheck(), QStringList()) << rectKey;
            EXPECT_EQ(layoutFaults(kp), QStringList()) << rectKey;
            // The layout check above compares only the keys with one another and with the keypad's
            // edge, so this adds the check for cut captions. Only outside and cut decide the
            // result; describe just prints the findings.
            const uitest::ScreenFindings f = uitest::checkWidget(kp);
            EXPECT_TRUE(f.outside.isEmpty() && f.cut.isEmpty()) << rectKey << ":\n" << qPrintable(f.describe());
            delete kp;
        }
    }
    SYSTEM_UI_LANGUAGE = 0;
}

TEST_F(KeyboardScreensTest, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("Keyboards"), states());
    // One picture for each state in each of the two languages: nine states give 18 files.
    EXPECT_EQ(files.size(), 2 * states().size());
}
