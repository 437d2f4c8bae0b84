#include "engine/sys/detail/DriverPin.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXMOR_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEXMOR_LEAK_CHECKED 1
#endif

#ifdef VEXMOR_LEAK_CHECKED
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#endif

namespace GLimp::detail {

#ifdef VEXMOR_LEAK_CHECKED
namespace {

// Mesa's drivers are the modules named "*_dri.so"; a second reference that is never dropped
// and RTLD_NODELETE keep each in place.
int PinDriver(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name && std::strstr(name, "_dri.so"))
        (void)dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

} // namespace

void KeepDriverLoaded()
{
    dl_iterate_phdr(&PinDriver, nullptr);
}
#else
void KeepDriverLoaded() { }
#endif

} // namespace GLimp::detail
