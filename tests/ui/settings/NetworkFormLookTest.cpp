// The network settings form under the default theme in both languages: every
// key in the theme, everything inside the 1280 x 800 panel, no text cut, the
// touch targets; the seven-inch scroll areas; then the screenshots.
#include "NetworkFormFixture.h"

#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/VerticalScrollArea.h"

#include <QComboBox>
#include <QRadioButton>

namespace {

// Selects the variant of the form that openForm() builds: the access level, the page to turn to,
// DHCP and a working 4G link. openForm() writes a parameter file and sets the UI globals from it,
// then returns the host window with the form shown. states() wraps six such variants as named
// functions, which the look check and the screenshots both take. The form reads files and globals
// while it is being built, so a change to the setup belongs before its constructor.
struct Look {
    int level = 2;
    int page = 0;
    bool dhcp = false;
    bool working4g = false;
};

// The host window with the form as the settings menu opens it.
std::unique_ptr<QWidget> openForm(const testsupport::TempWorkTree &tree, const Look &look)
{
    // Long host names and addresses with three-digit parts give the check for cut text something
    // wide to measure.
    QByteArray params =
        "[SYS]\nserverIP=central.example.net\nserverPort=443\nlocalPort=8000\nssl=1\n"
        "ocppUrl=/ocpp/v16/\nocppVersion=1\nhandShakeType=0\nPlatformType=0\npileCode=DEPOT-NORTH-0042\n"
        "use_eth0=1\nuse_wifi=1\n"
        "localIP=192.168.100.200\nlocalMask=255.255.255.0\nlocalGateway=192.168.100.254\nlocaldns=114.114.114.114\n"
        "localMask_wifi=255.255.255.0\nwifi_userName=DepotNorth\n"
        "iccid=89860012345678901234\nimsi=460001234567890\n"
        "CheckNetWorkOnlineAddr1=www.example.net\nCheckNetWorkOnlineAddr1Port=443\n"
        "CheckNetWorkOnlineAddr2=8.8.8.8\nCheckNetWorkOnlineAddr2Port=53\n"
        "CheckNetWorkOnlineAddr3=central.example.net\nCheckNetWorkOnlineAddr3Port=443\n"
        "Priority_eth0=1\nPriority_wifi=2\nPriority_4g=3\n"
        "[ModbusTcp]\nuse_ModbusTCP=1\nmodbusTcpServerPort=502\n";
    // The text so far ends in the ModbusTcp section, so each added key brings its own [SYS]
    // header; without it the key would belong to ModbusTcp.
    params += look.dhcp ? "[SYS]\nuse_dhcp=1\n" : "[SYS]\nuse_dhcp=0\n";
    params += look.working4g ? "[SYS]\nuse_4g=1\n" : "[SYS]\nuse_4g=0\n";
    tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), params);
    CIniRW ini;
    // The secrets go in through the store and not with the text above, because the store writes
    // them in protected form.
    ini.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("password"),
                        QStringLiteral("Hx5-csSecret"));
    ini.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("wifi_pass"),
                        QStringLiteral("Wq3-wifiSecret"));
    ini.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("APN"),
                        QStringLiteral("cmnet@fleet:Zq7"));
    // Index 0 is the address in use and index 1 the gateway, for Ethernet and Wi-Fi alike.
    CUtil::SaveEth0NetMessage(QStringLiteral("10.20.30.40"), 0);
    CUtil::SaveEth0NetMessage(QStringLiteral("10.20.30.1"), 1);
    CUtil::SaveWiFiNetMessage(QStringLiteral("192.168.8.120"), 0);
    CUtil::SaveWiFiNetMessage(QStringLiteral("192.168.8.1"), 1);
    // Set before the form is constructed, since the access level and the 4G state decide what it
    // enables and shows.
    iPrilevel = look.level;
    is4GWorking = look.working4g ? 1 : 0;
    auto host = uitest::makeHost();
    // The host is the Qt parent and so owns the form; handing back the host alone keeps both
    // alive.
    auto *form = new NetworkParameterForm(host.get());
    form->initUIText();
    form->show();
    host->show();
    // The form opens on the interface page, so only the platform page needs a tap on the arrow.
    if (look.page == NetworkParameterForm::kPagePlatform)
        uitest::tap(form->nextArrow());
    return host;
}

QList<uitest::ScreenState> states(const testsupport::TempWorkTree &tree)
{
    // Two levels times two pages make four states, and DHCP and working 4G add one each, six in
    // all. The functions run later and hold the tree by reference, so it must outlive the list.
    QList<uitest::ScreenState> list;
    for (int level : {1, 2}) {
        for (int page : {0, 1}) {
            // Level and page are captured by value because the loop variables are gone when the
            // function runs. The names read like "page1_level2".
            list.append({QStringLiteral("page%1_level%2").arg(page).arg(level), [&tree, level, page] {
                             Look look;
                             look.level = level;
                             look.page = page;
                             return openForm(tree, look);
                         }});
        }
    }
    list.append({QStringLiteral("page0_dhcp"), [&tree] {
                     Look look;
                     look.dhcp = true;
                     return openForm(tree, look);
                 }});
    list.append({QStringLiteral("page0_4g_working"), [&tree] {
                     Look look;
                     look.working4g = true;
                     return openForm(tree, look);
                 }});
    return list;
}

} // namespace

using NetworkLook = NetworkFormTest;

TEST_F(NetworkLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("NetworkParameterForm"), states(tree));
}

TEST_F(NetworkLook, TouchTargetsAndNoSecretShown)
{
    Look look;
    // With 4G working at level 2 the 4G status is on show as well, so its text is part of the
    // search for secrets.
    look.working4g = true;
    auto host = openForm(tree, look);
    auto *form = host->findChild<NetworkParameterForm *>();
    ASSERT_TRUE(form);
    for (int page : {0, 1}) {
        if (page == 1)
            uitest::tap(form->nextArrow());
        for (QWidget *w : host->findChildren<QWidget *>()) {
            // These casts define what counts as a touch target; a new kind of control is not
            // measured until it is added here.
            const bool target = qobject_cast<TouchLabel *>(w) || qobject_cast<SwitchButton *>(w)
                                || qobject_cast<QComboBox *>(w) || qobject_cast<TouchButton *>(w)
                                || qobject_cast<QRadioButton *>(w) || qobject_cast<QLineEdit *>(w);
            // Hidden controls are skipped, so each page is measured only while it is turned up.
            // The two named labels are exempt from the size limits.
            if (!target || !w->isVisibleTo(host.get()) || w->objectName() == QLatin1String("vlab4GWorkValue")
                || w->objectName() == QLatin1String("vlabPlatformAgreeValue"))
                continue;
            EXPECT_GE(w->width(), 48) << qPrintable(w->objectName());
            EXPECT_GE(w->height(), 46) << qPrintable(w->objectName());
        }
    }
    QStringList texts;
    // findChildren() also returns hidden children, so this one pass covers the texts of both
    // pages.
    for (QLabel *l : host->findChildren<QLabel *>())
        texts << l->text();
    for (QLineEdit *e : host->findChildren<QLineEdit *>())
        texts << e->text();
    const QString all = texts.join(QLatin1Char('|'));
    for (const char *secret : {"Hx5-csSecret", "Wq3-wifiSecret", "Zq7"})
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
    // The masked APN must be there, so the search above cannot pass merely because the field was
    // empty.
    EXPECT_TRUE(all.contains(QStringLiteral("cmnet@fleet:***")));
}

TEST_F(NetworkLook, SevenInchLayoutScrollsEachPage)
{
    // The layout is chosen while the form is built, so the screen size is set first; TearDown()
    // puts it back to 0.
    iScreen_size = 1;
    build();
    VerticalScrollArea *top = form->scrollArea(NetworkParameterForm::kPageInterface);
    VerticalScrollArea *middle = form->scrollArea(NetworkParameterForm::kPagePlatform);
    ASSERT_TRUE(top && middle);
    EXPECT_NE(top, middle);
    // Each page has its own scroll area around its own frame, so a page turn has to swap the areas
    // and not just the frames inside them.
    EXPECT_EQ(top->widget(), form->interfaceFrame());
    EXPECT_EQ(middle->widget(), form->platformFrame());
    EXPECT_EQ(form->interfaceFrame()->height(), 1246);
    EXPECT_EQ(form->platformFrame()->height(), 670);
    EXPECT_EQ(top->geometry(), SpecSetting::getRect(QStringLiteral("NetworkParameterForm/vQScrollArea")));
    EXPECT_EQ(top->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(top->isVisibleTo(form.get()));
    EXPECT_FALSE(middle->isVisibleTo(form.get()));
    uitest::tap(form->nextArrow());
    EXPECT_FALSE(top->isVisibleTo(form.get()));
    EXPECT_TRUE(middle->isVisibleTo(form.get()));
    EXPECT_TRUE(form->platformFrame()->isVisibleTo(form.get()));
    uitest::tap(form->lastArrow());
    EXPECT_TRUE(top->isVisibleTo(form.get()));
    // The large layout has none.
    iScreen_size = 0;
    // build() destroys the earlier form, so top and middle must not be used from here on.
    build();
    EXPECT_EQ(form->scrollArea(NetworkParameterForm::kPageInterface), nullptr);
}

TEST_F(NetworkLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("NetworkParameterForm"), states(tree));
    // One picture per state and language: six states in two languages make twelve files.
    EXPECT_EQ(files.size(), states(tree).size() * uitest::languageCount());
}
