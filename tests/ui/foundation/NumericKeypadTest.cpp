// The numeric keypad under the default theme: its input rules, which keys act
// on the touch and which on the lift, and what each way of closing leaves in
// the field.
#include "KeyTouch.h"
#include "ScreenCheck.h"
#include "ThemedFixture.h"

#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/NumLabel.h"

#include <QSignalSpy>
#include <memory>

using keytouch::tap;
using keytouch::tapAll;

namespace {

// Both labels start in this style and openOn() hands the same key to the keypad, so it is also the
// style expected back on a field once its edit ends.
const QString kNormalStyleKey = QStringLiteral("FactoryParameterForm/vlabMaxPowerValue");

class NumericKeypadTest : public ThemedTest {
protected:
    // The base set-up runs first because the rectangle and styles below are read from SpecSetting.
    // The labels and the keypad are children of host, so host alone owns them.
    void SetUp() override
    {
        ThemedTest::SetUp();
        host = uitest::makeHost();
        host->show();
        field = valueLabel(QStringLiteral("vlabMaxPowerValue"), 100);
        other = valueLabel(QStringLiteral("vlabMaxCurrValue"), 200);
        keypad = new CNumKeyBoardDialog(
            QString(), SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pCNumKeyBoardDialog")), host.get());
    }
    // Deleting host deletes both labels and the keypad with it, while what the base class set up
    // is still in place.
    void TearDown() override
    {
        host.reset();
        ThemedTest::TearDown();
    }

    TouchLabel *valueLabel(const QString &name, int y)
    {
        auto *l = new TouchLabel(name, host.get());
        l->setGeometry(40, y, 300, 70);
        l->setStyleSheet(SpecSetting::getStyle(kNormalStyleKey));
        l->show();
        return l;
    }

    // The text goes in before setEditPair(), since the tests expect esc and close to bring back
    // exactly this text. valueName is what returnValue later carries as its first argument. It may
    // also be called while the keypad is still showing, to move it to another field.
    void openOn(TouchLabel *target, const QString &text)
    {
        target->setText(text);
        keypad->valueName = target->name();
        keypad->setEditPair(target, kNormalStyleKey);
        keypad->show();
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> host;
    TouchLabel *field = nullptr;
    TouchLabel *other = nullptr;
    CNumKeyBoardDialog *keypad = nullptr;
};

} // namespace

// A digit replaces the text only when that text is exactly "0": "0" and n5 give "5", but "-0" and
// n5 give "-05". The minus key toggles the sign, so "-4.5" becomes "4.5", n6 makes it "4.56", and
// ok sends that. A point left at the end is dropped by ok, as "12." is sent as "12".
TEST_F(NumericKeypadTest, InputRules)
{
    const struct {
        const char *start;
        QStringList keys;
        const char *shown;
        const char *sent; // nullptr: nothing sent
    } cases[] = {
        {"", {"point"}, "", nullptr},
        {"0", {"point"}, "0.", nullptr},
        {"0", {"n5"}, "5", nullptr},
        {"0", {"n0"}, "0", nullptr},
        {"", {"n1", "point", "n5", "point"}, "1.5", nullptr},
        {"", {"n1", "n2", "point", "ok"}, "12", "12"},
        {"12.", {"ok"}, "12", "12"},
        {"", {"ok"}, "", ""},
        {"12", {"-"}, "-12", nullptr},
        {"12", {"-", "-"}, "12", nullptr},
        {"", {"-"}, "-", nullptr},
        {"", {"-", "n5"}, "-5", nullptr},
        {"", {"-", "n0", "n5"}, "-05", nullptr},
        {"", {"del"}, "", nullptr},
        {"345", {"del"}, "34", nullptr},
        {"345", {"clear", "n7"}, "7", nullptr},
        {"-4.5", {"-", "n6", "ok"}, "4.56", "4.56"},
        {"250", {"n1", "del", "clear", "n9", "esc"}, "250", nullptr},
    };
    for (const auto &c : cases) {
        const QString row = QStringLiteral("\"%1\" + %2").arg(QLatin1String(c.start), c.keys.join(QLatin1Char(' ')));
        // A new spy for each row starts its count at zero, although field and keypad are shared by
        // all rows.
        QSignalSpy values(keypad, &CNumKeyBoardDialog::returnValue);
        openOn(field, QLatin1String(c.start));
        tapAll(keypad, c.keys);
        // The text is read before the close() at the end of the row, which would put the start
        // text back in rows that ok did not finish.
        EXPECT_EQ(field->text(), QLatin1String(c.shown)) << qPrintable(row);
        // The pointer is tested, not the string: ok on an empty field has sent set to "" and must
        // still give one signal.
        if (c.sent) {
            ASSERT_EQ(values.count(), 1) << qPrintable(row);
            EXPECT_EQ(values.at(0).at(0).toString(), QStringLiteral("vlabMaxPowerValue")) << qPrintable(row);
            EXPECT_EQ(values.at(0).at(1).toString(), QLatin1String(c.sent)) << qPrintable(row);
            EXPECT_FALSE(keypad->isVisible()) << qPrintable(row);
        } else {
            EXPECT_EQ(values.count(), 0) << qPrintable(row);
        }
        // Ends the edit in rows without ok or esc, so the next row opens on a hidden keypad.
        keypad->close();
    }
}

TEST_F(NumericKeypadTest, DigitsActOnTheTouchAndFunctionKeysOnTheLift)
{
    openOn(field, QStringLiteral("12"));
    // Both keys work on the same text in turn: "12" becomes "123", then "123.".
    for (const char *digit : {"n3", "point"}) {
        TouchLabel *k = keytouch::key(keypad, QLatin1String(digit));
        // The key's class decides when it acts, and the cast checks it. A key that was not found
        // fails here too, as casting null gives null.
        ASSERT_TRUE(qobject_cast<NumLabel *>(k)) << digit;
        const QString before = field->text();
        QTest::mousePress(k, Qt::LeftButton);
        EXPECT_NE(field->text(), before) << digit;
        const QString pressed = field->text();
        QTest::mouseRelease(k, Qt::LeftButton);
        EXPECT_EQ(field->text(), pressed) << digit << " acts once";
    }
    EXPECT_EQ(field->text(), QStringLiteral("123."));

    const struct {
        const char *key;
        const char *after;
    } functions[] = {{"del", "123"}, {"-", "-123"}, {"clear", ""}};
    // Each row starts from the text the row before left, so their order matters: "123." loses its
    // point, gains a minus, then is cleared.
    for (const auto &f : functions) {
        TouchLabel *k = keytouch::key(keypad, QLatin1String(f.key));
        ASSERT_TRUE(k) << f.key;
        EXPECT_FALSE(qobject_cast<NumLabel *>(k)) << f.key;
        const QString before = field->text();
        QTest::mousePress(k, Qt::LeftButton);
        EXPECT_EQ(field->text(), before) << f.key;
        QTest::mouseRelease(k, Qt::LeftButton);
        EXPECT_EQ(field->text(), QLatin1String(f.after)) << f.key;
    }

    QSignalSpy values(keypad, &CNumKeyBoardDialog::returnValue);
    const struct {
        const char *key;
        int sent;
        const char *after;
    } closers[] = {{"ok", 1, "84"}, {"esc", 0, "8"}};
    for (const auto &c : closers) {
        // The spy outlives the rows, and the signal sent by ok would otherwise be counted again
        // for esc.
        values.clear();
        openOn(field, QStringLiteral("8"));
        tap(keypad, "n4");
        QTest::mousePress(keytouch::key(keypad, QLatin1String(c.key)), Qt::LeftButton);
        EXPECT_TRUE(keypad->isVisible()) << c.key;
        EXPECT_EQ(field->text(), QStringLiteral("84")) << c.key;
        EXPECT_EQ(values.count(), 0) << c.key;
        QTest::mouseRelease(keytouch::key(keypad, QLatin1String(c.key)), Qt::LeftButton);
        EXPECT_FALSE(keypad->isVisible()) << c.key;
        EXPECT_EQ(values.count(), c.sent) << c.key;
        EXPECT_EQ(field->text(), QLatin1String(c.after)) << c.key;
    }
}

// One spy watches all the parts below, so each zero count also covers the closings before it.
TEST_F(NumericKeypadTest, EscOrACloseFromTheScreenPutsBackTheOriginal)
{
    QSignalSpy values(keypad, &CNumKeyBoardDialog::returnValue);
    const QString highlight = SpecSetting::getStyle(QStringLiteral("CfullKeyBoardDialog/vlabValue"));

    openOn(field, QStringLiteral("120"));
    EXPECT_EQ(field->styleSheet(), highlight);
    tapAll(keypad, {"clear", "n4", "point", "n5", "-"});
    EXPECT_EQ(field->text(), QStringLiteral("-4.5"));
    tap(keypad, "esc");
    EXPECT_EQ(field->text(), QStringLiteral("120"));
    EXPECT_EQ(field->styleSheet(), SpecSetting::getStyle(kNormalStyleKey));

    openOn(field, QStringLiteral("120"));
    // 120 goes to 12, then 1, then 19 and 199, so the text differs from the original before the
    // close.
    tapAll(keypad, {"del", "del", "n9", "n9"});
    EXPECT_EQ(field->text(), QStringLiteral("199"));
    keypad->close();
    EXPECT_EQ(field->text(), QStringLiteral("120"));
    EXPECT_FALSE(keypad->isVisible());
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(field->styleSheet(), SpecSetting::getStyle(kNormalStyleKey));

    // A second field chosen while shown: the first gets its style back and
    // keeps its typed text; the second is put back on close.
    openOn(field, QStringLiteral("5"));
    tap(keypad, "n1");
    // The keypad is not closed in between; setEditPair() on the second label is what ends the edit
    // of the first.
    openOn(other, QStringLiteral("7"));
    EXPECT_EQ(field->styleSheet(), SpecSetting::getStyle(kNormalStyleKey));
    EXPECT_EQ(other->styleSheet(), highlight);
    // Makes the second text "72", so that finding "7" after the close proves it was put back.
    tap(keypad, "n2");
    keypad->close();
    EXPECT_EQ(field->text(), QStringLiteral("51"));
    EXPECT_EQ(other->text(), QStringLiteral("7"));

    // Without a target the keys do nothing, esc and ok included.
    keypad->show();
    // The close above ended the last edit, and show() without setEditPair() gives the keypad no
    // new target.
    tapAll(keypad, {"n1", "ok", "esc"});
    EXPECT_TRUE(keypad->isVisible());
    EXPECT_EQ(values.count(), 0);
}

// A screen keeps its keypad for the life of the process: after a change of
// language the keypad's next showing speaks the new one, as the full
// keyboard does, not the one it was built in.
TEST_F(NumericKeypadTest, AKeptKeypadSpeaksTheLanguageOfItsNextShowing)
{
    const struct {
        int language;
        const char *captions[4]; // esc, ok, clear, del
    } showings[] = {
        {0, {"ESC", "OK", "Clear", "DEL"}},
        {1, {"退出", "确定", "清空", "删除"}},
        {0, {"ESC", "OK", "Clear", "DEL"}},
    };
    // In the order of the captions above, as one index reads both arrays.
    const char *const keys[] = {"esc", "ok", "clear", "del"};
    for (const auto &s : showings) {
        SCOPED_TRACE(s.language);
        // Set before openOn(), because the captions are expected to follow the language at the
        // moment of showing.
        SYSTEM_UI_LANGUAGE = s.language;
        openOn(field, QStringLiteral("12"));
        for (int k = 0; k < 4; ++k) {
            auto *key = keypad->findChild<TouchLabel *>(QLatin1String(keys[k]));
            ASSERT_NE(key, nullptr) << keys[k];
            // The Chinese captions are UTF-8 bytes, which QLatin1String would turn into wrong
            // characters.
            EXPECT_EQ(key->text(), QString::fromUtf8(s.captions[k])) << keys[k];
        }
        // Hides the keypad, so the next row is a new showing of the same object.
        tap(keypad, "esc");
        EXPECT_FALSE(keypad->isVisible());
    }
    // This global outlives the fixture, so later tests need it back at 0.
    SYSTEM_UI_LANGUAGE = 0;
}
