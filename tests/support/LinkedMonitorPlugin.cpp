// The window tests link the Output Monitor in; the View menu finds it as a plugin linked into
// the program before it looks in the plugin folder.
#include <QtPlugin>

Q_IMPORT_PLUGIN(OutputMonitorPlugin)
