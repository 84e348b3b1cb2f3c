// SPDX-License-Identifier: Apache-2.0
// The module's production date from the three date bytes of the module
// information: the year byte counts from 2000 (0 to 99), then the month (1 to
// 12) and the day of that month, leap years included. Bytes that do not form
// such a date give none.
#pragma once

#include <cstdint>

namespace tavik::otp {

struct production_date {
    bool valid;     // the bytes form a date
    uint16_t year;  // 2000 to 2099
    uint8_t month, day;
};

constexpr bool is_leap_year(uint16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr uint8_t days_in_month(uint16_t year, uint8_t month) {
    constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

constexpr production_date production_date_of(uint8_t year_byte, uint8_t month, uint8_t day) {
    if (year_byte > 99 || month < 1 || month > 12) return {.valid = false, .year = 0, .month = 0, .day = 0};
    const auto year = static_cast<uint16_t>(2000 + year_byte);
    if (day < 1 || day > days_in_month(year, month)) return {.valid = false, .year = 0, .month = 0, .day = 0};
    return {.valid = true, .year = year, .month = month, .day = day};
}

static_assert(production_date_of(24, 2, 29).valid && !production_date_of(25, 2, 29).valid);
static_assert(production_date_of(0, 2, 29).valid && !production_date_of(100, 1, 1).valid);

}  // namespace tavik::otp
