#pragma once
// The Tarnwick program object: runs the main dialog modally, and the program ends with it.

#include "frontend/widgets/win_app.h"

class CTarnwickApp : public CWinAppEx {
public:
    CTarnwickApp();
    bool InitInstance() override;
};

extern CTarnwickApp theApp;
