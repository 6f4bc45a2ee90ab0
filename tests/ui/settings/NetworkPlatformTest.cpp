// The platform page of the network settings form: what each entry writes to
// the parameter file and the pile record, what it refuses, the secrets, the
// version filter and protocol display, the handshake, the access level and
// the defaults written at construction.
#include "NetworkFormFixture.h"

#include "dialogs/ConfirmMsgForm.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using Platform = NetworkFormTest;

namespace {

// A pick in a list as a finger makes it: the list opens, a tap on the row.
void pick(QComboBox *box, int row)
{
    // The rows have a place on the screen only once the list is open, so the popup comes before
    // the rectangle of the row is asked for.
    box->showPopup();
    QAbstractItemView *list = box->view();
    // The click goes to the viewport, which receives the mouse events of an item view and whose
    // coordinates visualRect() uses.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(box->model()->index(row, 0)).center());
    // Lets events that the pick has queued run before the caller checks the result.
    QApplication::processEvents();
}

} // namespace

TEST_F(Platform, EntriesWrittenOrRefusedWithTheStoredValueShownAgain)
{
    struct Case {
        const char *field;
        QString value;
        const char *group;
        const char *key;
        QString expected; // what the file holds afterwards (and the field shows)
    };
    // Each refused row expects the default of its key, such as 9000 for the server port. The
    // Modbus port ends at 65534, so 65535 is refused there although the local port takes it.
    // Spaces and line breaks are refused in host, URL and pile code, and a URL of 256 characters
    // is too long.
    const Case cases[] = {
        {"vlabSerPortValue", "abc", "SYS", "serverPort", "9000"},
        {"vlabSerPortValue", "0", "SYS", "serverPort", "9000"},
        {"vlabSerPortValue", "70000", "SYS", "serverPort", "9000"},
        {"vlabSerPortValue", "-80", "SYS", "serverPort", "9000"},
        {"vlabSerPortValue", "8080", "SYS", "serverPort", "8080"},
        {"vlabLoPortValue", "65535", "SYS", "localPort", "65535"},
        {"vlabLoPortValue", "65536", "SYS", "localPort", "8000"},
        {"vlabModBusPortValue", "1", "ModbusTcp", "modbusTcpServerPort", "1"},
        {"vlabModBusPortValue", "65534", "ModbusTcp", "modbusTcpServerPort", "65534"},
        {"vlabModBusPortValue", "0", "ModbusTcp", "modbusTcpServerPort", "502"},
        {"vlabModBusPortValue", "65535", "ModbusTcp", "modbusTcpServerPort", "502"},
        {"vlabModBusPortValue", "70000", "ModbusTcp", "modbusTcpServerPort", "502"},
        {"vlabModBusPortValue", "x", "ModbusTcp", "modbusTcpServerPort", "502"},
        {"vlabSerIPValue", "cs.example.net", "SYS", "serverIP", "cs.example.net"},
        {"vlabSerIPValue", "a b", "SYS", "serverIP", "127.0.0.1"},
        {"vlabSerIPValue", "cs.example.net\r\nX-Evil: 1", "SYS", "serverIP", "127.0.0.1"},
        {"vlabOcppUrlValue", "/ocpp/v16/", "SYS", "ocppUrl", "/ocpp/v16/"},
        {"vlabOcppUrlValue", "/ocpp/ HTTP/1.1", "SYS", "ocppUrl", "/ocpp/"},
        {"vlabOcppUrlValue", QString(256, QLatin1Char('u')), "SYS", "ocppUrl", "/ocpp/"},
        {"vlabPileCodeValue", "CP 7", "SYS", "pileCode", "CP0001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(QLatin1String(c.field), c.value).toStdString());
        // A fresh file and form for each row, so an accepted value such as 8080 does not become
        // the expected text of a later refusal.
        writeParams(defaultParams());
        build();
        QSignalSpy messages(form.get(), &NetworkParameterForm::returnMessage);
        enter(c.field, c.value);
        EXPECT_EQ(stored(c.group, c.key), c.expected);
        EXPECT_EQ(field(c.field)->text(), c.expected);
        // Unlike the address fields of the interface page, a refusal here shows only in the
        // restored text.
        EXPECT_EQ(messages.count(), 0) << "the platform page reports nothing";
    }
}

TEST_F(Platform, PileCodeUpToItsRecordFieldInFileAndRecordAlike)
{
    // The record field has 32 bytes including the closing zero, which leaves 31 for the code. The
    // count is in UTF-8 bytes: 29 letters and one two-byte character make 31 and fit, while 30 and
    // the same character make 32 and are refused, though that is only 31 characters.
    const QString exact31 = QString(31, QLatin1Char('P'));
    const QString twoByteEnd31 = QString(29, QLatin1Char('P')) + QChar(0xE9); // 29 + 2 bytes
    const QString over32 = QString(32, QLatin1Char('P'));
    const QString twoByteEnd32 = QString(30, QLatin1Char('P')) + QChar(0xE9); // 30 + 2 bytes
    struct Case {
        QString code;
        bool accepted;
    };
    for (const Case &c :
         {Case{exact31, true}, Case{twoByteEnd31, true}, Case{over32, false}, Case{twoByteEnd32, false}}) {
        SCOPED_TRACE(c.code.toStdString());
        writeParams(defaultParams());
        // File and record start with the same code, so after a refusal both must still read
        // CP0001.
        setPileText(0, &_SYS_pile_PARAM::pileCode, QByteArrayLiteral("CP0001"));
        build();
        enter("vlabPileCodeValue", c.code);
        const QString expected = c.accepted ? c.code : QStringLiteral("CP0001");
        EXPECT_EQ(stored("SYS", "pileCode"), expected);
        // Checked apart from the file, since a code cut to fit the record would differ here only.
        EXPECT_EQ(recordText(&_SYS_pile_PARAM::pileCode), expected);
        EXPECT_EQ(field("vlabPileCodeValue")->text(), expected);
    }
}

TEST_F(Platform, PasswordStoredProtectedIntoTheRecordAndShownAsStars)
{
    build();
    // The default file has no password, so there are no stars to show yet.
    EXPECT_TRUE(form->passwordField()->text().isEmpty());
    typeSecret(form->passwordField(), QStringLiteral("Hx5-csSecret"));

    EXPECT_FALSE(fileBytes().contains("Hx5-csSecret"));
    // Both spellings count, because the value may stand in the file with or without quotes.
    EXPECT_TRUE(fileBytes().contains("password=enc:v1:") || fileBytes().contains("password=\"enc:v1:"));
    EXPECT_EQ(stored("SYS", "password"), QStringLiteral("Hx5-csSecret"));
    EXPECT_EQ(recordPassword(), QStringLiteral("Hx5-csSecret"));
    // Hx5-csSecret has 12 characters, one star for each.
    EXPECT_EQ(form->passwordField()->text(), QString(12, QLatin1Char('*')));
    EXPECT_FALSE(shownTexts().join(QLatin1Char('|')).contains(QStringLiteral("Hx5-csSecret")));

    // A reopened form shows the stored length; a tap starts an empty entry,
    // and confirming it empty changes nothing.
    build();
    EXPECT_EQ(form->passwordField()->text(), QString(12, QLatin1Char('*')));
    showPageOf(form->passwordField());
    uitest::tap(form->passwordField());
    // The stars are not part of the entry. If they stayed in the field, new characters would be
    // added to them and OK could store stars.
    EXPECT_TRUE(form->passwordField()->text().isEmpty());
    uitest::tapKey(form->fullKeyboard(), QStringLiteral("pOk"));
    EXPECT_EQ(stored("SYS", "password"), QStringLiteral("Hx5-csSecret"));
    EXPECT_EQ(form->passwordField()->text(), QString(12, QLatin1Char('*')));
    // ESC puts the stars back as well.
    uitest::tap(form->passwordField());
    uitest::tapKey(form->fullKeyboard(), QStringLiteral("pEsc"));
    EXPECT_EQ(form->passwordField()->text(), QString(12, QLatin1Char('*')));
}

TEST_F(Platform, PasswordTheStoreCannotSealChangesNothing)
{
    writeParams(defaultParams() + "[SYS]\n");
    // Storing a first password also creates the key file that the test takes away further down.
    ASSERT_TRUE(CIniRW().IniFileWriteKey(QLatin1String(kFile), QStringLiteral("SYS"), QStringLiteral("password"),
                                         QStringLiteral("old")));
    setPileText(0, &_SYS_pile_PARAM::password, QByteArrayLiteral("old"));
    build();
    ASSERT_EQ(form->passwordField()->text(), QStringLiteral("***"));
    // Taken after build(), so anything the constructor writes is already in the bytes to compare.
    const QByteArray before = fileBytes();
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("../setting/.station.key"))));
    // A directory now has the name of the key file. It cannot be opened as a file, so the store
    // can neither read the old key nor write a new one.
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("../setting/.station.key"))));

    typeSecret(form->passwordField(), QStringLiteral("Hx5-csSecret"));
    // The failed write must leave all three places alone: the file byte for byte, the record with
    // "old" and the field with its three stars. A record changed ahead of the file would no longer
    // match it.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(recordPassword(), QStringLiteral("old"));
    EXPECT_EQ(form->passwordField()->text(), QStringLiteral("***"));
}

TEST_F(Platform, OcppVersionFilterAndProtocolDisplay)
{
    build();
    TouchLabel *version = field("vlabOcppVerValue");
    showPageOf(version);
    uitest::tap(version);
    // The keyboard is there once a field has been tapped. The pointer stays good for the whole
    // test because the form is not built again.
    CfullKeyBoardDialog *keyboard = form->fullKeyboard();
    ASSERT_TRUE(keyboard);
    // Each key appends to the field, which keeps only a known version.
    uitest::tapKey(keyboard, QStringLiteral("pClear"));
    uitest::typeOnFullKeyboard(keyboard, QStringLiteral("12"));
    // After the 2 the field would read "12", which is no known version, so only the 2 is left.
    EXPECT_EQ(version->text(), QStringLiteral("2"));
    uitest::tapKey(keyboard, QStringLiteral("pOk"));
    EXPECT_EQ(stored("SYS", "ocppVersion"), QStringLiteral("2"));
    EXPECT_EQ(form->platformAgreeLabel()->text(), QStringLiteral("OCPP2.0"));

    uitest::tap(version);
    uitest::tapKey(keyboard, QStringLiteral("pClear"));
    uitest::typeOnFullKeyboard(keyboard, QStringLiteral("3"));
    // 3 is not a known version either, and with nothing else in the field it ends up empty.
    EXPECT_EQ(version->text(), QString());
    uitest::tapKey(keyboard, QStringLiteral("pOk"));
    EXPECT_EQ(stored("SYS", "ocppVersion"), QStringLiteral("2")) << "an empty confirmation writes nothing";

    struct Case {
        int platform;
        QString version;
        QString shown;
    };
    // Each case picks the other platform than the one before: the display
    // follows a pick, with the version the field shows then.
    const Case cases[] = {
        {1, "1", "RAFU-J"},  {0, "1", "OCPP1.6"}, {1, "2", "RAFU-J"},
        {0, "2", "OCPP2.0"}, {1, "", "RAFU-J"},   {0, "", "OCPP1.6"},
    };
    // Platform 1 shows RAFU-J whatever the version is. Platform 0 shows OCPP2.0 for version 2 and
    // OCPP1.6 for version 1 or an empty field.
    QComboBox *platform = form->combo(QStringLiteral("vComPlatformSel"));
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.platform).arg(c.version).toStdString());
        // Set directly, so the display is tested without the keyboard and without storing a
        // version.
        version->setText(c.version);
        // Guards the order of the table: picking the row that is already current would change
        // nothing, and the display would not be updated.
        ASSERT_NE(platform->currentIndex(), c.platform);
        pick(platform, c.platform);
        EXPECT_EQ(platform->currentIndex(), c.platform);
        EXPECT_EQ(form->platformAgreeLabel()->text(), c.shown);
        EXPECT_EQ(stored("SYS", "PlatformType"), QString::number(c.platform));
    }
}

TEST_F(Platform, HandshakeWritesOnChangeAndSetsTheRecord)
{
    build();
    // The default file has type 0, so button 1 is a real change; the way back to 0 is tested next.
    QTest::mouseClick(form->handTypeButton(1), Qt::LeftButton);
    EXPECT_EQ(stored("SYS", "handShakeType"), QStringLiteral("1"));
    EXPECT_EQ(g_SYS_pileparam[0].handShakeType, 1);
    QTest::mouseClick(form->handTypeButton(0), Qt::LeftButton);
    EXPECT_EQ(stored("SYS", "handShakeType"), QStringLiteral("0"));
    EXPECT_EQ(g_SYS_pileparam[0].handShakeType, 0);
    // A tap on the selected button changes nothing, so writes nothing.
    ASSERT_TRUE(CIniRW().IniFileWrite(QLatin1String(kFile), QStringLiteral("SYS"), QStringLiteral("handShakeType"), 7));
    QTest::mouseClick(form->handTypeButton(0), Qt::LeftButton);
    // 7 is a value neither button writes. Had the tap on the selected button written its type, the
    // file would read 0 again.
    EXPECT_EQ(stored("SYS", "handShakeType"), QStringLiteral("7"));
}

TEST_F(Platform, AccessLevelDecidesWhatReacts)
{
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        writeParams(defaultParams());
        // The level is read while the form is built, so it must be set before build().
        iPrilevel = level;
        build();
        uitest::tap(form->nextArrow());
        const bool factory = level == 2;
        // The APN button is hidden at level 1, whereas the other controls stay on show and are
        // only disabled.
        EXPECT_EQ(!form->apnButton()->isHidden(), factory);
        for (const char *name : {"vlabSerIPValue", "vlabSerPortValue", "vlabLoPortValue", "vlabOcppUrlValue",
                                 "vlabOcppVerValue", "vlabPileCodeValue", "vlabModBusPortValue"})
            EXPECT_EQ(field(name)->isEnabled(), factory) << name;
        EXPECT_EQ(form->passwordField()->isEnabled(), factory);
        EXPECT_EQ(form->combo(QStringLiteral("vComPlatformSel"))->isEnabled(), factory);
        EXPECT_EQ(form->handTypeButton(0)->isEnabled(), factory);

        // Taps: a switch, a radio button and a value field.
        QTest::mouseClick(form->switchButton(QStringLiteral("pSwitchssl")), Qt::LeftButton);
        QTest::mouseClick(form->handTypeButton(1), Qt::LeftButton);
        QTest::mouseClick(field("vlabSerIPValue"), Qt::LeftButton);
        // Both keys start at 0 in the default file, so a 1 proves that the tap got through and a 0
        // that it was ignored.
        EXPECT_EQ(stored("SYS", "ssl"), factory ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(stored("SYS", "handShakeType"), factory ? QStringLiteral("1") : QStringLiteral("0"));
        // At level 1 no keyboard may have been created at all, so the pointer is tested before its
        // visibility.
        EXPECT_EQ(form->fullKeyboard() != nullptr && form->fullKeyboard()->isVisible(), factory);
    }
}

TEST_F(Platform, ConstructionDefaultsAndReopening)
{
    // A file with nothing but the server address makes the constructor fill in its defaults for
    // Modbus and the platform.
    writeParams("[SYS]\nserverIP=127.0.0.1\n");
    build();
    EXPECT_EQ(stored("ModbusTcp", "use_ModbusTCP"), QStringLiteral("0"));
    EXPECT_EQ(stored("ModbusTcp", "modbusTcpServerPort"), QStringLiteral("502"));
    EXPECT_EQ(field("vlabModBusPortValue")->text(), QStringLiteral("502"));
    EXPECT_EQ(stored("SYS", "PlatformType"), QStringLiteral("0"));
    // has() tells a missing key from an empty one, which stored() cannot do.
    EXPECT_FALSE(has("SYS", "ssl")) << "building writes nothing else";
    EXPECT_FALSE(has("SYS", "handShakeType"));

    writeParams(defaultParams() + "[SYS]\n");
    ASSERT_TRUE(CIniRW().IniFileWrite(QLatin1String(kFile), QStringLiteral("SYS"), QStringLiteral("PlatformType"), 5));
    build();
    // No row of the list matches 5, so nothing is selected. The form must not write a substitute,
    // and the protocol display goes by the version, here 1.
    EXPECT_EQ(form->combo(QStringLiteral("vComPlatformSel"))->currentIndex(), -1);
    EXPECT_EQ(stored("SYS", "PlatformType"), QStringLiteral("5"));
    EXPECT_EQ(form->platformAgreeLabel()->text(), QStringLiteral("OCPP1.6"));

    // Reopening: page 0, the entered value kept, a change made to the file
    // meanwhile not shown.
    writeParams(defaultParams());
    build();
    uitest::tap(form->nextArrow());
    ASSERT_EQ(form->page(), NetworkParameterForm::kPagePlatform);
    enter("vlabSerIPValue", QStringLiteral("cs.example.net"));
    uitest::tap(form->cancelButton());
    // Written behind the back of the form after it was left, to tell a kept text from one read
    // again.
    ASSERT_TRUE(CIniRW().IniFileWrite(QLatin1String(kFile), QStringLiteral("SYS"), QStringLiteral("serverPort"), 9999));
    // Reopening means initUIText() and show() on the same object; only build() makes a new form
    // that reads the file. The server port therefore still shows 9000, not 9999.
    form->initUIText();
    form->show();
    EXPECT_EQ(form->page(), NetworkParameterForm::kPageInterface);
    EXPECT_TRUE(form->interfaceFrame()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->platformFrame()->isVisibleTo(form.get()));
    EXPECT_EQ(field("vlabSerIPValue")->text(), QStringLiteral("cs.example.net"));
    EXPECT_EQ(field("vlabSerPortValue")->text(), QStringLiteral("9000"));
}

TEST_F(Platform, KeyboardRouting)
{
    build();
    uitest::tap(form->nextArrow());
    uitest::tap(field("vlabModBusPortValue"));
    // The Modbus port opens the number keypad, while the server port next to it uses the full
    // keyboard.
    ASSERT_TRUE(form->numKeyboard());
    EXPECT_TRUE(form->numKeyboard()->isVisible());
    uitest::tap(field("vlabSerPortValue"));
    EXPECT_TRUE(form->numKeyboard()->isVisible()) << "the full keyboard leaves the keypad open";
    EXPECT_TRUE(form->fullKeyboard()->isVisible());
    uitest::tap(field("vlabModBusPortValue"));
    // The reverse way differs: opening the keypad does close the full keyboard.
    EXPECT_FALSE(form->fullKeyboard()->isVisible());
    uitest::tap(form->passwordField());
    // The password field uses the full keyboard too, but unlike the server port it closes the
    // keypad.
    EXPECT_FALSE(form->numKeyboard()->isVisible());
    // For the password the full keyboard takes a place of its own from the theme.
    EXPECT_EQ(form->fullKeyboard()->geometry(),
              SpecSetting::getRect(QStringLiteral("NetworkParameterForm/pCfullKeyBoardDialog2")));
    uitest::tap(form->lastArrow());
    EXPECT_FALSE(form->fullKeyboard()->isVisible()) << "a page change closes the keyboards";
}

// The WebSocket opening request and the BootNotification copy the pile code
// and the password under the record's text lock while the form replaces
// them: a copy is always one whole entered text.
TEST_F(Platform, ReaderUnderTheLockNeverSeesAMixedText)
{
    build();
    // A long and a short text of different letters: a new beginning with an old tail, or a text
    // cut halfway, equals neither of the two.
    const QString codes[2] = {QString(31, QLatin1Char('A')), QStringLiteral("B-7")};
    const QString passwords[2] = {QString(63, QLatin1Char('x')), QStringLiteral("yz")};
    // The record gets known texts before the reader starts; otherwise its first copies would match
    // neither text and count as mixed.
    setPileText(0, &_SYS_pile_PARAM::pileCode, codes[0].toUtf8());
    setPileText(0, &_SYS_pile_PARAM::password, passwords[0].toUtf8());

    // The flag and the counters are shared by two threads, so they are atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> copies{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const QByteArray code = pileText(0, &_SYS_pile_PARAM::pileCode);
            const QByteArray password = pileText(0, &_SYS_pile_PARAM::password);
            // Code and password are two separate copies and may stem from different rounds, so
            // each is compared on its own. A new code beside an old password is not an error.
            if ((code != codes[0].toUtf8() && code != codes[1].toUtf8())
                || (password != passwords[0].toUtf8() && password != passwords[1].toUtf8()))
                ++mixed;
            ++copies;
        }
    });
    // The last round has i = 59, so the texts with index 1 are the ones left in the record.
    for (int i = 0; i < 60; ++i) {
        enter("vlabPileCodeValue", codes[i % 2]);
        typeSecret(form->passwordField(), passwords[i % 2]);
    }
    // The flag must be set before join(), or the reader would loop forever and the test would
    // hang.
    stop = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    // Zero mixed texts mean something only if the reader made copies at all.
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(recordText(&_SYS_pile_PARAM::pileCode), codes[1]);
    EXPECT_EQ(recordPassword(), passwords[1]);
}
