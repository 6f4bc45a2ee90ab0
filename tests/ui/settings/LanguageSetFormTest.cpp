// The language dialog with the default theme's two language files, and a
// fixture theme of eleven languages.
#include "SettingsDialogFixture.h"

#include "LanguageSetForm.h"
#include "TransmitSignals.h"

#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the language dialog by real row taps and by its countdown label, which serves as the OK
// button and also confirms by itself when it runs out. A tap only marks a pending row; OK or the
// end of the countdown puts it in force, stores it under SYS/language and sends one signal through
// TransmitSignals. The tests change the theme or the current language first, then open the dialog,
// since its rows and highlight are made from them. Reopening passes the same form back to open(),
// so state left over from the last use would show.
class LanguageDialog : public SettingsDialogTest {
protected:
    // Built on first use and opened as the factory settings screen does.
    LanguageSetForm *open(LanguageSetForm *form = nullptr)
    {
        // The host is the parent and so owns the form; a test need not delete it unless it wants a
        // fresh one.
        if (!form)
            form = new LanguageSetForm(host.get());
        form->initUIText();
        // The limit has to be set before the restart, so that the count begins at kChoiceSeconds.
        form->countdownLabel()->resetLimit(LanguageSetForm::kChoiceSeconds, QString());
        form->countdownLabel()->restartTimer();
        host->show();
        form->show();
        return form;
    }
    static void tapRow(LanguageSetForm *form, int row)
    {
        QListWidget *list = form->languageList();
        ASSERT_LT(row, list->count());
        // visualItemRect() is in viewport coordinates, so a row scrolled out of sight has its
        // centre outside the viewport and the click would miss it.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(row)).center());
    }
    static QStringList rows(LanguageSetForm *form)
    {
        QStringList names;
        for (int i = 0; i < form->languageList()->count(); ++i)
            names << form->languageList()->item(i)->text();
        return names;
    }
    // One key of config_system.ini ("Section/name"), edited as text so that
    // the rest of the theme stays as written; a null value removes it. The
    // store is loaded again.
    void setTheme(const QString &key, const QString &value)
    {
        const QString section = QLatin1Char('[') + key.section(QLatin1Char('/'), 0, 0) + QLatin1Char(']');
        // The "=" belongs to the search text, so a key that merely begins with the same letters
        // does not match.
        const QString name = key.section(QLatin1Char('/'), 1) + QLatin1Char('=');
        const QString file = QStringLiteral("../setting/config_system.ini");
        QStringList lines = QString::fromUtf8(tree.readFile(file)).split(QLatin1Char('\n'));
        const QString line = name + QLatin1Char('"') + value + QLatin1Char('"');
        int at = lines.indexOf(section);
        ASSERT_GE(at, 0) << qPrintable(section);
        // Starts below the section header and stops at the next one, so a key of the same name in
        // another section is left alone. Afterwards "at" stands on the line found, on the next
        // header or past the end.
        for (++at; at < lines.size() && !lines.at(at).startsWith(QLatin1Char('[')); ++at) {
            if (lines.at(at).startsWith(name)) {
                // Null and empty differ: null removes the line, while an empty string keeps the
                // key with "" as its value.
                if (value.isNull())
                    lines.removeAt(at);
                else
                    lines[at] = line;
                break;
            }
        }
        // Inserts only if the loop found no such key; a line just replaced still starts with the
        // name and is not added twice. The new line goes right under the header, which is sure to
        // be inside the section.
        if (!value.isNull() && (at >= lines.size() || !lines.at(at).startsWith(name)))
            lines.insert(lines.indexOf(section) + 1, line);
        ASSERT_TRUE(tree.writeFile(file, lines.join(QLatin1Char('\n')).toUtf8()));
        ASSERT_TRUE(SpecSetting::loadAllSetting());
    }
};

} // namespace

// Row 1 and OK: the language in force, stored (the key created), announced once.
TEST_F(LanguageDialog, ChosenRowAndOkPutTheLanguageInForce)
{
    // The file starts without a language key, so the value read back later must have been created
    // by OK.
    writeDcFile("[SYS]\npileCode=P1\n");
    const QString english = SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vlabYear"));
    auto *form = open();
    QSignalSpy changed(TransmitSignals::GetInstance(), SIGNAL(sigReForLanguageChange()));
    EXPECT_EQ(form->languageList()->currentRow(), 0);
    tapRow(form, 1);
    EXPECT_EQ(form->pendingChoice(), 1);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 0) << "a tap only makes the choice";
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 1);
    EXPECT_EQ(dcValue(QStringLiteral("SYS/language")), QStringLiteral("1"));
    // Storing the language must leave the other keys of the file in place.
    EXPECT_EQ(dcValue(QStringLiteral("SYS/pileCode")), QStringLiteral("P1"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->languageList()->currentRow(), 1) << "the chosen row stays highlighted";
    EXPECT_NE(SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vlabYear")), english);

    // And back to English through the other row.
    open(form);
    tapRow(form, 0);
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 0);
    EXPECT_EQ(dcValue(QStringLiteral("SYS/language")), QStringLiteral("0"));
    EXPECT_EQ(SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vlabYear")), english);
    EXPECT_EQ(changed.count(), 2);
}

// Untouched, the dialog applies the language in force again after its 10 s;
// every tap starts the 10 s again.
TEST_F(LanguageDialog, CountdownOfTenSecondsRestartsOnEveryTap)
{
    SYSTEM_UI_LANGUAGE = 1;
    auto *form = open();
    QSignalSpy changed(TransmitSignals::GetInstance(), SIGNAL(sigReForLanguageChange()));
    EXPECT_EQ(form->countdownLabel()->count(), 10);
    runDown(form->countdownLabel());
    // Running out counts as OK, so the signal is sent even though the language stays the same.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 1);
    EXPECT_EQ(dcValue(QStringLiteral("SYS/language")), QStringLiteral("1"));
    EXPECT_FALSE(form->isVisible());

    open(form);
    // Seven ticks take the count from 10 to 3 and the tap brings it back to 10. Four more would
    // leave 6, and the second tap again gives 10. It never reaches 0, so the signal count stays at
    // 1.
    for (int i = 0; i < 7; ++i)
        form->countdownLabel()->handleSelfTimeoutEvent();
    EXPECT_EQ(form->countdownLabel()->count(), 3);
    tapRow(form, 0);
    EXPECT_EQ(form->countdownLabel()->count(), 10);
    EXPECT_TRUE(form->countdownLabel()->isCounting());
    for (int i = 0; i < 4; ++i)
        form->countdownLabel()->handleSelfTimeoutEvent();
    tapRow(form, 1);
    EXPECT_EQ(form->countdownLabel()->count(), 10);
    EXPECT_EQ(form->countdownLabel()->baseText(), QStringLiteral("OK"));
    EXPECT_EQ(changed.count(), 1);
}

// Only as many rows as languages the store loaded.
TEST_F(LanguageDialog, RowsFollowTheNamesAndTheLoadedLanguages)
{
    // The number of rows is the smaller of names and loaded languages. Two languages are loaded,
    // so the longer built-in list is cut to two, while a single theme name gives a single row. A
    // missing key and an empty one both fall back to the built-in names.
    const struct {
        const char *name;
        QString listView; // null: no key
        QStringList rows;
    } cases[] = {
        {"the theme's names",
         QStringLiteral("English,简体中文"),
         {QStringLiteral("English"), QStringLiteral("简体中文")}},
        {"no names in the theme", QString(), {QStringLiteral("中 文(简)"), QStringLiteral("中 文(繁)")}},
        {"empty names", QStringLiteral(""), {QStringLiteral("中 文(简)"), QStringLiteral("中 文(繁)")}},
        {"one name", QStringLiteral("English"), {QStringLiteral("English")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setTheme(QStringLiteral("SYSTEM/listView"), c.listView);
        auto *form = open();
        EXPECT_EQ(rows(form), c.rows);
        // Deleted so that the next case builds its list anew from the changed theme.
        delete form;
    }
}

TEST_F(LanguageDialog, ElevenLanguagesShowFiveRowsAndScroll)
{
    const QByteArray english = tree.readFile(QStringLiteral("../setting/language_en.ini"));
    QStringList files, suffixes;
    for (int i = 0; i < 11; ++i) {
        files << QStringLiteral("language_%1.ini").arg(i);
        suffixes << QStringLiteral("en");
        ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/") + files.last(), english));
    }
    setTheme(QStringLiteral("SYSTEM/language_suffix"), suffixes.join(QLatin1Char(',')));
    setTheme(QStringLiteral("LanguageSetForm/iconNum"), QStringLiteral("5"));
    // Without this the theme's two names would limit the list to two rows; the built-in list has a
    // name for all eleven.
    setTheme(QStringLiteral("SYSTEM/listView"), QString());
    // Every setTheme() call loads the store again, so the paths come last, when the eleven files
    // and their suffixes are already in place.
    setTheme(QStringLiteral("SYSTEM/language_path"), files.join(QLatin1Char(',')));
    ASSERT_EQ(LanguageSetForm::loadedLanguageCount(), 11);

    auto *form = open();
    ASSERT_EQ(form->languageList()->count(), 11);
    EXPECT_EQ(form->languageList()->item(10)->text(), QStringLiteral("Azərbaycan"));
    const int rowHeight = SpecSetting::getMaxNumSize(QStringLiteral("LanguageSetForm/iconSize"));
    EXPECT_EQ(form->languageList()->height(), 5 * rowHeight);
    // Five of the eleven rows fit, so six are out of sight and the scroll bar must have a range.
    EXPECT_GT(form->languageList()->verticalScrollBar()->maximum(), 0);

    // Row 9 lies below the first five, so this also shows that a row reached by scrolling maps to
    // the right language.
    tapRow(form, 9);
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 9);
    EXPECT_EQ(dcValue(QStringLiteral("SYS/language")), QStringLiteral("9"));
}

// Closed from outside after a tap: the language in force is highlighted
// again, nothing is written and nothing is put in force later.
TEST_F(LanguageDialog, CloseFromOutsideDropsThePendingChoice)
{
    const QByteArray before = tree.readFile(QStringLiteral("../setting/sys_param_DC.ini"));
    auto *form = open();
    QSignalSpy changed(TransmitSignals::GetInstance(), SIGNAL(sigReForLanguageChange()));
    tapRow(form, 1);
    EXPECT_EQ(form->languageList()->currentRow(), 1);
    form->close(); // the main window's close-all step
    EXPECT_EQ(form->languageList()->currentRow(), 0);
    // Runs the countdown after the close, to catch a late confirmation that would still apply the
    // dropped choice.
    runDown(form->countdownLabel());

    open(form);
    tapRow(form, 1);
    // Hiding the host sends the form a hide event but no close event, so this is a second way out
    // that must drop the choice too.
    host->hide(); // hidden with its opener
    EXPECT_EQ(form->languageList()->currentRow(), 0);
    runDown(form->countdownLabel());

    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 0);
    EXPECT_EQ(tree.readFile(QStringLiteral("../setting/sys_param_DC.ini")), before);

    // Reopened, OK keeps the language in force.
    open(form);
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 0);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LanguageDialog, LanguageWithoutARowHighlightsNone)
{
    // Only two rows exist, so language 5 has none to highlight, and the current row is -1 rather
    // than a wrong first row.
    SYSTEM_UI_LANGUAGE = 5;
    const QByteArray before = tree.readFile(QStringLiteral("../setting/sys_param_DC.ini"));
    auto *form = open();
    QSignalSpy changed(TransmitSignals::GetInstance(), SIGNAL(sigReForLanguageChange()));
    EXPECT_EQ(form->languageList()->count(), 2);
    EXPECT_EQ(form->languageList()->currentRow(), -1);
    EXPECT_TRUE(form->languageList()->selectedItems().isEmpty());
    // Nothing to put in force without a choice.
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    // Unlike an untouched dialog with a highlighted row, OK sends no signal here and leaves the
    // file byte for byte the same.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(tree.readFile(QStringLiteral("../setting/sys_param_DC.ini")), before);
    EXPECT_TRUE(form->languageList()->selectedItems().isEmpty());
}
