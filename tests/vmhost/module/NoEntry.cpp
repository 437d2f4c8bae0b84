// A library under the module's name that has no vmMain.

extern "C" __attribute__((visibility("default"))) int testModuleWithoutEntry()
{
    return 0;
}
