// A temporary working tree with a theme file and language files written by
// the test; the store is unloaded and reset around each test.
#pragma once

#include "SpecSetting.h"
#include "TempWorkTree.h"
#include "UiGlobals.h"

#include <gtest/gtest.h>
#include <memory>

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
    }

    // Writes ../setting/config_system.ini and loads it.
    bool loadTheme(const QByteArray &ini)
    {
        tree.writeFile(QStringLiteral("../setting/config_system.ini"), ini);
        return SpecSetting::loadAllSetting();
    }
    void writeLanguage(const QString &name, const QByteArray &ini)
    {
        tree.writeFile(QStringLiteral("../setting/") + name, ini);
    }

    testsupport::TempWorkTree tree;
};
