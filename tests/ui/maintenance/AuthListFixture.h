// The authorisation list screen over the maintenance fixture: a real
// authorisation database in the temporary tree, the pile on OCPP 1.6 at
// UTC+8 (480 minutes), one-click start off in the record and in the file,
// and the header bar's messages collected. The screen is opened as the
// factory settings screen opens it.
#pragma once

#include "MaintenanceFixture.h"

#include "CDb.h"
#include "SetAuthListForm.h"
#include "records/SysPileParam.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

class AuthListTest : public MaintenanceTest {
protected:
    enum Client { Ocpp16, Ocpp201, Platform };
    static constexpr int kOfficeMinutes = 480;

    void SetUp() override
    {
        MaintenanceTest::SetUp();
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].SYS_officetime = kOfficeMinutes;
        setClient(Ocpp16);
        ASSERT_EQ(CDb::initAllDb(), 1);
        writeDc("[SYS]\none_click_start=0\n");
        messages = std::make_unique<QSignalSpy>(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    }
    void TearDown() override
    {
        messages.reset();
        MaintenanceTest::TearDown();
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
    }

    static void setClient(Client c)
    {
        g_SYS_pileparam[0].PlatformType = c == Platform ? 1 : 0;
        g_SYS_pileparam[0].ocppVersion = c == Ocpp201 ? 2 : 1;
    }

    // The factory settings screen's opening: built once, then texts, list, show.
    SetAuthListForm *open()
    {
        if (!host)
            host = uitest::makeHost();
        if (!form)
            form = new SetAuthListForm(host.get());
        form->initUIText();
        form->GetDataFromDB();
        form->show();
        host->show();
        return form;
    }

    // A finger on the screen's button of that name.
    void tap(const char *button)
    {
        auto *b = form->findChild<QAbstractButton *>(QLatin1String(button));
        ASSERT_TRUE(b) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Typed into the entry field (the keyboard edits it in place), then add.
    void add(const QString &idTag)
    {
        form->entryField()->setText(idTag);
        tap("vlabConfirm");
    }

    // The texts the header bar was given, in order; then forgotten.
    QStringList takeMessages()
    {
        QStringList out;
        for (const QList<QVariant> &m : *messages)
            out << m.at(0).toString();
        messages->clear();
        return out;
    }
    static QString msg(const char *key) { return SpecSetting::getMsg(QLatin1String(key)); }

    // The pile's list as the database gives it, newest first: idTag per entry.
    static QStringList storedTags()
    {
        CDb::AuthListRows rows;
        CDb::GetAuthorizationList(0, rows);
        QStringList out;
        for (const auto &r : rows)
            out << r.value(QStringLiteral("idTag"));
        return out;
    }

    // The station clock less the office time, as the list stores it.
    QString utcNowText()
    {
        return QDateTime::fromMSecsSinceEpoch(clock.nowMs() - qint64(kOfficeMinutes) * 60000)
                   .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
               + QLatin1Char('Z');
    }

    SetAuthListForm *form = nullptr; // owned by host
    std::unique_ptr<QSignalSpy> messages;
};
