#pragma once
// A settings store under one per-user key path; the derived store says what it holds.

#include "frontend/platform/register_access.h"

#include <QString>

class CProfileBase : public CRegisterAccess {
public:
    virtual ~CProfileBase() = default;
    virtual bool Save() = 0;
    virtual bool Load() = 0;
    virtual bool Reset() = 0;

    QString m_strKeyPath = QStringLiteral("software\\Tarnwick\\");
    bool m_bDirty = false;
};
