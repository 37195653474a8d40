#include <windows.h>

#include <objbase.h>

#include <thread>

#include <gtest/gtest.h>

#include "system_time.h"

namespace tawnlit {
namespace {

bool any_name(std::string_view name) { return !name.empty(); }

std::optional<std::string> read_in_apartment(DWORD apartment) {
    std::optional<std::string> name;
    std::thread([&] {
        const HRESULT joined = ::CoInitializeEx(nullptr, apartment);
        name = read_system_zone_name(&any_name);
        if (SUCCEEDED(joined)) {
            ::CoUninitialize();
        }
    }).join();
    return name;
}

TEST(ReadSystemZoneNameOnWindows, SameAnswerInEveryKindOfApartment) {
    // The calendar factory is looked up once and shared; a thread in a
    // single-threaded or the multithreaded apartment, or in none, uses it alike.
    // (Without the Windows Runtime calendar, as under some wine versions, the
    // answer is none everywhere and the zone falls back to UTC.)
    std::optional<std::string> none;
    std::thread([&] { none = read_system_zone_name(&any_name); }).join();
    EXPECT_EQ(read_in_apartment(COINIT_APARTMENTTHREADED), none);
    EXPECT_EQ(read_in_apartment(COINIT_MULTITHREADED), none);
    EXPECT_EQ(read_system_zone_name(&any_name), none);
}

}  // namespace
}  // namespace tawnlit
