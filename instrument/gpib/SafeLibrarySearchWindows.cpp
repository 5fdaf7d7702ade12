// Built on Windows only.
#include "instrument/gpib/SafeLibrarySearch.h"

#include <windows.h>

namespace gpib {

void restrictLibrarySearchToSystemFolders() {
    // The application folder, System32 and folders added on purpose; never the current one.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

} // namespace gpib
