// Windows only: a library that a stand-in driver imports, as real drivers import their own.
extern "C" __declspec(dllexport) int gpibHelperReady() { return 1; }
