/*
 * Answers as a driver with no interface board: ibdev returns -1, every other call returns kERR
 * with error kENEB, ibln reports no listener, and the count is zero.
 */
#include "instrument/gpib/NoBoardBackend.h"

#include "instrument/gpib/GpibCodes.h"

namespace gpib {

int NoBoardBackend::ibdev(int, int, int, int, int, int) { return -1; }
int NoBoardBackend::ibclr(int) { return kERR; }
int NoBoardBackend::ibonl(int, int) { return kERR; }
int NoBoardBackend::ibwrt(int, const char*, long) { return kERR; }
int NoBoardBackend::ibrd(int, char*, long) { return kERR; }
int NoBoardBackend::ibln(int, int, int, short* listen) {
    *listen = 0;
    return kERR;
}
int NoBoardBackend::threadStatus() { return kERR; }
int NoBoardBackend::threadError() { return kENEB; }

} // namespace gpib
