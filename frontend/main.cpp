// The Tarnwick desktop program.

#include "frontend/app/tarnwick_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Qt allows no widget before the application object, so it precedes Run().
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    return theApp.Run();
}
