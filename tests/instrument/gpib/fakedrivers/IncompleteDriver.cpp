// A library that has only one of the calls a GPIB driver must offer.
#include "instrument/gpib/DriverEntryPoints.h"

#if defined(_WIN32)
extern "C" __declspec(dllexport) int ORVANDEL_GPIB_CALL ibdev(int, int, int, int, int, int) {
#else
extern "C" __attribute__((visibility("default"))) int ibdev(int, int, int, int, int, int) {
#endif
    return 1;
}
