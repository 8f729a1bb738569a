#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The few operations the per-sample curves need beyond arithmetic, for one sample
// (float) and for several at a time (Lanes::Floats8, Lanes::Floats16: the compiler's
// vector extension, built for whatever vector units its source file is built for;
// a vector wider than those runs as several, one operation of each after the
// other). The curves are written once, on any of them, so many samples at a time
// take exactly the steps one sample takes, rounded alike: the same bits.
//
// Static, as the curves are: every source file gets its own copy.
namespace Lanes
{
using Floats4 = float __attribute__ ((vector_size (16)));
using Floats8 = float __attribute__ ((vector_size (32)));
using Floats16 = float __attribute__ ((vector_size (64)));
using Doubles4 = double __attribute__ ((vector_size (32)));
using Mask8 = std::int32_t __attribute__ ((vector_size (32)));

// Two sets of eight lanes (two channels, say) whose every operation is done on the
// first set and then on the second. A vector wider than the vector units would
// be done so by the compiler too, but not every operation of it: its comparisons
// and selections would be one lane at a time. Interleaved, the two sets' long
// chains of dependent steps keep the processor busy with each other's.
struct Floats8x2
{
    Floats8 first, second;
};
struct Mask8x2
{
    Mask8 first, second;
};

#define LANES_PAIR_OPERATOR(op)                                                                                        \
    static inline Floats8x2 operator op (Floats8x2 x, Floats8x2 y) noexcept                                            \
    {                                                                                                                  \
        return { x.first op y.first, x.second op y.second };                                                           \
    }                                                                                                                  \
    static inline Floats8x2 operator op (Floats8x2 x, float y) noexcept                                                \
    {                                                                                                                  \
        return { x.first op y, x.second op y };                                                                        \
    }                                                                                                                  \
    static inline Floats8x2 operator op (float x, Floats8x2 y) noexcept                                                \
    {                                                                                                                  \
        return { x op y.first, x op y.second };                                                                        \
    }
LANES_PAIR_OPERATOR (+)
LANES_PAIR_OPERATOR (-)
LANES_PAIR_OPERATOR (*)
LANES_PAIR_OPERATOR (/)
#undef LANES_PAIR_OPERATOR

#define LANES_PAIR_COMPARISON(op)                                                                                      \
    static inline Mask8x2 operator op (Floats8x2 x, float y) noexcept                                                  \
    {                                                                                                                  \
        return { x.first op y, x.second op y };                                                                        \
    }
LANES_PAIR_COMPARISON (<)
LANES_PAIR_COMPARISON (>)
LANES_PAIR_COMPARISON (>=)
#undef LANES_PAIR_COMPARISON

static inline Floats8x2 operator- (Floats8x2 x) noexcept
{
    return { -x.first, -x.second };
}
static inline Floats8x2& operator+= (Floats8x2& x, Floats8x2 y) noexcept
{
    return x = x + y;
}

template <typename T> inline constexpr bool isPair = std::is_same_v<T, Floats8x2>;

// The unsigned integers with the bits of each lane.
template <typename T> struct BitsOf
{
    typedef std::uint32_t type __attribute__ ((vector_size (sizeof (T))));
};
template <> struct BitsOf<float>
{
    using type = std::uint32_t;
};

template <typename T> static inline typename BitsOf<T>::type bitsOf (T x) noexcept
{
    typename BitsOf<T>::type bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

template <typename T> static inline T fromBits (typename BitsOf<T>::type bits) noexcept
{
    T x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

// |x|: the sign bit cleared.
template <typename T> static inline T absolute (T x) noexcept
{
    if constexpr (isPair<T>)
        return { absolute (x.first), absolute (x.second) };
    else if constexpr (std::is_same_v<T, float>)
        return std::abs (x);
    else
        return fromBits<T> (bitsOf (x) & 0x7fffffffu);
}

// The magnitude of the first with the sign bit of the second.
template <typename T> static inline T copySign (T magnitude, T sign) noexcept
{
    if constexpr (isPair<T>)
        return { copySign (magnitude.first, sign.first), copySign (magnitude.second, sign.second) };
    else if constexpr (std::is_same_v<T, float>)
        return std::copysign (magnitude, sign);
    else
        return fromBits<T> ((bitsOf (magnitude) & 0x7fffffffu) | (bitsOf (sign) & 0x80000000u));
}

// condition ? x : y, lane by lane (the condition a comparison of the same lanes).
template <typename Condition, typename T> static inline T select (Condition condition, T x, T y) noexcept
{
    if constexpr (isPair<T>)
        return { condition.first ? x.first : y.first, condition.second ? x.second : y.second };
    else
        return condition ? x : y;
}

// The same value in every lane (a float stays a float).
template <typename T> static inline T broadcast (float value) noexcept
{
    if constexpr (isPair<T>)
        return { broadcast<Floats8> (value), broadcast<Floats8> (value) };
    else if constexpr (std::is_same_v<T, float>)
        return value;
    else
        return value - T {};
}

// The float whose bits are those of x plus `add`, shifted up by `shift` (unsigned,
// so the high bits shifted out are dropped).
template <typename T> static inline T addToBitsAndShift (T x, std::uint32_t add, int shift) noexcept
{
    if constexpr (isPair<T>)
        return { addToBitsAndShift (x.first, add, shift), addToBitsAndShift (x.second, add, shift) };
    else
        return fromBits<T> ((bitsOf (x) + add) << shift);
}

// Lanes from memory anywhere, and back.
template <typename T> static inline T load (const float* samples) noexcept
{
    T x;
    std::memcpy (&x, samples, sizeof (x));
    return x;
}
template <typename T> static inline void store (float* samples, T x) noexcept
{
    std::memcpy (samples, &x, sizeof (x));
}
} // namespace Lanes
