// Runs a test body in a fixed time zone: $TZ is set for the guard's life
// and put back after it; reload runs after each change, for code that
// reads the zone once (the archive library's ReloadTimeZoneInformation).
#pragma once

#include <cstdlib>
#include <string>

class ZoneGuard {
public:
    ZoneGuard(const char* tz, void (*reload)()) : m_reload(reload)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        m_reload();
    }
    ~ZoneGuard()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        m_reload();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    void (*m_reload)();
    bool m_had = false;
    std::string m_old;
};
