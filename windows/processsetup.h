#pragma once

namespace pelkora {

// What every process that shows the windows sets up before its application
// object exists: nothing written to disk by the HTML engine or the GL driver,
// no background connections of the engine, the program's page scheme, and
// the engine's sandbox off only where it cannot run (as root).
void PrepareProcess();

} // namespace pelkora
