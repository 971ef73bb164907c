// ZorGetVersion. The system text takes its Linux form from uname: the
// kernel's name, the three numbers of its release and its version text, in
// the engine's one format "%s Ver.%lu.%lu.%lu %s".
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "engine/core/port.h"
#include "engine/include/zor_instance.h"

ZOR_API void ZorGetVersion(char* name, uint32_t* major, uint32_t* minor, uint32_t* build,
                           char* system, char* modulePath) {
    if (name) std::memcpy(name, "Zor ToolKit", 12);
    if (major) *major = 2;
    if (minor) *minor = 0;
    if (build) *build = 472;
    if (system) {
        utsname u{};
        unsigned long v[3] = {0, 0, 0};
        if (uname(&u) == 0) {
            std::sscanf(u.release, "%lu.%lu.%lu", &v[0], &v[1], &v[2]);
        } else {
            u.sysname[0] = u.version[0] = '\0';
        }
        std::snprintf(system, ZOR_VERSION_TEXT_SIZE, "%s Ver.%lu.%lu.%lu %s", u.sysname, v[0], v[1],
                      v[2], u.version);
    }
    if (modulePath) OsCopyText(modulePath, ZOR_VERSION_TEXT_SIZE, OsEngineModulePath());
}
