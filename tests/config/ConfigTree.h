// A temporary working tree for store tests, with the parameter records put
// back to their built-in values before and after each test.
#pragma once

#include "Ocpp201Components.h"
#include "TempWorkTree.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"

#include <QSettings>
#include <QVariant>

#define TEST_CUSTOMER_KEY "3F71E0C9-2B6D-4A58-9E1C-D47A06B3F215"

class ConfigTree : public testsupport::TempWorkTree {
public:
    ConfigTree() { resetRecords(); }
    ~ConfigTree() { resetRecords(); }

    static void resetRecords()
    {
        for (int i = 0; i < PILE_COUNT; ++i) {
            g_SYS_pileparam[i] = _SYS_pile_PARAM();
            ocpp16_keys[i].setDefault();
            ocpp20_Components[i].setDefaults();
        }
    }

    // The installation defaults file as scripts/run lays it out.
    void layOutInstallDefaults() const
    {
        writeFile("../setting/install_defaults.ini", "[SYS]\nqeb_ocpp_key=" TEST_CUSTOMER_KEY "\n");
    }

    // A raw value as Qt reads it from the file, bypassing the store.
    QVariant raw(const QString &file, const QString &key) const
    {
        QSettings s(path(file), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.value(key);
    }
    bool rawContains(const QString &file, const QString &key) const
    {
        QSettings s(path(file), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.contains(key);
    }
};
