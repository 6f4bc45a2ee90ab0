// The station's default theme: both languages complete, every reason code
// worded, every picture and font present, every entry well formed.
#include "StoreFixture.h"
#include "ThemeTree.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QTextCodec>

namespace {

// The caller owns the returned object; the one test that uses it wraps each result in a unique_ptr
// at once.
QSettings *openIni(const QString &path)
{
    auto *s = new QSettings(path, QSettings::IniFormat);
    // Qt 5 does not assume UTF-8 for ini files, so the codec is set before anything is read
    // through the object. Without it the Chinese file's bytes would not decode to the right
    // characters.
    s->setIniCodec(QTextCodec::codecForName("UTF-8"));
    return s;
}

// Each test starts from the base store with the default theme loaded on top, then reads the theme
// through the static SpecSetting getters. Those getters follow the global SYSTEM_UI_LANGUAGE, so a
// test sets it before it reads: 0 gives English, 1 gives Chinese.
class DefaultThemeTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to read a
        // theme that did not load.
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
    }
    // The ini files lie beside the directory that tree paths start from, hence the step up.
    QString settingFile(const QString &name) const { return tree.path(QStringLiteral("../setting/") + name); }
};

} // namespace

// The key sets are compared both ways, so a key added to one language file alone fails here. Every
// text is then read through getMsg, the way the screens get it, and not from the two ini objects.
TEST_F(DefaultThemeTest, BothLanguagesHoldTheSameKeysAndNoEmptyText)
{
    std::unique_ptr<QSettings> en(openIni(settingFile(QStringLiteral("language_en.ini"))));
    std::unique_ptr<QSettings> cn(openIni(settingFile(QStringLiteral("language_cn.ini"))));
    const QStringList enKeys = en->allKeys();
    // QSettings reports a missing or unreadable file simply as having no keys, and two empty sets
    // would compare equal. The floor stops the test from passing on nothing.
    ASSERT_GT(enKeys.size(), 80);
    const QStringList cnKeys = cn->allKeys();
    EXPECT_EQ(QSet<QString>(enKeys.begin(), enKeys.end()), QSet<QString>(cnKeys.begin(), cnKeys.end()));
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        // The English keys serve for both languages because the sets were just compared. If they
        // differ, a key that only the Chinese file has is reported by that comparison and not read
        // here.
        for (const QString &key : enKeys) {
            QString textKey = key;
            // allKeys joins group and name with a slash, while getMsg is called with a dot:
            // "mainwidget/vTextMaintainSet" becomes "mainwidget.vTextMaintainSet".
            textKey.replace(QLatin1Char('/'), QLatin1Char('.'));
            // An unquoted list would read as an empty text.
            EXPECT_FALSE(SpecSetting::getMsg(textKey).isEmpty()) << qPrintable(textKey) << " in " << lang;
        }
    }
}

// Each list is one comma-separated text, so a comma inside an item's wording splits it and raises
// the count by one. Adding or removing an item means changing both language files and the number
// here.
TEST_F(DefaultThemeTest, ListsHaveTheirItemCounts)
{
    const struct {
        const char *key;
        int items;
    } lists[] = {
        {"ShowReasonForm.vShutdownReason", 110},  {"ShowReasonForm.vFaultReason", 46},
        {"ShowReasonForm.vFailureReason", 92},    {"BlindChargeSetForm.workInfoLabel", 9},
        {"BlindChargeSetForm.connectedLabel", 2}, {"mainwidget.vlabGunStandardValue", 5},
        {"mainwidget.vUpgradeText1", 8},          {"mainwidget.vUpgradeText2", 14},
    };
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const auto &l : lists) {
            // split keeps empty parts: "a,,b" gives three items, the middle one empty, so the
            // count could be right by accident and the loop below is needed. An empty text gives
            // one empty item and fails both checks.
            const QStringList items = SpecSetting::getMsg(QLatin1String(l.key)).split(QLatin1Char(','));
            EXPECT_EQ(items.size(), l.items) << l.key << " in " << lang;
            for (const QString &item : items)
                EXPECT_FALSE(item.trimmed().isEmpty()) << l.key << " in " << lang;
        }
    }
}

// Runs through all values of one byte for the three getters in both languages. Only the character
// '~' counts as a failure; a bare "9 - ", which the next test expects for fault 9, passes here.
TEST_F(DefaultThemeTest, EveryCodeHasAWordedReason)
{
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (int code = 0; code <= 255; ++code) {
            EXPECT_FALSE(SpecSetting::GetShutdownReason(code).contains(QLatin1Char('~')))
                << "stop " << code << " " << lang;
            EXPECT_FALSE(SpecSetting::GetFaultReason(code).contains(QLatin1Char('~')))
                << "fault " << code << " " << lang;
            EXPECT_FALSE(SpecSetting::GetStartFailureReason(code).contains(QLatin1Char('~')))
                << "start " << code << " " << lang;
        }
    }
}

// Pins the exact wording for chosen codes. The same number means different things per kind: 238 is
// a soft reset as a stop reason and a refused start command as a start failure. Stop and fault
// texts put the code first with a dash, start failures put it last after a space.
TEST_F(DefaultThemeTest, StationCodesReadTheirMeaning)
{
    const struct {
        char kind;
        int code;
        const char *en;
        const char *cn;
    } cases[] = {
        {'s', 25, "25 - Stopped on the screen", "25 - 屏幕结束充电"},
        {'s', 32, "32 - Stopped remotely", "32 - 远程停止"},
        {'s', 34, "34 - Stopped by card", "34 - 刷卡停止"},
        {'s', 103, "103 - Module link lost or module ended the charge", "103 - 模块通信中断或模块结束充电"},
        {'s', 140, "140 - Charging strategy: SOC reached", "140 - 充电策略：达到SOC"},
        {'s', 235, "235 - Charge longer than 12 hours", "235 - 充电超过12小时"},
        {'s', 237, "237 - Hard reset", "237 - 硬复位"},
        {'s', 238, "238 - Soft reset", "238 - 软复位"},
        {'s', 7, "7 - Module stop reason", "7 - 充电模块停止原因"},
        {'f', 1, "1 - Emergency stop", "1 - 急停"},
        {'f', 5, "5 - Charger module link lost", "5 - 充电模块通信中断"},
        {'f', 19, "19 - Out of service", "19 - 停止服务"},
        {'f', 43, "43 - Insulation detection due", "43 - 需要进行绝缘检测"},
        {'f', 252, "252 - Vehicle communication error", "252 - 车辆通信错误"},
        {'f', 9, "9 - ", "9 - "},
        {'x', 21, "Authorisation rejected 21", "鉴权未通过 21"},
        {'x', 30, "Plug not connected in time 30", "未在规定时间内插枪 30"},
        {'x', 238, "Module refused the start command 238", "模块拒绝启动命令 238"},
        {'x', 242, "No vehicle identification within 120 s 242", "120秒内未收到车辆识别信息 242"},
        {'x', 103, "Charger module link lost 103", "充电模块通信中断 103"},
    };
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const auto &c : cases) {
            // 's' reads a stop reason and 'f' a fault; any other letter falls through to the start
            // failures, which the table marks 'x'.
            const QString text = c.kind == 's'   ? SpecSetting::GetShutdownReason(c.code)
                                 : c.kind == 'f' ? SpecSetting::GetFaultReason(c.code)
                                                 : SpecSetting::GetStartFailureReason(c.code);
            EXPECT_EQ(text, QString::fromUtf8(lang == 0 ? c.en : c.cn)) << c.kind << c.code;
        }
    }
}

// The kind of an entry is told from its key alone, and the first matching branch takes it. Most
// results are thrown away: the list that stopCheck returns for the reads since startCheck has to
// be empty.
TEST_F(DefaultThemeTest, EveryEntryIsWellFormedAndEveryPictureLoads)
{
    const QStringList keys = SpecSetting::pSettings->allKeys();
    int pictures = 0;
    SpecSetting::startCheck();
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const QString &key : keys) {
            if (key.endsWith(QLatin1String(".rect"))) {
                // Five characters are ".rect", as eight are ".picture" below; the getters take the
                // name without the ending. QRect::right() is left + width - 1, so a rectangle from
                // 0 with width 1280 ends at 1279 and still passes.
                const QRect r = SpecSetting::getRect(key.chopped(5));
                EXPECT_TRUE(r.width() > 0 && r.height() > 0 && r.right() < 1280 && r.bottom() < 800) << qPrintable(key);
            } else if (key.endsWith(QLatin1String(".picture"))) {
                SpecSetting::getPicture(key.chopped(8));
                ++pictures;
            } else if (key.contains(QLatin1String("textsize"))) {
                // The part from the last underscore on is cut off, leaving a name in the form
                // getFont takes, such as "mainwidget/textsize2". A key without an underscore is
                // passed whole, since left(-1) returns the full string.
                SpecSetting::getFont(key.left(key.lastIndexOf(QLatin1Char('_'))));
            } else if (key.startsWith(QLatin1String("ChargeBattery/"))) {
                SpecSetting::getPointNum(key);
            }
        }
    }
    EXPECT_EQ(SpecSetting::stopCheck(), QStringList());
    // Guards against a pass in which hardly any key took the picture branch. The counter runs
    // through both language passes, so one entry adds two.
    EXPECT_GE(pictures, 37);
    // These pictures are opened by file name and not through a theme entry, so the loop above does
    // not cover them.
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(QImage(tree.path(QStringLiteral("../UIsaver/ZUL_VA%1.png").arg(n))).isNull()) << n;
    EXPECT_EQ(QImage(SpecSetting::getPicture(QStringLiteral("mainwidget/MLabel1"))).size(), QSize(1280, 720));
}

TEST_F(DefaultThemeTest, ScreenSetUpAndTheKeysTheShellReads)
{
    EXPECT_EQ(SpecSetting::getMainWidth(), 1280);
    EXPECT_EQ(SpecSetting::getMainHeigth(), 800);
    EXPECT_TRUE(QColor(SpecSetting::getMainBackground()).isValid());
    EXPECT_EQ(SpecSetting::getGunName(), QStringLiteral("A,B,C,D,E,F,G,H,I,J,K,L"));
    EXPECT_EQ(SpecSetting::pSettings->value(QStringLiteral("SYSTEM/listView")).toString(),
              QStringLiteral("English,简体中文"));
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 0);

    // Each entry is a kind, one space and a key; the kind decides which getter reads it below. A
    // key added to this list needs the right kind in front, and an unknown kind is read as a
    // number.
    QStringList keys;
    for (const char *p : {"gb_", "ansi_", "en_", "jis_", "jis_nocheck_", "nobms_", "shelf_"})
        for (const char *s : {"connect", "unconnect"})
            keys << QStringLiteral("picture mainwidget/%1%2").arg(QLatin1String(p), QLatin1String(s));
    for (const char *n : {"EthnetConnect", "NoEthnetConnect", "4GConnect", "No4GConnect", "WiFiConnect",
                          "NoWiFiConnect", "Connect", "NoConnect"})
        keys << QStringLiteral("picture UHeaderForm/vNetWorkLabel%1").arg(QLatin1String(n));
    for (const char *k :
         {"rect mainwidget/pSetDatetimeForm", "rect UHeaderForm/pAccountForm",
          "rect FactoryParameterForm/pCNumKeyBoardDialog", "rect AccountForm/pCfullKeyBoardDialog",
          "rect QRcodeOrSwipeCard/pConfirmMsgForm", "rect ScrollHome/MBtn1Below", "font AccountForm/textsize1",
          "font UHeaderForm/textsize1", "font textsize4", "font textsize8", "picture mainwidget/MBtn1NoCon",
          "picture PasswdLineEdit/x_pBtnShow", "picture PasswdLineEdit/x_pBtnHide", "picture UHeaderForm/ModBusPic",
          "picture UHeaderForm/ModBusPic2", "number SYSTEM/iconSize",
          "number ChargeRecordForm/ChargeRecordForm_MoveNum"})
        keys << QLatin1String(k);
    for (const char *c : {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "A", "S", "D",
                          "F", "G", "H", "J", "K", "L", "Z", "X", "C", "V", "B", "N", "M"})
        keys << QStringLiteral("rect CfullKeyBoardDialog/pBtn%1").arg(QLatin1String(c));
    for (const char *k : {"pN0", "pN1", "pN2", "pN3", "pN4", "pN5", "pN6", "pN7", "pN8", "pN9", "pPoint", "pEsc", "pOk",
                          "pClear", "pDel", "pNegative"})
        keys << QStringLiteral("rect CNumKeyBoardDialog/%1").arg(QLatin1String(k));
    for (const char *k :
         {"x1", "y1", "x2", "y2", "xOffset", "yOffset", "xa1", "ya1", "xa2", "ya2", "xa1Offset", "ya1Offset",
          "xa2Offset", "ya2Offset", "polygon2x1", "polygon2x4", "polygon2y1", "polygon2y4"})
        keys << QStringLiteral("number ChargeBattery/%1").arg(QLatin1String(k));

    // The check starts only here, so the reads at the top of the test do not count towards its
    // result.
    SpecSetting::startCheck();
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        for (const QString &k : keys) {
            const QString kind = k.section(QLatin1Char(' '), 0, 0);
            // Everything after the first space: "rect mainwidget/pSetDatetimeForm" gives the kind
            // "rect" and the key "mainwidget/pSetDatetimeForm".
            const QString key = k.section(QLatin1Char(' '), 1);
            if (kind == QLatin1String("rect"))
                SpecSetting::getRect(key);
            else if (kind == QLatin1String("font"))
                SpecSetting::getFont(key);
            else if (kind == QLatin1String("picture"))
                SpecSetting::getPicture(key);
            else if (key.startsWith(QLatin1String("ChargeBattery/")))
                SpecSetting::getPointNum(key);
            else
                SpecSetting::getMaxNumSize(key);
        }
    }
    EXPECT_EQ(SpecSetting::stopCheck(), QStringList());
}

// Qt quietly substitutes another font when a family is missing, so asking for the font proves
// nothing. The test therefore checks the requested name, the installed list and the family really
// used.
TEST_F(DefaultThemeTest, EachLanguageFontIsInstalled)
{
    const QStringList installed = QFontDatabase().families();
    for (int lang = 0; lang < 2; ++lang) {
        SYSTEM_UI_LANGUAGE = lang;
        const QString wanted =
            SpecSetting::pSettings
                ->value(lang == 0 ? QStringLiteral("SYSTEM/fontFamily_en") : QStringLiteral("SYSTEM/fontFamily_cn"))
                .toString();
        const QFont font = SpecSetting::getFont(QStringLiteral("mainwidget/textsize2"));
        // QFont::family() only repeats the name that was asked for; QFontInfo below tells which
        // family the font system matched to it.
        EXPECT_EQ(font.family(), wanted);
        EXPECT_TRUE(installed.contains(wanted)) << qPrintable(wanted);
        EXPECT_EQ(QFontInfo(font).family(), wanted);
    }
}
