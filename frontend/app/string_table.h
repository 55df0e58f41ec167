#pragma once
// The program's string resources.

#include <QString>

// The string of that id; empty when there is none.
QString LoadString(int id);
