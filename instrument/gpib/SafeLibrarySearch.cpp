/*
 * Outside Windows there is nothing to restrict, so this does nothing.
 */
#include "instrument/gpib/SafeLibrarySearch.h"

namespace gpib {

void restrictLibrarySearchToSystemFolders() {}

} // namespace gpib
