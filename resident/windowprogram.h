#pragma once
#include <QString>

namespace pelkora {

// Where the window program is: beside this program (a build tree, Windows),
// or in the private directory the install puts it in.
QString WindowProgram();
// Where the fetch program is, found the same way.
QString FetchProgram();

} // namespace pelkora
