// The full on-screen keyboard under the default theme: its caption pages, its
// three kinds of target and how each way of closing treats the target.
#include "KeyTouch.h"
#include "ScreenCheck.h"
#include "ThemedFixture.h"

#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"

#include <QSignalSpy>
#include <memory>

using keytouch::tap;
using keytouch::tapAll;

namespace {

// The nth letter here and the nth character of a kLetterPages entry belong to the same key, so
// these strings must keep one order and one length of 26. T is at index 4, which is why pBtnT
// types # on page 3.
const QString kLetterOrder = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM");
const QString kNormalStyleKey = QStringLiteral("SetAuthListForm/vlabAuthId");

// Captions of the letter keys per page, in QWERTY order.
const QString kLetterPages[4] = {
    QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM"),
    QStringLiteral("qwertyuiopasdfghjklzxcvbnm"),
    QStringLiteral("1234567890-/:;()$@\".,?!'\u20AC\u00A3"),
    QStringLiteral("[]{}#%^*+=_\\|~<>&\u00A5\u2022.,?!'\u20AC\u00A3"),
};

// Every key's caption on a page, with the shift captions of a language.
// The words of a language: shift to lowercase and to capitals, then the
// esc, ok, clear and del keys.
struct KeyWords {
    // The word tables in the page test fill these by position, so a reordered field would silently
    // compare the wrong captions. On page 0 the shift key shows lowercase, because it names the
    // page it leads to.
    QString lowercase, capital, esc, ok, clear, del;
};

// Builds the map from object name to caption that a complete keyboard must show on this page, to
// be compared as a whole with shownCaptions. For example, on page 2 the key pBtnE has index 2 and
// so must read 3.
QMap<QString, QString> expectedCaptions(int page, const KeyWords &w)
{
    QMap<QString, QString> captions;
    for (int i = 0; i < kLetterOrder.size(); ++i)
        captions[QStringLiteral("pBtn") + kLetterOrder.at(i)] = kLetterPages[page].at(i);
    // Indexed by page: the shift key toggles 0 with 1 and 2 with 3, and its caption is the page it
    // would open. Only the two letter captions change with the language.
    const QString shift[4] = {w.lowercase, w.capital, QStringLiteral("#+="), QStringLiteral("123")};
    captions[QStringLiteral("pUp_low")] = shift[page];
    captions[QStringLiteral("pChar_num")] = page < 2 ? QStringLiteral("123") : QStringLiteral("ABC");
    captions[QStringLiteral("pEsc")] = w.esc;
    // The space bar has no caption, but its entry has to be here: without it the expected map
    // would lack a key the keyboard shows.
    captions[QStringLiteral("pSpace")] = QString();
    captions[QStringLiteral("pOk")] = w.ok;
    captions[QStringLiteral("pClear")] = w.clear;
    captions[QStringLiteral("pDel")] = w.del;
    return captions;
}

// Reads the captions back by object name. A missing key, an extra key or a renamed one makes the
// map differ from the expected one; two keys sharing a name would collapse into a single entry.
QMap<QString, QString> shownCaptions(QWidget *keyboard)
{
    QMap<QString, QString> captions;
    for (TouchLabel *k : keyboard->findChildren<TouchLabel *>())
        captions[k->objectName()] = k->text();
    return captions;
}

// Gives each test a shown host with two value labels and one keyboard that has no target yet. The
// host owns them all as their parent, so the raw pointers are good only until TearDown.
class FullKeyboardTest : public ThemedTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first, because the labels and the keyboard read their styles
        // and rectangles from SpecSetting while they are built.
        ThemedTest::SetUp();
        host = uitest::makeHost();
        host->show();
        first = valueLabel(QStringLiteral("vlabFirst"), QStringLiteral("old"), 100);
        second = valueLabel(QStringLiteral("vlabSecond"), QStringLiteral("other"), 200);
        keyboard = newKeyboard();
    }
    void TearDown() override
    {
        // Deletes the labels and every keyboard still parented to the host while the base fixture
        // is still up, the reverse of the order in SetUp.
        host.reset();
        ThemedTest::TearDown();
    }

    // The label wears the style of kNormalStyleKey from the start, the same key that openOn hands
    // to the keyboard, so a test can tell the restored style from the highlight.
    TouchLabel *valueLabel(const QString &name, const QString &text, int y)
    {
        auto *l = new TouchLabel(name, host.get());
        l->setGeometry(340, y, 600, 70);
        l->setStyleSheet(SpecSetting::getStyle(kNormalStyleKey));
        l->setText(text);
        l->show();
        return l;
    }

    // The keyboard belongs to the host, so a test may drop the pointer; the page test deletes its
    // keyboards earlier, which also takes them off the host.
    CfullKeyBoardDialog *newKeyboard()
    {
        return new CfullKeyBoardDialog(
            QString(), SpecSetting::getRect(QStringLiteral("AccountForm/pCfullKeyBoardDialog")), host.get());
    }

    // As a screen opens it over a value label.
    void openOn(CfullKeyBoardDialog *kb, TouchLabel *target, const QString &name)
    {
        // Captions, then name, then target, then show: a test that skips one of these steps, as
        // the unnamed keyboard does, is checking what the keyboard falls back on.
        kb->initUIText();
        kb->valueName = name;
        kb->setEditPair(target, kNormalStyleKey);
        kb->show();
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> host;
    TouchLabel *first = nullptr;
    TouchLabel *second = nullptr;
    CfullKeyBoardDialog *keyboard = nullptr;
};

} // namespace

TEST_F(FullKeyboardTest, PagesFollowTheShiftAndPageKeysWithTheCaptionsOfEachLanguage)
{
    // Each row lists taps from a freshly opened keyboard and the page they end on. The page key
    // enters at 2 from either letter page, and from 2 or 3 it returns to 0, so lowercase is not
    // remembered: 0, 1, 2, 0 for the last row.
    const struct {
        QStringList keys;
        int page;
    } cases[] = {
        {{}, 0},
        {{"pUp_low"}, 1},
        {{"pUp_low", "pUp_low"}, 0},
        {{"pChar_num"}, 2},
        {{"pUp_low", "pChar_num"}, 2},
        {{"pChar_num", "pUp_low"}, 3},
        {{"pChar_num", "pUp_low", "pUp_low"}, 2},
        {{"pChar_num", "pChar_num"}, 0},
        {{"pChar_num", "pUp_low", "pChar_num"}, 0},
        {{"pUp_low", "pChar_num", "pChar_num"}, 0},
    };
    // The index is the value of SYSTEM_UI_LANGUAGE, hence the check just below that there are
    // exactly two languages.
    const KeyWords words[2] = {
        {QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("esc"), QStringLiteral("Ok"),
         QStringLiteral("clear"), QStringLiteral("del")},
        {QStringLiteral("\u5C0F\u5199"), QStringLiteral("\u5927\u5199"), QStringLiteral("\u9000\u51FA"),
         QStringLiteral("\u786E\u5B9A"), QStringLiteral("\u6E05\u7A7A"), QStringLiteral("\u5220\u9664")},
    };
    ASSERT_EQ(uitest::languageCount(), 2);
    for (const auto &c : cases) {
        const QString row = c.keys.join(QLatin1Char(' '));
        // The inner loop leaves the language at 1, so each row sets it back before building its
        // keyboard.
        SYSTEM_UI_LANGUAGE = 0;
        CfullKeyBoardDialog *kb = newKeyboard();
        openOn(kb, first, QStringLiteral("vlabFirst"));
        tapAll(kb, c.keys);
        EXPECT_EQ(kb->getKeyPage(), c.page) << qPrintable(row);
        for (int lang = 0; lang < 2; ++lang) {
            SYSTEM_UI_LANGUAGE = lang;
            // Relabels the open keyboard in place. The comparison below still uses the row's page,
            // so a change of language must not send the keyboard back to the capitals.
            kb->initUIText();
            const QMap<QString, QString> shown = shownCaptions(kb);
            // 26 letter keys plus shift, page, esc, space, ok, clear and del make 33.
            EXPECT_EQ(shown.size(), 33);
            EXPECT_EQ(shown, expectedCaptions(c.page, words[lang])) << qPrintable(row) << " in " << lang;
        }
        // Page keys change no text.
        EXPECT_EQ(first->text(), QStringLiteral("old"));
        delete kb;
    }
    // The language is a global that outlives the fixture, so later tests would otherwise start in
    // the second language.
    SYSTEM_UI_LANGUAGE = 0;
}

// The page chosen for one field is not the next field's: every field the
// keyboard opens on starts on the capitals.
TEST_F(FullKeyboardTest, EveryFieldStartsOnTheCapitals)
{
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    // Leaves the first field from page 3, the furthest from the start, so that a page carried over
    // would show: K on the second field would then type something other than a capital.
    tapAll(keyboard, {"pChar_num", "pUp_low", "pBtnT"});
    EXPECT_EQ(first->text(), QStringLiteral("old#"));
    tap(keyboard, "pOk");
    EXPECT_FALSE(keyboard->isVisible());

    openOn(keyboard, second, QStringLiteral("vlabSecond"));
    EXPECT_EQ(keyboard->getKeyPage(), 0);
    EXPECT_EQ(keytouch::key(keyboard, "pBtnQ")->text(), QStringLiteral("Q"));
    tap(keyboard, "pBtnK");
    EXPECT_EQ(second->text(), QStringLiteral("otherK"));
}

TEST_F(FullKeyboardTest, TypingOnALabelShowsAtOnceEscPutsBackAndOkHandsTheTextBack)
{
    // Both spies live through the whole test and their counts add up, so the later expectations
    // are totals and not counts per opening.
    QSignalSpy values(keyboard, &CfullKeyBoardDialog::returnValue);
    QSignalSpy closes(keyboard, &CfullKeyBoardDialog::returnClose);

    // ESC: the text the label had when chosen, its own style, only returnClose.
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    // Mode 3 is a value label as target, 1 is the password field set by setPassEdit, and 0 is no
    // target, which is what esc leaves behind.
    EXPECT_EQ(keyboard->getEditMode(), 3);
    EXPECT_EQ(first->styleSheet(), SpecSetting::getStyle(QStringLiteral("CfullKeyBoardDialog/vlabValue")));
    tap(keyboard, "pBtnA");
    EXPECT_EQ(first->text(), QStringLiteral("oldA"));
    // From oldA: shift to lowercase adds b, then a space; on the digit page P types 0, del takes
    // it away and Q types 1, giving "oldAb 1". Del removes one character, not the whole entry.
    tapAll(keyboard, {"pUp_low", "pBtnB", "pSpace", "pChar_num", "pBtnP", "pDel", "pBtnQ"});
    EXPECT_EQ(first->text(), QStringLiteral("oldAb 1"));
    tap(keyboard, "pEsc");
    EXPECT_EQ(first->text(), QStringLiteral("old"));
    EXPECT_EQ(first->styleSheet(), SpecSetting::getStyle(kNormalStyleKey));
    EXPECT_FALSE(keyboard->isVisible());
    EXPECT_EQ(keyboard->getEditMode(), 0);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(values.count(), 0);

    // OK: returnValue(valueName, text) and the label keeps the text.
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    tapAll(keyboard, {"pClear", "pChar_num", "pBtnQ", "pBtnW"});
    tap(keyboard, "pOk");
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toString(), QStringLiteral("vlabFirst"));
    EXPECT_EQ(values.at(0).at(1).toString(), QStringLiteral("12"));
    EXPECT_EQ(first->text(), QStringLiteral("12"));
    EXPECT_EQ(first->styleSheet(), SpecSetting::getStyle(kNormalStyleKey));
    // Still the one close from esc above: ok reports through returnValue alone.
    EXPECT_EQ(closes.count(), 1);

    // A screen that never writes valueName receives the empty name; OK on an
    // emptied label sends the empty text.
    CfullKeyBoardDialog *unnamed = newKeyboard();
    QSignalSpy unnamedValues(unnamed, &CfullKeyBoardDialog::returnValue);
    unnamed->setEditPair(second, kNormalStyleKey);
    unnamed->show();
    // The label goes from other to othe, then to empty; the second del meets empty text and must
    // do nothing before ok sends it.
    tapAll(unnamed, {"pDel", "pClear", "pDel", "pOk"});
    ASSERT_EQ(unnamedValues.count(), 1);
    EXPECT_EQ(unnamedValues.at(0).at(0).toString(), QString());
    EXPECT_EQ(unnamedValues.at(0).at(1).toString(), QString());
    EXPECT_EQ(second->text(), QString());
}

TEST_F(FullKeyboardTest, ACloseFromTheScreenPutsBackTheLabelAndKeepsTheAcceptedValue)
{
    QSignalSpy closes(keyboard, &CfullKeyBoardDialog::returnClose);
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    tapAll(keyboard, {"pBtnX", "pBtnY"});
    // A plain close cancels the entry as esc does, but sends no returnClose, since the screen
    // itself asked for it.
    keyboard->close();
    EXPECT_EQ(first->text(), QStringLiteral("old"));
    EXPECT_EQ(closes.count(), 0);

    // A screen that closes the keyboard in its value slot keeps the value.
    QObject::connect(keyboard, &CfullKeyBoardDialog::returnValue, keyboard, &QWidget::close);
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    tap(keyboard, "pBtnZ");
    // The connected close runs inside the emission of returnValue, before the tap on ok has
    // finished. The text must count as accepted by then, or the cancel path of close would put old
    // back.
    tap(keyboard, "pOk");
    EXPECT_EQ(first->text(), QStringLiteral("oldZ"));
}

TEST_F(FullKeyboardTest, ChoosingASecondLabelRestoresTheFirstAndHighlightsTheSecond)
{
    const QString highlight = SpecSetting::getStyle(QStringLiteral("CfullKeyBoardDialog/vlabValue"));
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    tap(keyboard, "pBtnE");
    keyboard->valueName = QStringLiteral("vlabSecond");
    // Moving to another target is neither ok nor esc: the first label gets its style back but
    // keeps what was typed. The second is given a different style key, so restoring it with the
    // first label's style would fail below.
    keyboard->setEditPair(second, QStringLiteral("FactoryParameterForm/vlabMaxPowerValue"));
    EXPECT_EQ(first->styleSheet(), SpecSetting::getStyle(kNormalStyleKey));
    EXPECT_EQ(first->text(), QStringLiteral("oldE"));
    EXPECT_EQ(second->styleSheet(), highlight);

    tap(keyboard, "pBtnR");
    EXPECT_EQ(second->text(), QStringLiteral("otherR"));
    EXPECT_EQ(first->text(), QStringLiteral("oldE"));
    tap(keyboard, "pEsc");
    // Esc reaches back only to the text the current target had when it was chosen, so the first
    // label keeps its oldE.
    EXPECT_EQ(second->text(), QStringLiteral("other"));
    EXPECT_EQ(second->styleSheet(), SpecSetting::getStyle(QStringLiteral("FactoryParameterForm/vlabMaxPowerValue")));
    EXPECT_EQ(first->text(), QStringLiteral("oldE"));
}

TEST_F(FullKeyboardTest, OnAPasswordLineEditEscEmptiesAndAScreenCloseKeepsTheTypedText)
{
    auto *field = new PasswdLineEdit(host.get());
    field->setGeometry(340, 300, 600, 70);
    field->setReadOnly(true);
    field->show();
    QSignalSpy values(keyboard, &CfullKeyBoardDialog::returnValue);
    QSignalSpy closes(keyboard, &CfullKeyBoardDialog::returnClose);

    // Taken before the field becomes the target, because a password field, unlike a label, must
    // not be given the highlight style.
    const QString fieldStyle = field->styleSheet();
    keyboard->initUIText();
    keyboard->setPassEdit(field);
    keyboard->show();
    EXPECT_EQ(keyboard->getEditMode(), 1);
    EXPECT_EQ(field->styleSheet(), fieldStyle);
    tapAll(keyboard, {"pUp_low", "pBtnP", "pBtnW"});
    EXPECT_EQ(field->text(), QStringLiteral("pw"));
    tap(keyboard, "pEsc");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(closes.count(), 1);

    // The field is handed over again after each closing. That also puts the page back on capitals:
    // had lowercase stayed on, the next shift tap would lead to capitals and type AB.
    keyboard->setPassEdit(field);
    keyboard->show();
    tapAll(keyboard, {"pUp_low", "pBtnA", "pBtnB"});
    keyboard->close();
    // Here a close from the screen keeps the entry, where a value label would have gone back to
    // its old text.
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_EQ(closes.count(), 1);

    keyboard->setPassEdit(field);
    keyboard->show();
    // The field still holds ab from the closing before, so the single c is appended and ok hands
    // back abc.
    tapAll(keyboard, {"pUp_low", "pBtnC", "pOk"});
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toString(), QString());
    EXPECT_EQ(values.at(0).at(1).toString(), QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

TEST_F(FullKeyboardTest, WithoutATargetOnlyEscAndOkAct)
{
    QSignalSpy values(keyboard, &CfullKeyBoardDialog::returnValue);
    QSignalSpy closes(keyboard, &CfullKeyBoardDialog::returnClose);
    keyboard->show();
    // The page and shift keys are idle too without a target, so the page stays at 0; code that
    // wants another page must set a target first.
    tapAll(keyboard, {"pBtnQ", "pSpace", "pDel", "pClear", "pChar_num", "pUp_low"});
    EXPECT_EQ(keyboard->getKeyPage(), 0);
    EXPECT_TRUE(keyboard->isVisible());
    EXPECT_EQ(first->text(), QStringLiteral("old"));

    tap(keyboard, "pOk");
    EXPECT_FALSE(keyboard->isVisible());
    // Ok without a target only hides the keyboard and reports nothing, whereas esc below still
    // sends its returnClose.
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(closes.count(), 0);

    keyboard->show();
    tap(keyboard, "pEsc");
    EXPECT_FALSE(keyboard->isVisible());
    EXPECT_EQ(closes.count(), 1);

    // A target that went away leaves the keyboard without one.
    openOn(keyboard, first, QStringLiteral("vlabFirst"));
    // Deletes the label while the keyboard is editing it. The taps that follow must neither touch
    // the dead label nor report a value for it. The host forgets a deleted child, so TearDown does
    // not delete it twice.
    delete first;
    first = nullptr;
    tapAll(keyboard, {"pBtnQ", "pDel", "pOk"});
    EXPECT_EQ(values.count(), 0);
    EXPECT_FALSE(keyboard->isVisible());
}
