// A library that has only one of the calls a GPIB driver must offer.
extern "C" __attribute__((visibility("default"))) int ibdev(int, int, int, int, int, int) {
    return 1;
}
