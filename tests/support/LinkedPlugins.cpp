// The window tests link the Output Monitor, the remote endpoint and the transports in; the
// program finds each as a plugin linked into it before it looks in the plugin folder.
#include <QtPlugin>

Q_IMPORT_PLUGIN(OutputMonitorPlugin)
Q_IMPORT_PLUGIN(RemoteControlPlugin)
Q_IMPORT_PLUGIN(TransportsPlugin)
