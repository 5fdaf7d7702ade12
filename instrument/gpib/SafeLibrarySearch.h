#pragma once

namespace gpib {

// Keeps the current directory out of the search for libraries loaded by name (Windows); a
// no-op where the system never searches it.
void restrictLibrarySearchToSystemFolders();

} // namespace gpib
