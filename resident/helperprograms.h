#pragma once
#include <QString>

namespace pelkora {

// The programs this one starts, each found beside this program (a build
// tree, Windows) or in the private directory the install puts them in: the
// window program and the fetch program.
QString WindowProgram();
QString FetchProgram();

} // namespace pelkora
