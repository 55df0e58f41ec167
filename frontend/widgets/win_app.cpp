/*
 * Enters Qt's event loop only if InitInstance agrees; otherwise returns 0.
 */
#include "frontend/widgets/win_app.h"

#include <QApplication>

int CWinAppEx::Run() {
    if (!InitInstance()) return 0;
    return QApplication::exec();
}
