// The file-access test, date conversion, task memory and the interface
// identifiers.

#include "platform/Vudo.h"
#include "text/Text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// The identifiers COM gives these interfaces, so that values a host
// compares with its own constants agree. Defined where Com.h declares them,
// so that they keep that declaration's external C linkage.
namespace vudo {
extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
const IID IID_IStream = {0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ILockBytes = {0x0000000a, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IStorage = {0x0000000b, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IEnumSTATSTG = {0x0000000d, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}
} // namespace vudo

namespace {

// Days from 1970-01-01 to the proleptic Gregorian date (H. Hinnant's
// days_from_civil).
long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

extern "C" int _Xaccess(const OLECHAR* path, int mode)
{
    int how = 0;
    switch (mode) {
    case 0:
        how = F_OK;
        break;
    case 2:
        how = W_OK;
        break;
    case 4:
        how = R_OK;
        break;
    case 6:
        how = R_OK | W_OK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    std::string utf8;
    if (!path || !zedivi::text::PathFromUtf16(path, utf8) || utf8.empty()) {
        errno = ENOENT;
        return -1;
    }
    return access(utf8.c_str(), how) == 0 ? 0 : -1;
}

extern "C" HRESULT _XDateFromTm(int year, int month, int day, int hour, int minute, int second, double* date)
{
    // The range of OLE Automation dates that Windows converts.
    if (!date || year < 100 || year > 9999 || month < 1 || month > 12 || day < 1
        || day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return E_INVALIDARG;
    static const long long kEpoch = DaysFromCivil(1899, 12, 30);
    const long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch;
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction still counts forward through the day,
    // but the value is written as a negative number: 1899-12-29 06:00 is
    // -1.25, not -0.75.
    *date = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return S_OK;
}

extern "C" void* vudo::CoTaskMemAlloc(SIZE_T size)
{
    // A request for nothing still gets a distinct block, as on Windows.
    return std::malloc(size ? size : 1);
}

extern "C" void vudo::CoTaskMemFree(void* block)
{
    std::free(block);
}
