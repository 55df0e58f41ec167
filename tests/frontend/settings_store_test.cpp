/*
 * Checks how the general profile is loaded from and saved to an ini file under the user's
 * configuration home. Each test points XDG_CONFIG_HOME at an empty temporary folder, so the file
 * appears only when the code under test writes it. The stored value is read back through a
 * separate QSettings, not through the profile.
 */
#include "frontend/core/general_profile.h"

#include "test_support.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each test gets a configuration home of its own: a first start.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = qgetenv("XDG_CONFIG_HOME");
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()).constData(), 1);
    }
    void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved.constData(), 1); }

    QString hive() const { return home.filePath("Tarnwick/registry.ini"); }
    // A missing key gives an invalid QVariant, which tells "never written" from "written empty".
    // The backslashes of the registry path appear here as slashes.
    QVariant stored() const { return QSettings(hive(), QSettings::IniFormat).value("software/Tarnwick/config/storefolder"); }

    QTemporaryDir home;
    QByteArray saved;
};

TEST_F(SettingsStoreTest, TheKeysLiveUnderTheConfigurationHome) {
    EXPECT_EQ(CRegisterAccess::HiveFilePath(), hive());
}

TEST_F(SettingsStoreTest, AFirstLoadCreatesTheKeyWithAnEmptyValue) {
    CGeneralProfile profile;
    EXPECT_EQ(profile.m_strKeyPath, "software\\Tarnwick\\");
    EXPECT_FALSE(profile.m_bDirty);
    // Building the profile writes nothing; the key comes with the first Load().
    EXPECT_FALSE(QFileInfo::exists(hive()));
    EXPECT_TRUE(profile.Load());
    EXPECT_TRUE(profile.m_strStoreFolder.isEmpty());
    ASSERT_TRUE(stored().isValid());
    EXPECT_EQ(stored().toString(), "");
}

TEST_F(SettingsStoreTest, AStoredValueIsLoadedAndNothingIsWritten) {
    CRegisterAccess().WriteString("software\\Tarnwick\\config", "storefolder", "/home/u/videos");
    // The time is compared as well, because rewriting the same bytes would leave the content
    // equal.
    const QDateTime before = QFileInfo(hive()).lastModified();
    const QByteArray bytes = readFileBytes(hive());
    CGeneralProfile profile;
    profile.Load();
    EXPECT_EQ(profile.m_strStoreFolder, "/home/u/videos");
    EXPECT_EQ(readFileBytes(hive()), bytes);
    EXPECT_EQ(QFileInfo(hive()).lastModified(), before);
}

TEST_F(SettingsStoreTest, SaveWritesOnlyWhenDirty) {
    CGeneralProfile profile;
    // Assigning the field does not mark the profile as changed. Whoever sets it must also set
    // m_bDirty, or Save() reports success and writes nothing.
    profile.m_strStoreFolder = "/x";
    EXPECT_TRUE(profile.Save());
    EXPECT_FALSE(QFileInfo::exists(hive()));
    profile.m_bDirty = true;
    EXPECT_TRUE(profile.Save());
    EXPECT_EQ(stored().toString(), "/x");
    EXPECT_TRUE(profile.Reset());
    EXPECT_TRUE(profile.m_strStoreFolder.isEmpty());
}

TEST_F(SettingsStoreTest, TheOneStoreIsAlwaysTheSame) { EXPECT_EQ(&GetGeneralProfile(), &GetGeneralProfile()); }

}  // namespace
