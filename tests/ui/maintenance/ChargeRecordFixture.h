// The charge record screen under the default theme in a temporary working
// tree: a real charge history, a pile of guns, a fake clock on Tuesday 5
// March 2024, a memory card folder under the board root and the strict
// recording runner.
#pragma once

#include "FakeClock.h"
#include "RecordingRunner.h"
#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "CDb.h"
#include "ChargeRecordForm.h"
#include "MemoryCardCsv.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "board/BoardPaths.h"
#include "records/SysPileParam.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class ChargeRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        ASSERT_EQ(CDb::initAllDb(), 1);
        setGuns(2);
        runner.expect(QStringLiteral("sync"), {});
    }
    void TearDown() override
    {
        host.reset();
        memcard::setFailWritesForTest(false);
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
        iIsFromMainUI = 0;
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
    }

    // The screen reads only the pile's gun count.
    static void setGuns(int n) { g_SYS_pileparam[0].Qun_Cnt = uint8_t(n); }

public:
    template <std::size_t N>
    static void copyText(char (&field)[N], const char *text)
    {
        std::memset(field, 0, N);
        std::strncpy(field, text, N - 1);
    }

    // A finished charge on `gun` from `start` to `end` ("yyyy-MM-ddThh:mm:ss"),
    // with what `fill` sets; returns its id.
    static uint32_t storeCharge(int gun, const char *start, const char *end,
                                const std::function<void(Gun_Data_record &)> &fill = nullptr)
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = uint8_t(gun);
        r->charging_flag = 1;
        r->upload = 2;
        copyText(r->start_time, start);
        copyText(r->End_Time, end);
        // the double-gun flag is written with the start only
        if (fill)
            fill(*r);
        r->charging_flag = 1;
        const uint32_t id = CDb::saveCharge_record(*r, 0);
        EXPECT_NE(id, 0u);
        // and the rest with the closing update, as filled
        if (fill)
            fill(*r);
        r->charging_flag = 0;
        EXPECT_EQ(CDb::updataCharge_record_onlyUpload(*r, 0), id);
        return id;
    }

    // n charges of gun 1 on 1 March 2024, one minute apart; their ids, oldest first.
    static QVector<uint32_t> storeMany(int n)
    {
        QVector<uint32_t> ids;
        for (int i = 0; i < n; ++i) {
            const QByteArray t = QStringLiteral("2024-03-01T10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1();
            ids << storeCharge(1, t.constData(), t.constData());
        }
        return ids;
    }

    // The screen as the settings menu opens it: all guns, grant as given.
    ChargeRecordForm *open(int gun = 0, bool clearGranted = false)
    {
        if (!host)
            host = uitest::makeHost();
        ChargeRecordForm *form = ChargeRecordForm::Instance(gun, host.get());
        form->setClearEnable(clearGranted);
        form->initUIText();
        form->GetDataFromDB();
        form->show();
        return form;
    }

    // A tap on the middle of the row's time column: the record's details open.
    static void tapRow(ChargeRecordForm *form, int row)
    {
        QTableView *view = form->recordView();
        EXPECT_TRUE(view->isVisible()) << "the list is not on the screen";
        view->scrollTo(form->recordModel()->index(row, 2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(form->recordModel()->index(row, 2)).center());
    }

    static QString text(QWidget *form, const char *name)
    {
        auto *label = form->findChild<QLabel *>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QStringLiteral("<none>");
    }
    static QComboBox *combo(QWidget *form, const char *name)
    {
        return form->findChild<QComboBox *>(QLatin1String(name));
    }
    static TouchLabel *field(QWidget *form, const char *name)
    {
        return form->findChild<TouchLabel *>(QLatin1String(name));
    }
    // Column c of every listed row.
    static QStringList column(ChargeRecordForm *form, int c)
    {
        QStringList cells;
        for (int r = 0; r < form->recordModel()->rowCount(); ++r)
            cells << form->recordModel()->item(r, c)->text();
        return cells;
    }
    // The listed record ids of the whole result.
    static QVector<int> ids(std::initializer_list<uint32_t> list)
    {
        QVector<int> out;
        for (uint32_t id : list)
            out << int(id);
        return out;
    }

    QString cardFolder() const { return board::path(QString::fromLatin1(memcard::CARD_FOLDER)); }
    bool makeCard() const { return QDir().mkpath(cardFolder()); }

    testsupport::TempWorkTree tree;
    testsupport::RecordingRunner runner;
    // Tuesday 5 March 2024, 14:07:30 local time.
    testsupport::FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch()};
    testsupport::ScopedClock scopedClock{clock};
    std::unique_ptr<QWidget> host;
};
