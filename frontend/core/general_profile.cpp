/*
 * Loads and saves one folder setting through the base class's string calls.
 */
#include "frontend/core/general_profile.h"

namespace {

const QString kStoreFolderValue = QStringLiteral("storefolder");

}  // namespace

bool CGeneralProfile::Save() {
    if (m_bDirty) WriteString(configKey(), kStoreFolderValue, m_strStoreFolder);
    return true;
}

bool CGeneralProfile::Load() {
    m_strStoreFolder = ReadString(configKey(), kStoreFolderValue, m_strStoreFolder);
    return true;
}

bool CGeneralProfile::Reset() {
    // Clears only the member; the stored value stays until a Save() with m_bDirty set.
    m_strStoreFolder.clear();
    return true;
}

CGeneralProfile& GetGeneralProfile() {
    static CGeneralProfile profile;
    return profile;
}
