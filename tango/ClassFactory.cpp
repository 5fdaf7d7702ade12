#include "tango/OrvandelSupplyClass.h"

// The classes this server makes. Compiled into the server's program itself: TANGO's library
// asks for this function by name, so it must not stay unreferenced in a static library.
void Tango::DServer::class_factory() {
    add_class(tango_server::OrvandelSupplyClass::init("OrvandelSupply"));
}
