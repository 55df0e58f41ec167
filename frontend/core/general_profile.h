#pragma once
// The program's one settings store: the value "storefolder" under the subkey "config".
// Loading it on a first start creates the key with an empty value.

#include "frontend/core/profile_base.h"

class CGeneralProfile : public CProfileBase {
public:
    bool Save() override;   // writes only when m_bDirty is set
    bool Load() override;
    bool Reset() override;

    QString m_strStoreFolder;

private:
    QString configKey() const { return m_strKeyPath + QStringLiteral("config"); }
};

// The one store, made on the first call and kept for the life of the program.
CGeneralProfile& GetGeneralProfile();
