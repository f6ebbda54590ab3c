#pragma once

// Hosts may include this as C++17: the three-way comparison category and the
// _zw literals need C++20 and are left out there; the library is C++20.

#if __cplusplus >= 202002L
#include <compare>
#endif
#include <cstddef>
#include <cwchar>
#include <ios>
#include <string>

namespace rvn {

// One UTF-16 code unit. Strings cross the exported interfaces as
// zero-terminated arrays of this type, whatever width wchar_t has.
using zel_char = unsigned short;

// Character traits for 16-bit code units: comparison is by unsigned value,
// code unit by code unit, with no case folding or normalisation.
struct zel_char_traits {
    using char_type = zel_char;
    using int_type = unsigned int;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;
#if __cplusplus >= 202002L
    using comparison_category = std::strong_ordering;
#endif

    static constexpr void assign(char_type& r, const char_type& a) noexcept { r = a; }
    static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
    static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }

    static constexpr int compare(const char_type* a, const char_type* b, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }

    static constexpr std::size_t length(const char_type* s) noexcept
    {
        std::size_t n = 0;
        while (s[n] != 0)
            ++n;
        return n;
    }

    static constexpr const char_type* find(const char_type* s, std::size_t n, const char_type& a) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] == a)
                return s + i;
        }
        return nullptr;
    }

    // Plain loops rather than memmove/memcpy: GCC 12 misreads the library's
    // short-string paths around explicit memcpy calls as overreads, and the
    // optimiser turns these loops into the same block moves anyway.
    static constexpr char_type* move(char_type* d, const char_type* s, std::size_t n) noexcept
    {
        if (d < s || d >= s + n) {
            for (std::size_t i = 0; i < n; ++i)
                d[i] = s[i];
        } else {
            for (std::size_t i = n; i > 0; --i)
                d[i - 1] = s[i - 1];
        }
        return d;
    }

    static constexpr char_type* copy(char_type* d, const char_type* s, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = s[i];
        return d;
    }

    static constexpr char_type* assign(char_type* s, std::size_t n, char_type a) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            s[i] = a;
        return s;
    }

    static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
    static constexpr int_type to_int_type(char_type c) noexcept { return c; }
    static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
    static constexpr int_type eof() noexcept { return 0xFFFFFFFFu; }
    static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

// The library's string: UTF-16 code units with value semantics. length()
// counts code units; c_str() is always zero-terminated.
using zel_wstring = std::basic_string<zel_char, zel_char_traits>;

// A string made from a pointer that may be null (null gives the empty string).
inline zel_wstring ZelFrom(const zel_char* s)
{
    return s ? zel_wstring(s) : zel_wstring();
}

// The helper's former name, kept so that hosts written against it still
// build; new code calls ZelFrom.
[[deprecated("use rvn::ZelFrom")]] inline zel_wstring zel_from(const zel_char* s)
{
    return ZelFrom(s);
}

#if __cplusplus >= 202002L
// Compile-time UTF-16 constants: "name"_zw (ASCII only) or u"name"_zw yields
// a pointer to a zero-terminated zel_char array in constant storage, valid
// for the whole life of the program. This is how the library writes its
// constant names without casting char16_t literals.
template <std::size_t N>
struct ZelFixed {
    zel_char units[N] {};

    consteval ZelFixed(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (static_cast<unsigned char>(s[i]) >= 0x80)
                throw "ZelFixed: narrow literals must be ASCII";
            units[i] = static_cast<unsigned char>(s[i]);
        }
    }
    consteval ZelFixed(const char16_t (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            units[i] = static_cast<zel_char>(s[i]);
    }
};

template <ZelFixed S>
struct ZelConstant {
    static constexpr ZelFixed value = S;
};

namespace literals {
template <ZelFixed S>
constexpr const zel_char* operator""_zw()
{
    return ZelConstant<S>::value.units;
}
} // namespace literals
#endif

} // namespace rvn
